/*
 * Implements the navigator's Panel interface as a frameless top-level widget that fades by window
 * opacity. One animation serves both directions; fadeDone_ holds the completion of the current
 * fade and is dropped whenever setOpacity stops it. place sets the panel beside the anchor window,
 * and an event filter on that window repeats this as it moves or resizes. The panel keeps a plain
 * reference to the navigator, which therefore has to outlive it.
 */
#include "app/cards/CarouselDatePanel.h"

#include "app/cards/CarouselDatePlacement.h"
#include "app/cards/CarouselDateRuler.h"
#include "app/windowing/WindowShape.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QVariantAnimation>
#include <QWindow>

#include <utility>

namespace brovik {

CarouselDatePanel::CarouselDatePanel(CarouselDateNavigator& navigator, QWidget* carousel)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , navigator_(navigator)
    , carousel_(carousel)
    , anchorWindow_(carousel ? carousel->window() : nullptr) {
    setObjectName(QStringLiteral("CarouselDatePanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // The same radius is drawn in paintEvent; change both together.
    WindowShape::keepRounded(this, 16);
    ruler_ = new CarouselDateRuler(navigator.ruler(), this);
    fade_ = new QVariantAnimation(this);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyOpacity(value.toDouble()); });
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        // Emptied before the call, because the navigator's completion can come back through
        // orderOut and setOpacity, which reset fadeDone_ while it would still be running.
        if (const auto done = std::exchange(fadeDone_, {}))
            done();
    });
    connect(&navigator, &CarouselDateNavigator::rulerChanged, ruler_, &CarouselDateRuler::refresh);
    if (anchorWindow_)
        anchorWindow_->installEventFilter(this);
}

CarouselDatePanel::~CarouselDatePanel() {
    // Dropped before the stop, so no completion can reach the navigator during destruction.
    fadeDone_ = {};
    fade_->stop();
    if (anchorWindow_)
        anchorWindow_->removeEventFilter(this);
}

bool CarouselDatePanel::anchorVisible() const {
    return carousel_ && carousel_->isVisible() && anchorWindow_ && anchorWindow_->isVisible();
}

void CarouselDatePanel::place() {
    if (!anchorWindow_)
        return;
    QScreen* screen = anchorWindow_->screen();
    if (!screen)
        return;
    const QRectF frame = CarouselDatePlacement::place(
        QRectF(anchorWindow_->frameGeometry()), QRectF(screen->availableGeometry()), navigator_.vertical());
    setGeometry(frame.toRect());
    ruler_->setGeometry(rect());
}

void CarouselDatePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ruler_->setGeometry(rect());
}

bool CarouselDatePanel::eventFilter(QObject* watched, QEvent* event) {
    // The panel moves with the bar.
    if (watched == anchorWindow_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        QWidget::isVisible())
        place();
    // The event is only observed; the bar's window still has to handle it.
    return false;
}

// MARK: Fading

void CarouselDatePanel::applyOpacity(double opacity) {
    // opacity() reports this copy and the next fade starts from it, so the navigator's test for
    // exactly 0 does not depend on the window system.
    opacity_ = opacity;
    setWindowOpacity(opacity);
}

void CarouselDatePanel::setOpacity(double opacity) {
    fadeDone_ = {};
    fade_->stop();
    applyOpacity(opacity);
}

void CarouselDatePanel::animateTo(double opacity, int milliseconds, std::function<void()> done) {
    setOpacity(opacity_); // stops a running fade without its completion
    // Starts from the present opacity, so a fade that replaces another at 0.4 goes on from 0.4
    // without a jump, over the full duration.
    fade_->setStartValue(opacity_);
    fade_->setEndValue(opacity);
    fade_->setDuration(milliseconds);
    // Stored after setOpacity, which would have cleared it.
    fadeDone_ = std::move(done);
    fade_->start();
}

void CarouselDatePanel::fadeIn() {
    // The bar's child: the window manager keeps it with the bar. The navigator
    // owns it, so a bar window that goes first does not take it along.
    if (anchorWindow_ && anchorWindow_->windowHandle()) {
        // Forces the native window into being; before the first show windowHandle() may be null.
        winId();
        windowHandle()->setTransientParent(anchorWindow_->windowHandle());
    }
    // Made transparent before show, so the panel does not flash at its former opacity.
    applyOpacity(0);
    ruler_->setGeometry(rect());
    show();
    raise();
    animateTo(1, int(CarouselDateNavigator::fadeInDuration.count()), {});
}

void CarouselDatePanel::fadeOut(std::function<void()> done) {
    animateTo(0, int(CarouselDateNavigator::fadeOutDuration.count()), std::move(done));
}

void CarouselDatePanel::orderOut() {
    ruler_->closeCalendar();
    // Setting the current value changes nothing visible but stops a running fade and drops its
    // completion.
    setOpacity(opacity_);
    hide();
}

void CarouselDatePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    // The background is translucent, so the corners outside this shape stay clear.
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
}

} // namespace brovik
