/*
 * Builds the floating window of a pinned clipping: a header row above the content view, with
 * clicks and keys passed to the window model. Changes of state come back as signals, from which
 * the header redraws its eye and enables or hides its buttons. The copy-size menu is filled at
 * once with estimates and then corrected when the renderer's worker reports real byte counts. Keys
 * are caught by a filter on the whole application, so the window can act on them before the
 * focused widget does. After being shown, the panel reports frame changes for a short while so
 * that its owner can place it again.
 */
#include "app/pinned/PinnedClippingPanel.h"

#include "app/cards/ClippingTextView.h"
#include "app/markup/PinnedImageCanvas.h"
#include "app/markup/PinnedImageDocument.h"
#include "app/markup/PinnedImageRenderer.h"
#include "app/pinned/PinnedClippingState.h"
#include "app/pinned/PinnedClippingView.h"
#include "app/pinned/PinnedClippingWindowModel.h"
#include "app/pinned/PinnedImageCopySize.h"
#include "platform/x11/X11WindowState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovik {

// Draws on a grid of 16 by 14 units stretched over the rectangle. The lid's control point at y 14
// pulls the curve down only half way from its ends at y 4, to y 9 in the middle, which is where
// the centre lash starts.
QPainterPath closedEyePath(const QRectF& rect) {
    const double u = rect.width() / 16;
    const double v = rect.height() / 14;
    const auto at = [&](double x, double y) { return QPointF(rect.left() + x * u, rect.top() + y * v); };
    QPainterPath path;
    path.moveTo(at(1, 4));
    path.quadTo(at(8, 14), at(15, 4));
    path.moveTo(at(4, 7));
    path.lineTo(at(3, 10));
    path.moveTo(at(8, 9));
    path.lineTo(at(8, 12));
    path.moveTo(at(12, 7));
    path.lineTo(at(13, 10));
    return path;
}

namespace {

// The eye: open (an outline with its pupil) or closed (lid and lashes).
QIcon eyeIcon(bool closed, const QColor& colour) {
    // 36 × 44 pixels at a ratio of 2 make 18 × 22 logical points, the eye button's icon size. The
    // ratio is set before the painter opens, so the coordinates below are in points.
    QPixmap pixmap(QSize(36, 44));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF box(2, 5, 14, 12);
    if (closed) {
        painter.drawPath(closedEyePath(box));
    } else {
        QPainterPath lens;
        lens.moveTo(box.left(), box.center().y());
        // A quadratic curve reaches half way to its control point: from the centre line at y 11
        // towards y 3 it peaks at y 7, and the lower one bottoms at y 15. The pupil, 4.4 points
        // high, fits between them.
        lens.quadTo(box.center().x(), box.top() - 2, box.right(), box.center().y());
        lens.quadTo(box.center().x(), box.bottom() + 2, box.left(), box.center().y());
        painter.drawPath(lens);
        // The brush is set only after the outline is drawn, which leaves the lens unfilled.
        painter.setBrush(colour);
        painter.drawEllipse(box.center(), 2.2, 2.2);
    }
    return QIcon(pixmap);
}

QPushButton* toolbarButton(const QString& title, const QString& help, int width, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setToolTip(help);
    button->setFixedSize(width, 28);
    // Without a focus policy a click leaves the keyboard focus where it was, so a text selection
    // still counts as focused when the next key is handled.
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    font.setPointSizeF(9);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    return button;
}

} // namespace

