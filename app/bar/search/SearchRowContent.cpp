/*
 * Works out the filter menu's help text and the entries of its two pickers as plain values. Each
 * list opens with an entry without a value, checked while no filter is set; the others carry an
 * app key or a kind and are checked by comparing it with the filter.
 */
#include "app/bar/search/SearchRowContent.h"

namespace brovik {

QString SearchRowContent::filterHelp(bool filtersActive) {
    return filtersActive ? QStringLiteral("App or type filters active. Click to change or clear them.")
                         : filterLabel();
}

QList<SearchRowContent::Choice<QString>>
SearchRowContent::appChoices(const QList<ClippingKind::SourceAppChoice>& apps,
                             const std::optional<QString>& appFilter) {
    QList<Choice<QString>> choices{{QStringLiteral("All apps"), std::nullopt, !appFilter}};
    // An unset filter equals no key, and a filter whose app is not in the list leaves every entry
    // unchecked.
    for (const ClippingKind::SourceAppChoice& app : apps)
        choices.append({app.name, app.key, appFilter == app.key});
    return choices;
}

QList<SearchRowContent::Choice<ClippingKind>>
SearchRowContent::kindChoices(const std::optional<ClippingKind>& kindFilter) {
    QList<Choice<ClippingKind>> choices{{QStringLiteral("All types"), std::nullopt, !kindFilter}};
    for (const ClippingKind kind : ClippingKind::allCases())
        choices.append({kind.rawValue(), kind, kindFilter == kind});
    return choices;
}

} // namespace brovik
