#pragma once

#include "core/objectstore/ManagedObject.h" // ClippingStore.h needs it complete

#include "core/model/ClippingListing.h"
#include "core/model/ClippingStore.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace brovik {

class BarStore;
class Clipping;

// The kinds the bar can narrow its listing to, finer than the stored ClipType:
// screenshots apart from other images, colours and dictation transcripts apart
// from other texts. The raw value is also the kind's title in the filter menu.
class ClippingKind {
public:
    enum Value { text, image, screenshot, link, file, colour, tindrell };

    constexpr ClippingKind(Value value = text)
        : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<ClippingKind, 7>& allCases();
    // Exactly one of the seven raw values (case-sensitive), or nothing.
    static std::optional<ClippingKind> fromRawValue(QStringView rawValue);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    static ClippingKind classify(const ClippingTraits& clipping);
    static ClippingKind classify(const Clipping& clipping);

    // The bar's listing filter: the clipping's source-app key must equal `app`
    // when one is given, and its kind must be `kind` when one is given.
    static bool matches(const ClippingTraits& clipping, const std::optional<QString>& app,
                        const std::optional<ClippingKind>& kind);
    static bool matches(const Clipping& clipping, const std::optional<QString>& app,
                        const std::optional<ClippingKind>& kind);
    // The same as a listing filter (empty when neither is given). The preview is
    // read only for a kind filter, which needs it to tell colours from texts.
    static ClippingTraitsFilter filter(const std::optional<QString>& app,
                                       const std::optional<ClippingKind>& kind);

    // The source-app filter key: "ios-share:", "bundle:" and the bundle
    // identifier, "name:" and the name, or "unknown:".
    static QString sourceAppKey(const std::optional<QString>& name, const std::optional<QString>& bundleID);

    // One entry of the app filter menu.
    struct SourceAppChoice {
        QString key;
        QString name;
        bool operator==(const SourceAppChoice&) const = default;
    };
    // One choice per source-app key of the given source pairs, sorted by name in
    // the user's natural order (case-insensitive, numbers by value). A pair
    // without a name never renames a choice that one with a name made.
    static QList<SourceAppChoice> sourceAppChoices(const QList<ClippingStore::SourceApp>& sourceApps);
    static QList<SourceAppChoice> sourceAppChoices(const BarStore& store);

private:
    Value value_;
};

inline size_t qHash(ClippingKind kind, size_t seed = 0) noexcept {
    return ::qHash(kind.rawValue(), seed);
}

} // namespace brovik