PinnedWindowHeader::PinnedWindowHeader(const QString& title, PinnedClippingState& state,
                                       PinnedClippingWindowModel& model, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , model_(model) {
    setObjectName(QStringLiteral("PinnedWindowHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 8, 4);
    row->setSpacing(4);

    title_ = new QLabel(this);
    QFont semibold = title_->font();
    semibold.setWeight(QFont::DemiBold);
    title_->setFont(semibold);
    title_->setForegroundRole(QPalette::PlaceholderText);
    // Measured with the semibold font set above, since the bolder letters are wider; the tooltip
    // keeps the full title.
    title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, 200));
    title_->setToolTip(title);
    title_->setMaximumWidth(200);
    title_->setFixedHeight(28);
    row->addWidget(title_);

    eye_ = new QToolButton(this);
    eye_->setAutoRaise(true);
    eye_->setFixedSize(18, 22);
    eye_->setIconSize(QSize(18, 22));
    eye_->setFocusPolicy(Qt::NoFocus);
    connect(eye_, &QToolButton::clicked, this, [this] { model_.toggleDisplayMode(); });
    row->addWidget(eye_);
    row->addStretch(1);

    save_ = toolbarButton(QStringLiteral("Save as…"),
                          QStringLiteral("Save the clipping to a file and close this window (Ctrl+S)."), 84,
                          this);
    connect(save_, &QPushButton::clicked, this, [this] { model_.saveClipping(); });
    row->addWidget(save_);

    const bool picture = state_.imageDocument() != nullptr;
    copy_ =
        toolbarButton(QStringLiteral("Copy"),
                      picture ? QStringLiteral("Copy the full-size image and close (Return).")
                              : QStringLiteral("Copy the clipping at full size (Return). Use the arrow for "
                                               "other image sizes."),
                      64, this);
    connect(copy_, &QPushButton::clicked, this, [this] { model_.copyClipping(true); });
    row->addWidget(copy_);
    // The size button, its menu and its renderer exist only for a picture. For text they stay
    // null, hence the checks on them elsewhere.
    if (picture) {
        row->addSpacing(-2);
        sizes_ = new QToolButton(this);
        sizes_->setObjectName(QStringLiteral("PinnedCopySizeButton"));
        sizes_->setArrowType(Qt::DownArrow);
        sizes_->setFixedSize(26, 28);
        sizes_->setToolTip(QStringLiteral("Copy image at full, large, medium or small size."));
        sizes_->setAccessibleName(QStringLiteral("Choose image copy size"));
        sizes_->setPopupMode(QToolButton::InstantPopup);
        sizes_->setFocusPolicy(Qt::NoFocus);
        sizeMenu_ = new QMenu(sizes_);
        connect(sizeMenu_, &QMenu::aboutToShow, this, &PinnedWindowHeader::rebuildCopySizeMenu);
        sizeRenderer_ = new PinnedImageRenderer(this);
        connect(sizeRenderer_, &PinnedImageRenderer::measured, this, &PinnedWindowHeader::showMeasuredSizes);
        // A picture that cannot be rendered: the entries say so with the
        // estimate for nothing.
        connect(sizeRenderer_, &PinnedImageRenderer::failed, this, [this] {
            // Set here too because showMeasuredSizes() returns early when the menu no longer
            // matches, and the next opening should still start from 0.
            measuredBytes_ = 0;
            showMeasuredSizes(QList<qint64>(menuSizes_.size(), 0));
        });
        sizes_->setMenu(sizeMenu_);
        row->addWidget(sizes_);
    }
    connect(&state_, &PinnedClippingState::displayModeChanged, this, &PinnedWindowHeader::refresh);
    // While a copy is made, Copy says so and waits.
    connect(&state_, &PinnedClippingState::copyingChanged, this, [this](bool copying) {
        copy_->setText(copying ? QStringLiteral("Copying…") : QStringLiteral("Copy"));
        copy_->setEnabled(!copying);
        if (sizes_)
            sizes_->setEnabled(!copying);
        // The cursor is set on the window, not on the header, so the whole panel shows that it is
        // busy.
        if (copying)
            window()->setCursor(Qt::BusyCursor);
        else
            window()->unsetCursor();
    });
    // The signal reports only later changes, so the first icon, tooltip and visibility are set
    // here.
    refresh();
}

void PinnedWindowHeader::rebuildCopySizeMenu() {
    if (!sizeMenu_)
        return;
    sizeMenu_->clear();
    const PinnedImageDocument* document = state_.imageDocument();
    if (!document)
        return;
    // The crop and the sizes are kept in members because showMeasuredSizes() needs them after this
    // method has returned, to write the labels anew.
    menuCrop_ = document->cropRect().size().toSize();
    const int width = menuCrop_.width();
    const int height = menuCrop_.height();
    menuSizes_ = PinnedImageCopySizes::available(width, height);
    std::optional<qint64> byteCount = measuredBytes_;
    const bool files = state_.standsForFiles();
    if (files) {
        // An unedited file clipping copies its file as it is, whatever size is
        // chosen: only that is offered.
        menuSizes_ = {PinnedImageCopySize::full};
        // Stays 0 when the content has no file; with several files, only the first one's size is
        // shown.
        byteCount = 0;
        if (const std::optional<ClipContent>& content = state_.content();
            content && !content->fileURLs().isEmpty())
            byteCount = QFileInfo(ClipContent::filePath(content->fileURLs().first())).size();
    }
    for (const PinnedImageCopySize size : menuSizes_) {
        const PinnedImageCopySizes::PixelSize pixels = PinnedImageCopySizes::pixelSize(size, width, height);
        // Until the worker has measured this picture, the last picture's size
        // scaled by area, or nothing yet.
        const QString estimate =
            byteCount ? PinnedImageCopySizes::estimatedSizeLabel(*byteCount, size, width, height)
                      : QStringLiteral("…");
        const QString label = QStringLiteral("%1 · %2 × %3 · %4")
                                  .arg(PinnedImageCopySizes::name(size))
                                  .arg(pixels.width)
                                  .arg(pixels.height)
                                  .arg(estimate);
        sizeMenu_->addAction(label, this, [this, size] { model_.copyClipping(true, size); });
    }
    // The label already carries the size of the file on disk, so there is nothing to render.
    if (files)
        return;
    // The real byte counts, measured off the interface thread: the encoded
    // picture at full size and each reduction exactly as a copy makes it.
    sizeRenderer_->render(document->scene(), true, [sizes = menuSizes_](const QByteArray& png) {
        QList<qint64> counts;
        for (const PinnedImageCopySize size : sizes)
            counts << PinnedImageCopySizes::resizedImageData(png, size).size();
        return counts;
    });
}

void PinnedWindowHeader::showMeasuredSizes(const QList<qint64>& counts) {
    const QList<QAction*> entries = sizeMenu_ ? sizeMenu_->actions() : QList<QAction*>();
    // An answer whose length differs from the menu's, for instance one that arrives after the menu
    // was rebuilt with other sizes, is dropped instead of labelling the wrong entries.
    if (counts.size() != menuSizes_.size() || entries.size() != menuSizes_.size())
        return;
    // The first entry's count becomes the base of the estimates at the next opening.
    measuredBytes_ = counts.first();
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const PinnedImageCopySizes::PixelSize pixels =
            PinnedImageCopySizes::pixelSize(menuSizes_[i], menuCrop_.width(), menuCrop_.height());
        // Measured at its own size: the label is its byte count as it stands.
        entries[i]->setText(
            QStringLiteral("%1 · %2 × %3 · %4")
                .arg(PinnedImageCopySizes::name(menuSizes_[i]))
                .arg(pixels.width)
                .arg(pixels.height)
                .arg(PinnedImageCopySizes::estimatedSizeLabel(counts[i], PinnedImageCopySize::full, 1, 1)));
    }
}

