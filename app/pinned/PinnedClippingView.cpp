/*
 * Builds the contents of a pinned window and its Extract Text sheet around one shared
 * PinnedClippingState, which must outlive both. User actions go to the state, and its change
 * signals come back to update the widgets, so changes made elsewhere show up the same way. A
 * picture gets a canvas with markup and zoom controls, other clippings a text view. The sheet and
 * the error alert are created on first need, then hidden and reused. Copying text and relaunching
 * leave through callbacks, which may be unset.
 */
#include "app/pinned/PinnedClippingView.h"

#include "app/cards/ClippingTextView.h"
#include "app/markup/MarkupBottomControls.h"
#include "app/markup/MarkupControlsModel.h"
#include "app/markup/MarkupToolbar.h"
#include "app/markup/PinnedImageCanvas.h"
#include "app/markup/PinnedImageDocument.h"
#include "app/pinned/PinnedClippingState.h"
#include "app/windowing/SheetDialog.h"
#include "platform/x11/X11Compositor.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace brovik {

namespace {

// The values are indexes into the sheet's stacked widget, so they must keep the order in which the
// constructor adds the pages: 0, 1, 2.
enum Page { recognizingPage, foundPage, unavailablePage };

// A plain frame line is drawn in the WindowText colour, so lowering that colour's alpha to 14 %
// gives a faint line that suits both light and dark palettes.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.14f);
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    return line;
}

} // namespace

ExtractedTextSheet::ExtractedTextSheet(PinnedClippingState& state, QWidget* parent)
    : QDialog(parent)
    , state_(state) {
    setObjectName(QStringLiteral("ExtractedTextSheet"));
    // The window's title names the sheet; it is not repeated inside.
    setWindowTitle(QStringLiteral("Extracted Text"));
    SheetDialog::attach(*this);
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    QFont bold = font();
    bold.setBold(true);
    header->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one by surprise. The other buttons here switch it off as well.
    done->setAutoDefault(false);
    // Done only clears the flag. The view reacts by hiding the sheet, and hideEvent then ends any
    // running recognition.
    connect(done, &QPushButton::clicked, this, [this] { state_.setShowsExtractedText(false); });
    header->addWidget(done);
    column->addLayout(header);

    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);

    // Recognising: progress and Cancel.
    auto* recognizing = new QWidget(body_);
    auto* progressColumn = new QVBoxLayout(recognizing);
    progressColumn->setSpacing(16);
    progressColumn->addStretch(1);
    auto* progress = new QProgressBar(recognizing);
    // An empty range makes the bar show endless activity, since no progress figure is available.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    progressColumn->addWidget(progress, 0, Qt::AlignHCenter);
    progressColumn->addWidget(new QLabel(QStringLiteral("Recognizing text…"), recognizing), 0,
                              Qt::AlignHCenter);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), recognizing);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // An outcome may have arrived just before the click; without this test, cancelling would
        // replace a found text with the cancelled page.
        if (state_.recognitionPhase() != TextRecognitionPhase::recognizing)
            return;
        state_.cancelRecognition();
        TextRecognitionGate::shared()->preemptBackground();
        // Cancelling leaves the phase untouched, so it is set here. Unlike Done, this keeps the
        // sheet open and offers Retry, and startRecognition accepts a new start again.
        state_.setRecognitionPhase(TextRecognitionPhase::cancelled);
    });
    progressColumn->addWidget(cancel_, 0, Qt::AlignHCenter);
    progressColumn->addStretch(1);
    body_->addWidget(recognizing);

    // Found: the text to review, and Copy Text.
    auto* found = new QWidget(body_);
    auto* foundColumn = new QVBoxLayout(found);
    foundColumn->setContentsMargins(0, 0, 0, 0);
    foundColumn->setSpacing(12);
    editor_ = new QPlainTextEdit(found);
    editor_->setAccessibleName(QStringLiteral("Extracted text"));
    // Edits go straight into the state, so Copy Text hands over the corrected text. The refresh
    // this causes finds both texts equal and leaves the editor alone.
    connect(editor_, &QPlainTextEdit::textChanged, this,
            [this] { state_.setExtractedText(editor_->toPlainText()); });
    foundColumn->addWidget(editor_, 1);
    auto* footer = new QHBoxLayout;
    auto* hint = new QLabel(QStringLiteral("Review or edit the text before copying."), found);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    hint->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(hint);
    footer->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("Copy Text"), found);
    copy_->setAutoDefault(false);
    connect(copy_, &QPushButton::clicked, this, [this] {
        // "Text Copied" only once the text is really on the clipboard.
        if (onCopyText && onCopyText(state_.extractedText()))
            state_.setFeedback(QStringLiteral("Text Copied"));
    });
    footer->addWidget(copy_);
    foundColumn->addLayout(footer);
    body_->addWidget(found);

    // Cancelled, stopped responding, or nothing found.
    auto* unavailable = new QWidget(body_);
    auto* unavailableColumn = new QVBoxLayout(unavailable);
    unavailableColumn->addStretch(1);
    unavailableTitle_ = new QLabel(unavailable);
    unavailableTitle_->setFont(bold);
    unavailableColumn->addWidget(unavailableTitle_, 0, Qt::AlignHCenter);
    unavailableText_ = new QLabel(unavailable);
    unavailableText_->setWordWrap(true);
    unavailableText_->setAlignment(Qt::AlignHCenter);
    unavailableColumn->addWidget(unavailableText_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    retry_ = new QPushButton(QStringLiteral("Retry"), unavailable);
    retry_->setAutoDefault(false);
    // Retry shows only after a cancel or a timeout, phases in which startRecognition is free to
    // run. It recognises the picture as it looks now, with any marks added since.
    connect(retry_, &QPushButton::clicked, this, [this] { state_.startRecognition(); });
    actions->addWidget(retry_);
    relaunch_ = new QPushButton(QStringLiteral("Relaunch Pandelworth"), unavailable);
    relaunch_->setAutoDefault(false);
    connect(relaunch_, &QPushButton::clicked, this, [this] {
        if (onRelaunch)
            onRelaunch();
    });
    actions->addWidget(relaunch_);
    actions->addStretch(1);
    unavailableColumn->addLayout(actions);
    unavailableColumn->addStretch(1);
    body_->addWidget(unavailable);

    // Escape and the window's close button act as Done.
    connect(this, &QDialog::rejected, this, [this] { state_.setShowsExtractedText(false); });
    connect(&state_, &PinnedClippingState::recognitionChanged, this, &ExtractedTextSheet::refresh);
    connect(&state_, &PinnedClippingState::feedbackChanged, this, &ExtractedTextSheet::refresh);
    // The view creates the sheet while handling a recognitionChanged signal, and a connection made
    // during an emission does not receive it, so the first state is read by hand.
    refresh();
}

