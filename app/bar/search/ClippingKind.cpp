/*
 * Sorts clippings into the kinds the bar filters by and gives source apps the keys it filters by.
 * filter packs an app and a kind into a predicate that calls matches, which compares sourceAppKey
 * and classify with them; the overloads taking a Clipping read its traits and do the same.
 * sourceAppChoices builds its entries with the same sourceAppKey, so a chosen key equals the one
 * matches computes.
 */
#include "app/bar/search/ClippingKind.h"

#include "app/bar/panel/BarStore.h"
#include "core/model/Clipping.h"
#include "core/model/ClipType.h"
#include "core/model/ColorFormat.h"
#include "core/model/PickedColor.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace brovik {

namespace {

const QString screenshotTitle = QStringLiteral("Screenshot");
const QString& transcriptTitle = Clipping::dictationTitle;
constexpr qsizetype longestColourPreview = 299;

// The order of names in file managers: runs of digits compare by their value,
// everything else through the user's collation, case-insensitively. (Qt's
// collator offers a numeric mode only where it is built on ICU, so the digit
// runs are compared here.)
int compareNaturally(QStringView a, QStringView b, const QCollator& collator) {
    qsizetype i = 0, j = 0;
    // Walks both names run by run, a run being all digits or all other characters: "Item 10b"
    // splits into "Item ", "10" and "b".
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit();
        const bool digitB = b[j].isDigit();
        qsizetype endA = i, endB = j;
        while (endA < a.size() && a[endA].isDigit() == digitA)
            ++endA;
        while (endB < b.size() && b[endB].isDigit() == digitB)
            ++endB;
        const QStringView runA = a.mid(i, endA - i);
        const QStringView runB = b.mid(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            // By value: without leading zeros, the longer run is the larger number.
            const auto significant = [](QStringView run) {
                qsizetype k = 0;
                // Stops before the last digit, so "000" becomes "0" and not an empty run.
                while (k + 1 < run.size() && run[k] == QLatin1Char('0'))
                    ++k;
                return run.mid(k);
            };
            const QStringView valueA = significant(runA);
            const QStringView valueB = significant(runB);
            // Numbers of equal length compare digit by digit, which orders them by value without
            // converting them, so a long run cannot overflow. "img9" comes before "img10" because
            // 9 has fewer digits.
            order = valueA.size() != valueB.size() ? (valueA.size() < valueB.size() ? -1 : 1)
                                                   : valueA.compare(valueB);
        } else {
            order = collator.compare(runA, runB);
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    // All runs so far were equal, so the name that ends first goes first: "Notes" before "Notes
    // 2".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names that differ just in leading zeros, such as "a07" and "a7", get here; the collation of
    // the whole names decides.
    return collator.compare(a, b);
}

} // namespace

const std::array<ClippingKind, 7>& ClippingKind::allCases() {
    static const std::array<ClippingKind, 7> cases = {text, image, screenshot, link, file, colour, tindrell};
    return cases;
}

std::optional<ClippingKind> ClippingKind::fromRawValue(QStringView rawValue) {
    for (ClippingKind kind : allCases()) {
        if (kind.rawValue() == rawValue)
            return kind;
    }
    return std::nullopt;
}

QString ClippingKind::rawValue() const {
    switch (value_) {
    case text:
        return QStringLiteral("Text");
    case image:
        return QStringLiteral("Image");
    case screenshot:
        return QStringLiteral("Screenshot");
    case link:
        return QStringLiteral("Link");
    case file:
        return QStringLiteral("File");
    case colour:
        return QStringLiteral("Colour");
    case tindrell:
        return QStringLiteral("Tindrell");
    }
    // Reached just for a value outside the enum, which gives a null string.
    return {};
}

ClippingKind ClippingKind::classify(const ClippingTraits& clipping) {
    // Unknown stored kinds read as text.
    switch (clipTypeFromRaw(clipping.typeRaw).value_or(ClipType::text)) {
    case ClipType::link:
        return link;
    case ClipType::file:
        return file;
    case ClipType::image:
        // The stored type does not tell screenshots apart, so the exact title does; a screenshot
        // given another title counts as an image.
        return clipping.title == screenshotTitle ? screenshot : image;
    case ClipType::text:
        break;
    }
    // The order of these tests decides when several fit: a text with the transcript title stays a
    // transcript even if it holds a colour code, and one from the colour picker is a colour
    // whatever its preview says.
    if (clipping.title == transcriptTitle)
        return tindrell;
    if (clipping.sourceAppName == PickedColor::sourceAppName)
        return colour;
    // A preview of 300 characters or more is taken as text without trying to parse it; one of 299
    // is still tested.
    if (!clipping.preview || clipping.preview->size() > longestColourPreview)
        return text;
    return ColorFormat::isColourCode(*clipping.preview) ? colour : text;
}

ClippingKind ClippingKind::classify(const Clipping& clipping) {
    return classify(ClippingTraits::of(clipping));
}

bool ClippingKind::matches(const ClippingTraits& clipping, const std::optional<QString>& app,
                           const std::optional<ClippingKind>& kind) {
    if (app && sourceAppKey(clipping.sourceAppName, clipping.sourceBundleID) != *app)
        return false;
    // The kind is worked out last, and not at all when no kind is asked for.
    return !kind || *kind == classify(clipping);
}

bool ClippingKind::matches(const Clipping& clipping, const std::optional<QString>& app,
                           const std::optional<ClippingKind>& kind) {
    // The flag tells whether the preview is needed; without a kind, classify is not called and
    // nothing looks at it.
    return matches(ClippingTraits::of(clipping, kind.has_value()), app, kind);
}

ClippingTraitsFilter ClippingKind::filter(const std::optional<QString>& app,
                                          const std::optional<ClippingKind>& kind) {
    if (!app && !kind)
        return {};
    // The predicate holds copies of app and kind, so it can outlive the arguments it was made
    // from.
    return {[app, kind](const ClippingTraits& clipping) { return matches(clipping, app, kind); },
            kind.has_value()};
}

QString ClippingKind::sourceAppKey(const std::optional<QString>& name,
                                   const std::optional<QString>& bundleID) {
    // The bundle identifier goes before the name, so an app seen under two names keeps one key.
    // The prefixes keep the sources apart: an identifier "x" gives "bundle:x" and a name "x" gives
    // "name:x".
    if (ClippingSource::isIOSShare(name, bundleID))
        return QStringLiteral("ios-share:");
    if (bundleID && !bundleID->isEmpty())
        return QStringLiteral("bundle:") + *bundleID;
    if (name && !name->isEmpty())
        return QStringLiteral("name:") + *name;
    return QStringLiteral("unknown:");
}

QList<ClippingKind::SourceAppChoice>
ClippingKind::sourceAppChoices(const QList<ClippingStore::SourceApp>& sourceApps) {
    QList<SourceAppChoice> choices;
    // Maps a key to its position in choices. The positions hold because entries are only appended
    // until the sort, after which the map is not used.
    QHash<QString, qsizetype> indexOfKey;
    for (const auto& app : sourceApps) {
        const QString key = sourceAppKey(app.name, app.bundleID);
        const QString name = app.name       ? *app.name
                             : app.bundleID ? *app.bundleID
                                            : QStringLiteral("Unknown app");
        const auto found = indexOfKey.constFind(key);
        if (found == indexOfKey.cend()) {
            indexOfKey.insert(key, choices.size());
            choices.append({key, name});
        } else if (app.name) {
            // Among pairs with the same key the last name wins: no name, then "Notes", then "Notes
            // 2" ends as "Notes 2".
            choices[*found].name = name;
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so choices with equal names keep the order in which their keys first
    // came.
    std::stable_sort(choices.begin(), choices.end(), [&](const SourceAppChoice& a, const SourceAppChoice& b) {
        return compareNaturally(a.name, b.name, collator) < 0;
    });
    return choices;
}

QList<ClippingKind::SourceAppChoice> ClippingKind::sourceAppChoices(const BarStore& store) {
    return sourceAppChoices(store.sourceApps());
}

} // namespace brovik
