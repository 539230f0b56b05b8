/*
 * Copies the store's groups into plain values and derives titles, colours and tabs from them. Only
 * groups() reads the store; items() and selectorLabel() work on the list it returned, so they are
 * as current as that list.
 */
#include "app/bar/groups/GroupTabs.h"

#include "app/cards/ApplicationIcons.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"

#include <algorithm>
#include <cmath>

namespace brovik {

QList<GroupTabs::Group> GroupTabs::groups(const ClippingStore& store) {
    QList<Group> groups;
    for (const Pinboard* pinboard : store.pinboards())
        groups.append({pinboard->objectID(), pinboard->name(), pinboard->colorARGB()});
    return groups;
}

QString GroupTabs::title(const std::optional<QString>& name) {
    return name && !name->isEmpty() ? *name : untitled();
}

QList<GroupTabs::Item> GroupTabs::items(const QList<Group>& groups) {
    QList<Item> items{{historyTitle(), std::nullopt, std::nullopt}};
    for (const Group& group : groups)
        items.append({title(group.name), colour(group.colorARGB), group.id});
    return items;
}

std::optional<qint64> GroupTabs::packedARGB(const QColor& colour) {
    if (!colour.isValid())
        return std::nullopt;
    // The extended form keeps components outside 0...1 (wide-gamut colours), which are clamped here.
    const QColor srgb = colour.toExtendedRgb();
    const auto byte = [](float component) -> qint64 {
        if (component < 0)
            return 0;
        return std::lround(std::min(double(component), 1.0) * 255);
    };
    // Components of 1.0, 0.5 and 0.0 become 255, 128 and 0, packed as 0xFFFF8000.
    return qint64(0xFF000000) + (byte(srgb.redF()) << 16) + (byte(srgb.greenF()) << 8) + byte(srgb.blueF());
}

QColor GroupTabs::colour(qint64 colorARGB) {
    // Only the low 32 bits count, so a sign-extended value reads the same as its positive form:
    // -65536 gives 0xFFFF0000, opaque red.
    const auto packed = quint32(colorARGB & 0xFFFFFFFF);
    return QColor::fromRgb(qRed(packed), qGreen(packed), qBlue(packed), qAlpha(packed));
}

QList<qint64> GroupTabs::palette() {
    QList<qint64> colours;
    for (const QRgb colour : ApplicationIcons::fallbackPalette())
        colours.append(qint64(colour));
    return colours;
}

QString GroupTabs::paletteTitle(qint64 colorARGB) {
    // 0xFF0A0B0C gives "#0A0B0C": the mask drops the alpha and the padding keeps leading zeros.
    return QStringLiteral("#%1").arg(quint32(colorARGB) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

GroupTabs::Item GroupTabs::selectorLabel(const QList<Group>& groups, const Tab& selected) {
    if (!selected.isHistory()) {
        for (const Group& group : groups) {
            if (group.id == selected.group) {
                // A group without a name reads as the history here.
                const bool named = group.name && !group.name->isEmpty();
                return {named ? *group.name : historyTitle(), colour(group.colorARGB), group.id};
            }
        }
    }
    return {historyTitle(), std::nullopt, std::nullopt};
}

} // namespace brovik
