#pragma once

#include "core/model/ClippingListing.h"
#include "core/objectstore/ObjectID.h"

#include <QString>

#include <optional>

namespace brovik {

// What the card strip decides without widgets: each card's paste shortcut
// number and how a request to show the selected card is carried out.
struct CardStripContent {
    // 1 to 9 for the first nine cards; none from the tenth on.
    static std::optional<int> shortcutNumber(std::size_t index);

    // How to bring the selected card to the leading edge.
    struct ScrollRequest {
        enum class Kind {
            none,       // the selection lies outside the listing
            setLeading, // write the leading card; the strip follows the binding
            scrollTo,   // the card already is the leading one: scroll explicitly,
                        // as the user may have scrolled the strip since
        };
        Kind kind = Kind::none;
        ObjectID clipping;
        bool operator==(const ScrollRequest&) const = default;
    };
    // What an empty strip says: how to fill the history (with the hot key that
    // opens the bar, when there is one) or a clip group, or that nothing matches
    // the search and filters.
    static QString emptyHint(bool history, bool searching, const QString& openShortcut);

    static ScrollRequest scrollToSelection(const ClippingListing& listing, int selectedIndex,
                                           const std::optional<ObjectID>& leadingClippingID);
};

} // namespace brovik
