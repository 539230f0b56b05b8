/*
 * Keeps one preview's picture, content and flags, and counts down its remaining time. tick() takes
 * the elapsed seconds and returns true when the time is used up; the item does not remove itself,
 * so the caller has to act on that result. A remaining time without a value means that the preview
 * never expires by itself.
 */
#include "app/capture/previews/CapturePreviewItem.h"

#include <algorithm>
#include <cmath>

namespace brovik {

CapturePreviewItem::CapturePreviewItem(QImage image, QColor headerColor, std::optional<QImage> sourceIcon,
                                       ClipContent content, std::optional<double> remaining,
                                       std::function<void(QPointF)> open, std::optional<ObjectID> clipping,
                                       ClippingStore* store, QObject* parent)
    : QObject(parent)
    , id_(QUuid::createUuid())
    , image_(std::move(image))
    , headerColor_(headerColor)
    , sourceIcon_(std::move(sourceIcon))
    , content_(std::move(content))
    , open_(std::move(open))
    , clipping_(std::move(clipping))
    , store_(store)
    , remaining_(remaining) {}

void CapturePreviewItem::write(bool& flag, bool value) {
    if (flag == value)
        return;
    flag = value;
    emit changed();
}

void CapturePreviewItem::setRemaining(std::optional<double> value) {
    if (remaining_ == value)
        return;
    remaining_ = value;
    emit changed();
}

QString CapturePreviewItem::countdownText(bool pinned, const std::optional<double>& remaining) {
    if (pinned)
        return QStringLiteral("Pinned");
    if (!remaining)
        return QStringLiteral("Until dismissed");
    // Rounds up, so 4.2 shows as 5s, and the minimum of 1 keeps 0s from showing.
    const auto seconds = std::max<qint64>(1, qint64(std::ceil(*remaining)));
    return QStringLiteral("%1s").arg(seconds);
}

QString CapturePreviewItem::countdownText() const {
    return countdownText(pinned_, remaining_);
}

bool CapturePreviewItem::tick(double elapsed) {
    // "Copied" wears off even while the countdown is paused.
    if (copied_) {
        copiedRemaining_ -= elapsed;
        if (copiedRemaining_ <= 0)
            write(copied_, false);
    }
    if (pinned_ || hovering_ || menuOpen_ || processingText_ || !remaining_)
        return false;
    const double next = std::max(*remaining_ - elapsed, 0.0);
    // Signals only when the label differs: 5.1 to 4.85 turns 6s into 5s, while 4.85 to 4.6 stays
    // at 5s and needs no repaint.
    const bool textChanges = countdownText(pinned_, next) != countdownText();
    remaining_ = next;
    if (textChanges)
        emit changed();
    // The clamp above yields exactly 0, so the equality test is reliable.
    return next == 0;
}

void CapturePreviewItem::markCopied() {
    copiedRemaining_ = copiedDuration;
    // Lengthens a countdown that would end before the mark does; a longer one is left alone.
    if (remaining_)
        remaining_ = std::max(*remaining_, copiedDuration);
    copied_ = true;
    emit changed();
}

} // namespace brovik