void PinnedWindowHeader::refresh() {
    const bool displayMode = state_.isDisplayMode();
    const QColor colour = palette().color(QPalette::PlaceholderText);
    eye_->setIcon(eyeIcon(displayMode, colour));
    // The tooltip names what a click will do, so it is the opposite of the present state. Title
    // and eye stay visible in display mode, which leaves a way back to the controls.
    const QString help =
        displayMode ? QStringLiteral("Show Markup controls") : QStringLiteral("Hide Markup controls");
    eye_->setToolTip(help);
    eye_->setAccessibleName(help);
    save_->setVisible(!displayMode);
    copy_->setVisible(!displayMode);
    if (sizes_)
        sizes_->setVisible(!displayMode);
}

PinnedClippingPanel::PinnedClippingPanel(const QString& title, PinnedClippingState& state,
                                         PinnedClippingWindowModel& model, double textSize)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
    , state_(state)
    , model_(model) {
    setObjectName(QStringLiteral("PinnedClippingPanel"));
    setWindowTitle(title);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PinnedWindowHeader(title, state, model, this);
    column->addWidget(header_);
    view_ = new PinnedClippingView(state, textSize, this);
    // The stretch of 1 gives the content view the height the header does not need.
    column->addWidget(view_, 1);
    view_->onCopySelection = [this](const QString& text, bool extracted) {
        return model_.copyExcerpt(text, extracted);
    };
    view_->onOpacityChanged = [this](double opacity) { setWindowOpacity(opacity); };
    // Only a picture has a canvas. Escape pressed in it reaches the model through this signal,
    // because handleKey() leaves that key to the canvas.
    if (PinnedImageCanvas* canvas = view_->canvas())
        connect(canvas, &PinnedImageCanvas::escapePassedOn, this, [this] { model_.escape(); });
    qApp->installEventFilter(this);
}

