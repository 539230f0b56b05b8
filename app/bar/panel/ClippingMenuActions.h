#pragma once

#include "app/pinned/PinnedImageCopySize.h"
#include "core/objectstore/ObjectID.h"

#include <functional>
#include <optional>

namespace brovik {

// The actions of a clipping's context menu, each already bound to the clipping
// by whoever owns the menu (a card of the bar, a capture preview tile). An
// action left empty does nothing when chosen.
struct ClippingMenuActions {
    std::function<void()> paste;
    std::function<void()> copyWithoutLineBreaks;
    std::function<void()> copy;
    std::function<void(PinnedImageCopySize)> copyImageAtSize;
    std::function<void()> copyImageText;
    std::function<void()> save;
    std::function<void()> pinToScreen;
    // Into the clip group with that object ID, or back to the history with none.
    std::function<void(const std::optional<ObjectID>& group)> moveToGroup;
    std::function<void()> newGroup;
    std::function<void()> rename;
    std::function<void()> preview;
    std::function<void()> deleteClipping;
};

} // namespace brovik
