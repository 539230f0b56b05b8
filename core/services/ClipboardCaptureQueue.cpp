#include "core/services/ClipboardCaptureQueue.h"

namespace brovik {

ClipboardCaptureQueue::ClipboardCaptureQueue(Save save)
    : save_(std::move(save)) {}

void ClipboardCaptureQueue::enqueue(Capture capture) {
    pending_.append(std::move(capture));
    retry();
}

void ClipboardCaptureQueue::retry() {
    if (saving_ || pending_.isEmpty())
        return;
    saving_ = true;
    while (!pending_.isEmpty()) {
        // A copy: the save may enqueue, which can move the list's storage.
        const Capture head = pending_.first();
        try {
            save_(head);
        } catch (...) {
            // The capture stays at the head and is tried again by a later retry().
            break;
        }
        pending_.removeFirst();
    }
    saving_ = false;
    if (changed)
        changed();
}

} // namespace brovik
