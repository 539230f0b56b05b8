/*
 * Places the preview column on its screen, drives the countdown of its tiles and tears everything
 * down when the last one goes. Each timer fire passes the measured elapsed time to the stack, and
 * a change in the number of tiles leads to a new layout or to closeAll(). The panel, the stack and
 * the copy callback end together, so a later preview needs makePanel() and setCopy() again.
 * Suspending hides the panel but keeps the tiles and lets the timer run on.
 */
#include "app/capture/previews/CapturePreviewController.h"

#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/previews/CapturePreviewWindow.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace brovik {

namespace {

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

CapturePreviewController::CapturePreviewController(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment)) {
    lastTick_ = uptime();
    timer_.setInterval(tickInterval);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CapturePreviewController::tickTimer);
}

CapturePreviewController::~CapturePreviewController() = default;

double CapturePreviewController::uptime() const {
    return environment_.uptime ? environment_.uptime() : monotonicSeconds();
}

QRectF CapturePreviewController::roomBeside(const QRectF& visibleFrame,
                                            const std::optional<QRectF>& avoided) {
    // Where the column may reach: its width and insets along the left edge.
    const QRectF column(visibleFrame.left(), visibleFrame.top(), panelInset + panelWidth + panelInset,
                        visibleFrame.height());
    if (!avoided || !avoided->intersects(column))
        return visibleFrame;
    QRectF room = visibleFrame;
    // With y up, bottom() is the upper edge of a QRectF. On a 1440 by 900 frame at the origin the
    // column is 248 wide, so a bar 1440 wide and 200 high spans it and the room starts at y 200,
    // with 700 left.
    if (avoided->left() <= column.left() && avoided->right() >= column.right())
        room.setTop(std::max(room.top(), avoided->bottom())); // y up: above the bar
    else
        room.setLeft(std::max(room.left(), avoided->right()));
    // Too little room for a tile: overlapping is better than no preview.
    if (room.height() < tileSpacing + screenMargin || room.width() < column.width())
        return visibleFrame;
    return room;
}

QRectF CapturePreviewController::panelFrame(const QRectF& visibleFrame, qsizetype count,
                                            const std::optional<QRectF>& avoided) {
    const QRectF room = roomBeside(visibleFrame, avoided);
    // Three tiles ask for 3 * 192 + 8 = 584; a room 600 high caps that at 568.
    const double height = std::min(room.height() - screenMargin, double(count) * tileSpacing + panelInset);
    return {room.left() + panelInset, room.top() + panelInset, panelWidth, height};
}

void CapturePreviewController::setAvoidedFrame(std::optional<QRectF> frame) {
    if (frame == avoided_)
        return;
    avoided_ = std::move(frame);
    layout();
}

void CapturePreviewController::makePanel() {
    panel_ = environment_.makePanel ? environment_.makePanel(*this)
                                    : std::make_unique<CapturePreviewWindow>(*this);
}

// Does nothing until both a screen and a panel exist. setScreen() does not call this, so a new
// screen takes effect at the next layout.
void CapturePreviewController::layout() {
    if (!screen_ || !panel_)
        return;
    panel_->setFrame(panelFrame(*screen_, stack_.items().size(), avoided_));
}

void CapturePreviewController::startTimer() {
    if (timer_.isActive())
        return;
    // Time that passed while the timer stood still must not be charged to the tiles. A running
    // timer keeps its last reading, so a repeated start loses no elapsed time.
    lastTick_ = uptime();
    timer_.start();
}

void CapturePreviewController::tickTimer() {
    const double now = uptime();
    const double elapsed = now - lastTick_;
    // Moved forward even while suspended; otherwise the first tick after a capture would take off
    // all the hidden time at once.
    lastTick_ = now;
    if (suspended_)
        return;
    // The count before and after shows whether tiles expired in this tick; without that the frame
    // is left as it is.
    const qsizetype before = stack_.items().size();
    stack_.tick(elapsed);
    const qsizetype after = stack_.items().size();
    if (after == 0)
        closeAll();
    else if (after != before)
        layout();
}

void CapturePreviewController::closeAll() {
    timer_.stop();
    stack_.clear();
    if (panel_) {
        panel_->orderOut();
        panel_.reset();
    }
    copy_ = nullptr;
}

void CapturePreviewController::suspend() {
    suspended_ = true;
    for (const Item& item : stack_.items()) {
        item->setHovering(false);
        item->setHoveringImage(false);
    }
    if (panel_)
        panel_->orderOut();
}

void CapturePreviewController::resume() {
    suspended_ = false;
    // Drops the time since the last tick, which still belongs to the suspended period.
    lastTick_ = uptime();
    if (panel_ && !stack_.items().isEmpty())
        panel_->orderFront();
}

void CapturePreviewController::removeItem(const QUuid& id) {
    stack_.remove(id);
    if (stack_.items().isEmpty())
        closeAll();
    else
        layout();
}

void CapturePreviewController::openItem(const Item& item) {
    const QPointF pointer = environment_.pointer ? environment_.pointer() : CaptureWindows::pointer();
    // The item outlives its removal here: its open callback runs last.
    const Item kept = item;
    // From here on only the local copies are used, because the removal can close the whole column
    // and the callback may end the controller.
    removeItem(kept->id());
    if (kept->open())
        kept->open()(pointer);
}

void CapturePreviewController::dismissItem(const Item& item) {
    // The id is copied first, since the reference may point into the list that the removal
    // changes.
    const QUuid id = item->id();
    removeItem(id);
}

void CapturePreviewController::copyItem(const Item& item) {
    if (!copy_)
        return;
    // Copying may change the stack; the item stays alive for its mark.
    const Item kept = item;
    copy_(kept->content());
    kept->markCopied();
}

void CapturePreviewController::applyDuration(CapturePreviewDuration duration) {
    if (duration == CapturePreviewDuration::off) {
        closeAll();
        return;
    }
    for (const Item& item : stack_.items())
        item->setRemaining(duration.timeout());
}

} // namespace brovik