PinnedClippingPanel::~PinnedClippingPanel() {
    qApp->removeEventFilter(this);
}

bool PinnedClippingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A dialog is a window of its own even as a child of the panel, so keys typed in it do not
    // pass this test.
    if (!widget || widget->window() != this || !isVisible())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride)
        return false;
    // True swallows the key before the focused widget sees it; false lets it travel on as usual.
    return handleKey(watched, key);
}

bool PinnedClippingPanel::handleKey(QObject* watched, QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    // Read-only fields do not count as editable, so the window's shortcuts keep working while one
    // has the focus.
    const auto editable = [](QWidget* w) {
        if (auto* line = qobject_cast<QLineEdit*>(w))
            return !line->isReadOnly();
        if (auto* text = qobject_cast<QTextEdit*>(w))
            return !text->isReadOnly();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            return !plain->isReadOnly();
        return false;
    };
    bool sheetShown = false;
    for (const QDialog* dialog : findChildren<QDialog*>()) {
        if (dialog->isVisible())
            sheetShown = true;
    }
    PinnedClippingWindowModel::KeyContext context{.sheetShown = sheetShown,
                                                  .editableTextFocused = focus && editable(focus)};
    if (ClippingTextView* text = view_->textView(); text && focus == text)
        context.textSelected = text->selectedText().has_value();

    // The keypad flag is ignored, but Escape with Shift, Ctrl or another modifier goes on to
    // keyAction() below.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // An open dialog or a field being edited gets Escape first, so the key does not close the
        // window beneath it.
        if (sheetShown || context.editableTextFocused)
            return false;
        // The canvas drops its draft and tool itself, then passes Escape on.
        if (PinnedImageCanvas* canvas = view_->canvas();
            canvas && canvas->isAncestorOf(qobject_cast<QWidget*>(watched)))
            return false;
        model_.escape();
        return true;
    }
    return model_.perform(PinnedClippingWindowModel::keyAction(event->key(), event->modifiers(), context));
}

double PinnedClippingPanel::controlsHeight() const {
    // Uses the header's size hint, not its present height, because the controller asks for this
    // before it has sized or shown the window.
    return header_->sizeHint().height() + view_->controlsHeight();
}

bool PinnedClippingPanel::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Limited to the settling time so that a later drag by the user is not answered by placing the
    // window again. The callback may itself move the panel and so come back here; the controller
    // ends that by returning once the margins equal those it placed with.
    if (settling_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && onFrameKnown)
        onFrameKnown();
    return handled;
}

void PinnedClippingPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window manager frames the window after it maps it; the moves it makes
    // in the next moments tell the frame's real size.
    if (!event->spontaneous()) {
        settling_ = true;
        // Asked again over the first moments too: a frame added round a window
        // that keeps its place sends it no move.
        for (const int after : {0, 50, 150, 400, 900}) {
            // The panel is the timer's context object, so a pending call is dropped if the panel
            // is destroyed first.
            QTimer::singleShot(after, this, [this] {
                if (settling_ && onFrameKnown)
                    onFrameKnown();
            });
        }
        // Ends later than the last check at 900 ms, so each of those checks still finds settling
        // on.
        QTimer::singleShot(1500, this, [this] { settling_ = false; });
    }
    setWindowOpacity(state_.opacity());
    // The call takes an X11 window id, which winId() yields only on the xcb platform.
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        x11::setOnAllDesktops(static_cast<quint32>(winId()));
}

void PinnedClippingPanel::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (closed_)
        return;
    // Set before the callback runs, so a close triggered from inside it, or a second one later,
    // does not report again.
    closed_ = true;
    if (onClosed)
        onClosed();
}

} // namespace brovik
