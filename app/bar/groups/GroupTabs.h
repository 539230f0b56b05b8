#pragma once

#include "app/bar/drag/ClippingDropZone.h"
#include "app/bar/panel/Tab.h"
#include "core/objectstore/ObjectID.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace brovik {

class ClippingStore;

// The clip groups as the bar names and colours them: the bottom layout's tabs,
// the tab menu's colours and the side layouts' group selector. No widgets.
struct GroupTabs {
    static QString historyTitle() { return QStringLiteral("Clipboard History"); }
    static QString untitled() { return QStringLiteral("Untitled"); }

    // A clip group as read from the store.
    struct Group {
        ObjectID id;
        std::optional<QString> name;
        qint64 colorARGB = 0;
    };
    // Every clip group in display order.
    static QList<Group> groups(const ClippingStore& store);

    // One tab: the history (no group, no colour) or a clip group.
    struct Item {
        QString title;
        std::optional<QColor> colour;
        std::optional<ObjectID> group;

        Tab tab() const { return group ? Tab::pinboard(*group) : Tab::history(); }
        ClippingDropZone dropZone() const {
            return group ? ClippingDropZone::forGroup(*group) : ClippingDropZone::history();
        }
    };
    // The history tab first, then one per group ("Untitled" when it has no name).
    static QList<Item> items(const QList<Group>& groups);
    // A group's name as the bar shows it.
    static QString title(const std::optional<QString>& name);

    // A packed colour: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
    static QColor colour(qint64 colorARGB);
    // The packed form of a chosen colour, always opaque (alpha 0xFF whatever the
    // colour's own): each of red, green and blue clamped to 0...1, times 255,
    // rounded (halves away from zero). None for an invalid colour.
    static std::optional<qint64> packedARGB(const QColor& colour);

    // The ten colours the tab menu offers.
    static QList<qint64> palette();
    // "#" and the colour's low 24 bits as six upper-case hexadecimal digits.
    static QString paletteTitle(qint64 colorARGB);
    // Whether the menu item of a palette colour carries the check mark: only when
    // the whole packed value, alpha included, is the group's.
    static bool paletteChecked(qint64 paletteColour, qint64 groupColour) {
        return paletteColour == groupColour;
    }

    // A tab is outlined while a dragged card would drop on it.
    static bool outlined(const Item& item, const std::optional<ClippingDropZone>& dropTarget) {
        return dropTarget && *dropTarget == item.dropZone();
    }

    // What the side layouts' selector shows for the open tab: the group's name and
    // colour, or the history's title without a colour when the history is open or
    // the open group no longer exists.
    static Item selectorLabel(const QList<Group>& groups, const Tab& selected);
};

} // namespace brovik
