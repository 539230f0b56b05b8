#include "app/bar/strip/CardStripContent.h"

namespace brovik {

std::optional<int> CardStripContent::shortcutNumber(std::size_t index) {
    if (index < 9)
        return int(index) + 1;
    return std::nullopt;
}

QString CardStripContent::emptyHint(bool history, bool searching, const QString& openShortcut) {
    if (searching)
        return QStringLiteral("No clippings match your search.");
    if (!history)
        return QStringLiteral(
            "This clip group is empty.\nDrag a card onto its tab, or choose “Move to Clip Group” "
            "in a card’s menu.");
    QString hint = QStringLiteral("Copy text, a link, an image or files in any app, and it shows up here.");
    if (!openShortcut.isEmpty())
        hint += QStringLiteral("\nOpen this bar any time with %1.").arg(openShortcut);
    return hint;
}

CardStripContent::ScrollRequest
CardStripContent::scrollToSelection(const ClippingListing& listing, int selectedIndex,
                                    const std::optional<ObjectID>& leadingClippingID) {
    if (selectedIndex < 0 || std::size_t(selectedIndex) >= listing.size())
        return {};
    const ObjectID& id = listing[std::size_t(selectedIndex)].objectID;
    if (leadingClippingID == id)
        return {ScrollRequest::Kind::scrollTo, id};
    return {ScrollRequest::Kind::setLeading, id};
}

} // namespace brovik
