/*
 * Builds the toolbar's row of grip, mode buttons, timer segments and Cancel, and keeps it in step
 * with the shared CaptureToolbarState. Clicks on a mode or a timer segment only change the state;
 * its changed signal then runs refresh(), which sets the checks, tooltips, enabling and dimming.
 * Full Screen and Cancel call the owner's callbacks instead. The grip's mouse events are caught by
 * eventFilter(), which moves the whole window and asks keepOnScreen for the final place when the
 * drag ends.
 */
#include "app/capture/picker/CaptureSelectionToolbar.h"

#include "app/windowing/MenuIcons.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace brovik {

namespace {

QFrame* divider(int height) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    // A height of 0 sets no fixed height, so the line stretches with the row.
    if (height > 0)
        line->setFixedHeight(height);
    QPalette palette = line->palette();
    // The line takes the palette's text colour at 15 % opacity, so it follows light and dark
    // themes.
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.15f);
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    return line;
}

void setOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1) {
        // At full opacity the effect is removed instead of being set to 1, which spares the widget
        // an offscreen rendering pass. setGraphicsEffect(nullptr) also deletes the old effect.
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// Six dots in two columns: the handle that moves the toolbar.
class Grip : public QWidget {
public:
    Grip() {
        // Must equal CapturePickerGeometry::gripWidth, because cursorAt() uses that width to
        // decide where the hand cursor appears.
        setFixedWidth(32);
        setCursor(Qt::OpenHandCursor);
        setAccessibleName(QObject::tr("Move capture toolbar"));
        setToolTip(QObject::tr("Drag to move the capture toolbar"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::PlaceholderText));
        const QPointF centre = QRectF(rect()).center();
        for (double dx : {-3.0, 3.0}) {
            for (double dy : {-7.0, 0.0, 7.0})
                painter.drawEllipse(centre + QPointF(dx, dy), 1, 1);
        }
    }
};

} // namespace

