#pragma once

#include "app/bar/search/ClippingKind.h"

#include <QList>
#include <QString>

#include <optional>

namespace brovik {

// What the bar's search row shows and offers, without widgets: the clear
// button, the filter menu's entries and its active look.
struct SearchRowContent {
    static QString placeholder() { return QStringLiteral("Search clippings and image text"); }
    // The placeholder of a field too narrow for the whole one, whose help then
    // gives the whole text: never a placeholder cut in the middle of a word.
    static QString shortPlaceholder() { return QStringLiteral("Search"); }
    // The placeholder for a field whose text has `room` pixels, given the width
    // of the whole placeholder there.
    static QString placeholderFor(double room, double wholeWidth) {
        return wholeWidth <= room ? placeholder() : shortPlaceholder();
    }
    static QString clearLabel() { return QStringLiteral("Clear search"); }
    static QString filterLabel() { return QStringLiteral("Filter by app and clipping type"); }
    static QString clearFiltersTitle() { return QStringLiteral("Clear filters"); }

    static bool clearButtonShown(const QString& query) { return !query.isEmpty(); }
    // The filter menu's help text.
    static QString filterHelp(bool filtersActive);

    // One choice of the filter menu's two exclusive pickers.
    template <typename Value> struct Choice {
        QString title;
        std::optional<Value> value; // none: "All apps" or "All types"
        bool checked = false;
    };
    // "All apps", then every source app by name; the one equal to the filter checked.
    static QList<Choice<QString>> appChoices(const QList<ClippingKind::SourceAppChoice>& apps,
                                             const std::optional<QString>& appFilter);
    // "All types", then every kind in order; the one equal to the filter checked.
    static QList<Choice<ClippingKind>> kindChoices(const std::optional<ClippingKind>& kindFilter);
};

} // namespace brovik