void ExtractedTextSheet::refresh() {
    const TextRecognitionPhase phase = state_.recognitionPhase();
    switch (phase) {
    case TextRecognitionPhase::recognizing:
        body_->setCurrentIndex(recognizingPage);
        break;
    case TextRecognitionPhase::found:
        body_->setCurrentIndex(foundPage);
        break;
    case TextRecognitionPhase::cancelled:
        unavailableTitle_->setText(QStringLiteral("Cancelled"));
        unavailableText_->setText(QStringLiteral("Text recognition was cancelled."));
        body_->setCurrentIndex(unavailablePage);
        break;
    case TextRecognitionPhase::timedOut:
        unavailableTitle_->setText(QStringLiteral("Text Recognition Stopped Responding"));
        unavailableText_->setText(QStringLiteral("Try again. If it keeps happening, relaunch Pandelworth."));
        body_->setCurrentIndex(unavailablePage);
        break;
    // Idle needs a page because the sheet opens before the phase turns to recognizing; both happen
    // within the same startRecognition call.
    case TextRecognitionPhase::idle:
    case TextRecognitionPhase::empty:
        unavailableTitle_->setText(QStringLiteral("No Text Found"));
        unavailableText_->setText(QStringLiteral("Try an image with larger, clearer text."));
        body_->setCurrentIndex(unavailablePage);
        break;
    }
    // A timeout offers Retry and Relaunch, a cancel only Retry, and an empty result neither.
    const bool retries = phase == TextRecognitionPhase::cancelled || phase == TextRecognitionPhase::timedOut;
    retry_->setVisible(retries);
    relaunch_->setVisible(phase == TextRecognitionPhase::timedOut);
    // This runs on every keystroke. Setting the text resets the cursor and the undo history, so it
    // is done only when the state holds something different.
    if (editor_->toPlainText() != state_.extractedText()) {
        // Without the blocker, textChanged would write back into the state in the middle of this
        // refresh.
        const QSignalBlocker quiet(editor_);
        editor_->setPlainText(state_.extractedText());
    }
    // The label follows the shared feedback message, so it returns to "Copy Text" when the view's
    // timer clears that message.
    copy_->setText(state_.feedback() == QStringLiteral("Text Copied") ? QStringLiteral("Copied")
                                                                      : QStringLiteral("Copy Text"));
    copy_->setEnabled(!state_.extractedText().isEmpty());
}

void ExtractedTextSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // However it went away, a recognition still running is dropped.
    state_.setShowsExtractedText(false);
    // The generation must move on before the phase goes idle, or a late outcome could still bring
    // up a result for a closed sheet. Idle also makes Extract Text available again. The extracted
    // text itself stays until the next start empties it.
    state_.cancelRecognition();
    state_.setRecognitionPhase(TextRecognitionPhase::idle);
}

PinnedClippingView::PinnedClippingView(PinnedClippingState& state, double textSize, QWidget* parent)
    : QWidget(parent)
    , state_(state) {
    setObjectName(QStringLiteral("PinnedClippingView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    PinnedImageDocument* document = state_.imageDocument();
    // Without a document, the strip, canvas, opacity control and Extract button are not created,
    // which is why later code tests those pointers before using them.
    if (document) {
        controls_ = new MarkupControlsModel(document, this);
        strip_ = new QWidget(this);
        auto* stripColumn = new QVBoxLayout(strip_);
        stripColumn->setContentsMargins(0, 0, 0, 0);
        stripColumn->setSpacing(0);
        stripColumn->addWidget(divider(strip_));
        auto* toolbarRow = new QHBoxLayout;
        toolbarRow->setContentsMargins(20, 0, 20, 0);
        toolbar_ = new MarkupToolbar(*controls_, strip_);
        toolbar_->setMinimumHeight(64);
        toolbarRow->addWidget(toolbar_);
        stripColumn->addLayout(toolbarRow);
        stripColumn->addWidget(divider(strip_));
        column->addWidget(strip_);
        canvas_ = new PinnedImageCanvas(this);
        canvas_->setDocument(document);
        column->addWidget(canvas_, 1);
    } else {
        textView_ = new ClippingTextView(this);
        // The text size has a floor of 13: a setting of 11 shows as 13, while 16 stays 16.
        textView_->setFontSize(std::max(textSize, 13.0));
        textView_->setClippingText(state_.text());
        // The second argument tells the owner where the text comes from: false for a selection in
        // this view, true for text from the sheet.
        textView_->onCopySelection = [this](const QString& text) {
            if (onCopySelection)
                onCopySelection(text, false);
        };
        column->addWidget(textView_, 1);
    }

    bottomBar_ = new QWidget(this);
    auto* bottomColumn = new QVBoxLayout(bottomBar_);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->setSpacing(0);
    bottomColumn->addWidget(divider(bottomBar_));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    auto* rowHolder = new QWidget(bottomBar_);
    rowHolder->setFixedHeight(52);
    rowHolder->setLayout(row);
    if (document) {
        row->addWidget(new ImageZoomControl(*controls_, rowHolder));
        opacity_ = new WindowOpacityControl(rowHolder);
        // Set before the connection below, so the starting value is not sent back to the state as
        // if the user had chosen it.
        opacity_->setOpacity(state_.opacity());
        // Without a compositor the window manager draws every window opaque: say so.
        if (QGuiApplication::platformName() == QStringLiteral("xcb") && !x11::compositorRunning()) {
            // The X11 query runs only on the xcb platform, because the && stops before it anywhere
            // else.
            opacity_->setEnabled(false);
            opacity_->setToolTip(QStringLiteral("Window opacity needs a compositing window manager; this "
                                                "desktop runs none, so the window stays opaque."));
        }
        connect(opacity_, &WindowOpacityControl::opacityChanged, &state_, &PinnedClippingState::setOpacity);
        row->addWidget(opacity_);
        row->addWidget(new ImageCanvasStatus(*controls_, rowHolder));
    }
    row->addStretch(1);
    if (document) {
        extract_ = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-find")),
                                   QStringLiteral("Extract Text"), rowHolder);
        extract_->setToolTip(
            QStringLiteral("Extract text from the visible image area so you can review, edit and copy it."));
        // Clicking the button leaves the keyboard focus where it was, for example on the canvas.
        extract_->setFocusPolicy(Qt::NoFocus);
        connect(extract_, &QPushButton::clicked, &state_, &PinnedClippingState::startRecognition);
        row->addWidget(extract_);
    }
    bottomColumn->addWidget(rowHolder);
    column->addWidget(bottomBar_);

    connect(&state_, &PinnedClippingState::displayModeChanged, this, &PinnedClippingView::applyDisplayMode);
    // A move of the control comes back here through the state with an equal value, and the
    // comparison keeps it from being set again. The callback still runs for every change, whatever
    // caused it.
    connect(&state_, &PinnedClippingState::opacityChanged, this, [this](double value) {
        if (opacity_ && opacity_->opacity() != value)
            opacity_->setOpacity(value);
        if (onOpacityChanged)
            onOpacityChanged(value);
    });
    connect(&state_, &PinnedClippingState::errorChanged, this, &PinnedClippingView::showError);
    connect(&state_, &PinnedClippingState::recognitionChanged, this, &PinnedClippingView::showSheet);

    // Each feedback stays 2 s from its last change.
    feedbackTimer_.setSingleShot(true);
    // Starting a running timer begins its interval afresh: a second message 1.5 s after the first
    // is cleared 3.5 s after the first appeared. The timeout clears the feedback, which comes back
    // through the handler below as a stop.
    feedbackTimer_.setInterval(feedbackMilliseconds);
    connect(&feedbackTimer_, &QTimer::timeout, this, [this] { state_.setFeedback(std::nullopt); });
    connect(&state_, &PinnedClippingState::feedbackChanged, this, [this] {
        if (state_.feedback())
            feedbackTimer_.start();
        else
            feedbackTimer_.stop();
    });
    // The signal reports only later changes, so a display mode already set on the state has to be
    // applied once here.
    applyDisplayMode();
    // An error from the state's constructor was stored before anyone could listen. The zero timer
    // waits for the event loop, so the alert does not open while this widget is still being built.
    if (state_.error())
        QTimer::singleShot(0, this, &PinnedClippingView::showError);
}

PinnedClippingView::~PinnedClippingView() = default;

double PinnedClippingView::controlsHeight() const {
    return (strip_ ? strip_->sizeHint().height() : 0) + bottomBar_->sizeHint().height();
}

// Hiding the strip and the bar gives their space in the column to the canvas or the text. The
// canvas is also told, as it has a display mode of its own.
void PinnedClippingView::applyDisplayMode() {
    const bool displayMode = state_.isDisplayMode();
    if (strip_)
        strip_->setVisible(!displayMode);
    bottomBar_->setVisible(!displayMode);
    if (canvas_)
        canvas_->setDisplayMode(displayMode);
}

void PinnedClippingView::showError() {
    if (!state_.error()) {
        // Clearing the error from elsewhere also takes down an alert still on screen.
        if (alert_)
            alert_->hide();
        return;
    }
    if (!alert_) {
        alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clipping"), QString(), QMessageBox::Ok,
                                 this);
        alert_->setObjectName(QStringLiteral("PinnedClippingError"));
        // A message box made window-modal turns itself into a sheet: its flags
        // are set after that.
        alert_->setWindowModality(Qt::WindowModal);
        SheetDialog::attach(*alert_);
        // Closing the alert clears the error. Otherwise setError would see an equal message the
        // next time the same failure occurred and no alert would appear.
        connect(alert_, &QMessageBox::finished, this, [this] { state_.setError(std::nullopt); });
    }
    alert_->setText(QStringLiteral("Clipping"));
    alert_->setInformativeText(*state_.error());
    // open() returns at once and runs no nested event loop, so the code that set the error carries
    // on while the alert is up.
    alert_->open();
}

// Called for every recognition change, including each edit in the sheet, so it must be harmless to
// repeat: it opens the sheet only when hidden and hides it only when visible.
void PinnedClippingView::showSheet() {
    if (state_.showsExtractedText()) {
        if (!sheet_) {
            sheet_ = new ExtractedTextSheet(state_, this);
            sheet_->onCopyText = [this](const QString& text) {
                // With no callback the answer is false, and the sheet then does not announce "Text
                // Copied".
                return onCopySelection ? onCopySelection(text, true) : false;
            };
            // The callback is looked up at the click, so the owner may set or replace it after the
            // sheet has been created.
            sheet_->onRelaunch = [this] {
                if (onRelaunch)
                    onRelaunch();
            };
        }
        if (!sheet_->isVisible())
            sheet_->open();
    } else if (sheet_ && sheet_->isVisible()) {
        sheet_->hide();
    }
    // Comes last because hiding the sheet sets the phase to idle through hideEvent; the button
    // then reads the settled phase and is enabled again.
    if (extract_)
        extract_->setEnabled(state_.recognitionPhase() != TextRecognitionPhase::recognizing);
}

} // namespace brovik