CaptureSelectionToolbar::CaptureSelectionToolbar(std::shared_ptr<CaptureToolbarState> state)
    : state_(std::move(state)) {
    // Without tracking, Qt delivers moves only while a button is held, and the cursor could not
    // follow a hovering pointer.
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    grip_ = new Grip;
    // The grip has no mouse handlers of its own; its presses, moves and releases are handled in
    // eventFilter().
    grip_->installEventFilter(this);
    row->addWidget(grip_);
    row->addWidget(divider(0));

    modes_ = new QWidget;
    auto* modesLayout = new QHBoxLayout(modes_);
    modesLayout->setContentsMargins(0, 0, 0, 0);
    modesLayout->setSpacing(0);
    modeRow_ = new QWidget;
    auto* modeLayout = new QHBoxLayout(modeRow_);
    modeLayout->setContentsMargins(14, 12, 14, 12);
    modeLayout->setSpacing(7);

    QToolButton* area = modeButton(QStringLiteral("Area"), QStringLiteral("rectangle.dashed"));
    connect(area, &QToolButton::clicked, this, [this] { state_->selectMode(ScreenCaptureKind::area); });
    QToolButton* full = modeButton(QStringLiteral("Full Screen"), QStringLiteral("display"));
    // This button acts at once and is not a mode that stays selected, so it must not keep a
    // checked look.
    full->setCheckable(false);
    connect(full, &QToolButton::clicked, this, [this] {
        if (const auto capture = captureFullScreen)
            capture();
    });
    QToolButton* scrolling = modeButton(QStringLiteral("Scrolling"), QStringLiteral("arrow.down.to.line"));
    connect(scrolling, &QToolButton::clicked, this,
            [this] { state_->selectMode(ScreenCaptureKind::scrolling); });
    QToolButton* ocr = modeButton(QStringLiteral("OCR"), QStringLiteral("text.viewfinder"));
    ocr->setToolTip(tr("Copy the text in an area. No image is saved."));
    connect(ocr, &QToolButton::clicked, this, [this] { state_->selectMode(ScreenCaptureKind::text); });
    for (QToolButton* button : {area, full, scrolling, ocr})
        modeLayout->addWidget(button);
    modeLayout->addSpacing(4);
    modeLayout->addWidget(divider(22));
    modeLayout->addSpacing(4);

    timer_ = new QWidget;
    timer_->setFixedWidth(195);
    auto* timerLayout = new QHBoxLayout(timer_);
    timerLayout->setContentsMargins(0, 0, 0, 0);
    timerLayout->setSpacing(7);
    auto* timerIcon = new QLabel;
    timerIcon->setFixedSize(18, 22);
    timerIcon->setPixmap(symbolIcon(QStringLiteral("timer")).pixmap(14, 14));
    timerLayout->addWidget(timerIcon);
    auto* segments = new QButtonGroup(timer_);
    segments->setExclusive(true);
    auto* segmentRow = new QWidget;
    segmentRow->setAccessibleName(tr("Timer delay"));
    segmentRow->setFixedWidth(170);
    auto* segmentLayout = new QHBoxLayout(segmentRow);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    // The segments come from timerValues, so a new delay needs no change here. Each title must be
    // distinct, as it is also the key under which refresh() finds the button.
    for (int value : CaptureToolbarState::timerValues) {
        auto* segment = new QToolButton;
        segment->setText(CaptureToolbarState::timerTitle(value));
        segment->setCheckable(true);
        segment->setAutoRaise(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        segments->addButton(segment, value);
        segmentLayout->addWidget(segment);
        buttons_[segment->text()] = segment;
        connect(segment, &QToolButton::clicked, this, [this, value] { state_->setDelay(value); });
    }
    timerLayout->addWidget(segmentRow);
    modeLayout->addWidget(timer_);
    modesLayout->addWidget(modeRow_);
    modesLayout->addStretch(1);
    // The stretch factor hands all spare width to modes_, which keeps Cancel at the right edge.
    row->addWidget(modes_, 1);
    row->addWidget(divider(0));

    auto* cancelButton = new QToolButton;
    cancelButton->setAutoRaise(true);
    cancelButton->setFixedSize(32, 56);
    cancelButton->setIcon(symbolIcon(QStringLiteral("xmark")));
    cancelButton->setAccessibleName(tr("Cancel capture"));
    connect(cancelButton, &QToolButton::clicked, this, [this] {
        if (const auto cancelled = cancel)
            cancelled();
    });
    buttons_[QStringLiteral("Cancel")] = cancelButton;
    row->addWidget(cancelButton);

    // The label is a child of modes_ but in no layout, so it can float over the buttons; refresh()
    // places it by hand. Its filled background hides the dimmed buttons beneath.
    status_ = new QLabel(modes_);
    status_->setAlignment(Qt::AlignCenter);
    QFont statusFont = status_->font();
    statusFont.setPixelSize(13);
    statusFont.setWeight(QFont::Medium);
    status_->setFont(statusFont);
    status_->setContentsMargins(14, 7, 14, 7);
    status_->setAutoFillBackground(true);
    status_->hide();

    // Connected and called last: refresh() looks the buttons up with operator[], which would
    // insert a null pointer for a button not yet registered and then dereference it.
    connect(state_.get(), &CaptureToolbarState::changed, this, &CaptureSelectionToolbar::refresh);
    refresh();
}

// The title is both the label and the key in buttons_, so changing one means changing the lookups
// in refresh() as well.
QToolButton* CaptureSelectionToolbar::modeButton(const QString& title, const QString& symbol) {
    auto* button = new QToolButton;
    button->setText(title);
    button->setIcon(symbolIcon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    QFont font = button->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    buttons_[title] = button;
    return button;
}

QAbstractButton* CaptureSelectionToolbar::button(const QString& name) const {
    // find() is used because operator[] would add an entry for an unknown name; such a name gives
    // null instead.
    const auto found = buttons_.find(name);
    return found == buttons_.end() ? nullptr : found->second;
}

void CaptureSelectionToolbar::refresh() {
    const bool busy = state_->isBusy();
    buttons_[QStringLiteral("Area")]->setChecked(state_->isSelected(ScreenCaptureKind::area));
    buttons_[QStringLiteral("Scrolling")]->setChecked(state_->isSelected(ScreenCaptureKind::scrolling));
    buttons_[QStringLiteral("OCR")]->setChecked(state_->isSelected(ScreenCaptureKind::text));
    buttons_[QStringLiteral("Full Screen")]->setToolTip(state_->fullScreenHelp());
    buttons_[QStringLiteral("Cancel")]->setToolTip(state_->cancelHelp());
    for (int value : CaptureToolbarState::timerValues)
        buttons_[CaptureToolbarState::timerTitle(value)]->setChecked(state_->delay() == value);
    // Disabling the row disables all the buttons in it. Cancel lies outside the row and stays
    // usable, so that the user can stop a capture that is being processed.
    modeRow_->setEnabled(!busy);
    setOpacity(modeRow_, busy ? 0.3 : 1);
    grip_->setEnabled(!busy);
    setOpacity(grip_, busy ? 0.3 : 1);
    const bool timerEnabled = state_->timerEnabled();
    timer_->setEnabled(timerEnabled);
    timer_->setToolTip(state_->timerHelp());
    // timer_ lies inside modeRow_, so the opacities multiply: 0.4 within the row's 0.3 shows as
    // 0.12. While busy the timer keeps the opacity it last had and the row does the dimming.
    if (!busy)
        setOpacity(timer_, timerEnabled ? 1 : 0.4);
    status_->setText(state_->statusText());
    status_->setVisible(busy);
    if (busy) {
        // The label takes the size of its new text before it is centred. With modes_ 600 wide and
        // a label of 200 it lands at x 200.
        status_->adjustSize();
        status_->move((modes_->width() - status_->width()) / 2, (modes_->height() - status_->height()) / 2);
        status_->raise();
    }
}

void CaptureSelectionToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The status label is in no layout, so it has to be centred again whenever the width changes.
    refresh();
}

void CaptureSelectionToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the centre of the 1-pixel border on pixel centres, so its straight
    // sides are crisp and the stroke is not cut off at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12f);
    // Only the rounded shape: the corners outside it stay clear (with a
    // compositor) or are cut off by the window's shape (without one).
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
}

bool CaptureSelectionToolbar::eventFilter(QObject* watched, QEvent* event) {
    // While the toolbar is busy the grip is disabled, and its events go on to the default handling
    // without starting a drag.
    if (watched != grip_ || !grip_->isEnabled())
        return QWidget::eventFilter(watched, event);
    // This is the panel around the toolbar; moving the toolbar widget itself would only shift it
    // inside its window.
    QWidget* panel = window();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        dragging_ = true;
        // The offset from the window's corner to the pointer stays fixed for the drag. A press at
        // (500, 300) on a window at (480, 280) stores (20, 20), and a move to (600, 350) then puts
        // the window at (580, 330).
        dragOffset_ = mouse->globalPosition().toPoint() - panel->pos();
        // The grip has a cursor of its own, which overrides the one set on the panel, so it has to
        // be switched here and back on release.
        grip_->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (!dragging_)
            break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        panel->move(mouse->globalPosition().toPoint() - dragOffset_);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!dragging_)
            break;
        dragging_ = false;
        grip_->setCursor(Qt::OpenHandCursor);
        // The window is pulled back only once the button is up, so during the drag it can cross
        // screen edges and reach another screen.
        if (const auto keep = keepOnScreen)
            panel->setGeometry(keep(panel->geometry()));
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace brovik
