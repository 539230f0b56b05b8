/*
 * Builds the small windows that accompany a capture: the status panel with its buttons, the white
 * flash and the outline of the region. The panel keeps no capture state of its own: it reads texts
 * and possible actions from the controller whenever that signals a change, and its buttons call
 * back into it. The flash and the outline let clicks through and use masks to leave the screen
 * inside them uncovered where needed.
 */
#include "app/capture/flow/CaptureStatusHud.h"

#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/flow/ScreenCaptureController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace brovik {

namespace {

using CaptureWindows::panelFlags;

// Clicks go to the windows below.
void letInputThrough(QWidget* window) {
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Asking for the id creates the native window; before that windowHandle() may be null and the
    // flag would be skipped.
    window->winId();
    if (QWindow* handle = window->windowHandle())
        handle->setFlag(Qt::WindowTransparentForInput, true);
}

} // namespace

// A pending save wins over finishing when both are possible, as one button serves both. The label
// and the click both use this function, so they follow the same rule.
CaptureStatusAction captureStatusAction(bool canRetrySave, bool canFinish) {
    if (canRetrySave)
        return CaptureStatusAction::retrySave;
    if (canFinish)
        return CaptureStatusAction::finish;
    return CaptureStatusAction::none;
}

CaptureStatusHud::CaptureStatusHud(ScreenCaptureController& controller, QWidget* parent)
    : CaptureFloatingPanel(parent)
    , controller_(&controller) {
    setFixedSize(int(ScreenCaptureController::hudWidth), int(ScreenCaptureController::hudHeight));
    setWindowTitle(QStringLiteral("Pandelworth"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);

    auto* symbol = new QLabel(this);
    QIcon icon = QIcon::fromTheme(QStringLiteral("camera-photo"));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("applets-screenshooter"));
    symbol->setPixmap(icon.pixmap(28, 28));
    symbol->setVisible(!icon.isNull()); // a theme without either icon: the texts take the room
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    message_ = new QLabel(this);
    QFont messageFont = message_->font();
    messageFont.setPixelSize(13);
    messageFont.setWeight(QFont::DemiBold);
    message_->setFont(messageFont);
    detail_ = new QLabel(this);
    QFont detailFont = detail_->font();
    detailFont.setPixelSize(11);
    detail_->setFont(detailFont);
    detail_->setWordWrap(true);
    // With its width hint ignored, a long detail wraps within the fixed panel and does not push
    // the buttons aside.
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(message_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    action_ = new QPushButton(this);
    cancel_ = new QPushButton(tr("Cancel"), this);
    for (QPushButton* button : {action_, cancel_}) {
        // Clicking a button must not pull the keyboard focus into the panel.
        button->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(button, 0, Qt::AlignCenter);
    }
    row->addLayout(buttons);

    connect(action_, &QPushButton::clicked, this, [this] {
        if (!controller_)
            return;
        // Decided afresh at the click from the controller's present state, not from the label.
        switch (captureStatusAction(controller_->canRetrySave(), controller_->canFinish())) {
        case CaptureStatusAction::retrySave:
            controller_->savePendingCapture();
            break;
        case CaptureStatusAction::finish:
            controller_->requestFinish();
            break;
        case CaptureStatusAction::none:
            break;
        }
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (controller_)
            controller_->cancel();
    });
    connect(&controller, &ScreenCaptureController::changed, this, &CaptureStatusHud::refresh);
    // The signal reports only later changes, so the first texts and button state are read here.
    refresh();
}

void CaptureStatusHud::refresh() {
    if (!controller_)
        return;
    message_->setText(controller_->message());
    detail_->setText(controller_->detail());
    switch (captureStatusAction(controller_->canRetrySave(), controller_->canFinish())) {
    case CaptureStatusAction::retrySave:
        action_->setText(tr("Retry Save"));
        action_->show();
        break;
    case CaptureStatusAction::finish:
        action_->setText(tr("Finish"));
        action_->show();
        break;
    case CaptureStatusAction::none:
        action_->hide();
        break;
    }
}

CaptureFlashWindow::CaptureFlashWindow(bool translucent)
    : QWidget(nullptr, panelFlags)
    , translucent_(translucent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Pandelworth"));
    // Takes effect only where the desktop supports window opacity; elsewhere the white is solid,
    // which is why shownRegion() exists.
    setWindowOpacity(0.4);
    letInputThrough(this);
}

// A translucent veil covers everything. An opaque one is reduced to a band of bandWidth along the
// edges, so the screen stays visible inside. If a side is no longer than twice bandWidth, no
// inside is left and the whole area is shown.
QRegion CaptureFlashWindow::shownRegion(const QSize& size, bool translucent) {
    const QRect whole(QPoint(0, 0), size);
    const QRect inside = whole.adjusted(bandWidth, bandWidth, -bandWidth, -bandWidth);
    if (translucent || inside.isEmpty())
        return QRegion(whole);
    return QRegion(whole).subtracted(QRegion(inside));
}

void CaptureFlashWindow::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::white);
}

void CaptureFlashWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask depends on the size, so it is rebuilt at every resize; a translucent veil needs
    // none.
    if (!translucent_)
        setMask(shownRegion(size(), false));
}

CaptureOutlineWindow::CaptureOutlineWindow()
    : QWidget(nullptr, panelFlags) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Pandelworth"));
    letInputThrough(this);
}

void CaptureOutlineWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-wide pen is centred on a path inset by 1, so it fills exactly the band the mask keeps:
    // in a window 100 wide, 0 to 2 and 98 to 100.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void CaptureOutlineWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the 2-point band is part of the window: the area inside stays the screen's.
    setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(2, 2, -2, -2))));
}

} // namespace brovik
