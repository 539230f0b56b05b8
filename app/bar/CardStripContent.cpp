/*
 * Works out card shortcut numbers and how the strip should scroll to the selected card.
 */
#include "app/bar/CardStripContent.h"

namespace brovik {

// Index 0 gives 1 and index 8 gives 9; later cards have no number.
std::optional<int> CardStripContent::shortcutNumber(std::size_t index) {
    if (index < 9)
        return int(index) + 1;
    return std::nullopt;
}

CardStripContent::ScrollRequest
CardStripContent::scrollToSelection(const ClippingListing& listing, int selectedIndex,
                                    const std::optional<ObjectID>& leadingClippingID) {
    if (selectedIndex < 0 || std::size_t(selectedIndex) >= listing.size())
        return {};
    const ObjectID& id = listing[std::size_t(selectedIndex)].objectID;
    // A card that already leads needs an explicit scroll, as setting it again changes nothing.
    if (leadingClippingID == id)
        return {ScrollRequest::Kind::scrollTo, id};
    return {ScrollRequest::Kind::setLeading, id};
}

} // namespace brovik
