// The bar's clipping actions as the app controller's capture previews use them.
#include "app/bar/panel/BarPanelController.h"

#include "app/bar/panel/Tab.h"

namespace brovik {

void BarPanelController::selectHistoryTab() {
    state_.setSelectedTab(Tab::history());
}

void BarPanelController::paste(const ObjectID& clipping) {
    actions_->paste(clipping);
}

void BarPanelController::copy(const ObjectID& clipping) {
    // Without a pasteboard the copy is dropped silently; the caller gets no sign of it.
    if (pasteboard_)
        actions_->copy(clipping, std::nullopt, false, *pasteboard_);
}

void BarPanelController::copyWithoutLineBreaks(const ObjectID& clipping) {
    if (pasteboard_)
        actions_->copyWithoutLineBreaks(clipping, *pasteboard_);
}

// The resize runs as a callback on the image data, with `size` captured by value so the callback
// does not depend on this call's parameters.
void BarPanelController::copyImageAtSize(const ObjectID& clipping, PinnedImageCopySize size) {
    if (pasteboard_)
        actions_->copyImageAtSize(
            clipping,
            [size](const QByteArray& data) { return PinnedImageCopySizes::resizedImageData(data, size); },
            *pasteboard_);
}

void BarPanelController::copyImageText(const ObjectID& clipping, std::function<void(bool)> completion) {
    if (!pasteboard_) {
        // Reports failure here because the action that would otherwise take the completion is
        // never started. An empty completion is allowed.
        if (completion)
            completion(false);
        return;
    }
    actions_->copyImageText(clipping, *pasteboard_, std::move(completion));
}

void BarPanelController::newGroup(const ObjectID& clipping) {
    // Must come before the assignment below: showPinboardManager resets clippingForNewPinboard, so
    // the reverse order would lose the clipping and the new group would not receive it.
    state_.showPinboardManager(true, std::nullopt);
    state_.clippingForNewPinboard = clipping;
}

void BarPanelController::preview(const ObjectID& clipping) {
    state_.setPreviewedClipping(clipping);
}

void BarPanelController::presentRecognitionTimeoutAlert() {
    actions_->presentRecognitionTimeoutAlert();
}

} // namespace brovik
