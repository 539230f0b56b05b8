/*
 * Builds the store predicates that fetch clippings by kind and checksum, either for a whole list
 * or for one pair.
 */
#include "core/model/DuplicateCandidates.h"

#include "core/model/Clipping.h"
#include "core/model/ClipType.h"

#include <QSet>
#include <QVariantList>

namespace brovik {

std::optional<Predicate> duplicateCandidates(const QList<Clipping*>& clippings) {
    QVariantList checksums;
    QSet<qint16> kinds;
    for (const Clipping* clipping : clippings) {
        const auto checksum = clipping->checksum();
        const qint16 kind = clipping->typeRaw();
        // Skipped clippings add neither checksum nor kind, so both lists are empty together.
        if (!checksum || checksum->isEmpty() || kind == rawValue(ClipType::file))
            continue;
        checksums.append(*checksum);
        kinds.insert(kind);
    }
    if (checksums.isEmpty())
        return std::nullopt;
    QVariantList kindValues;
    for (const qint16 kind : std::as_const(kinds))
        kindValues.append(qint64(kind));
    // The two conditions are independent, so the result can be too wide: from (1, a) and (2, b) it
    // also admits (1, b).
    return Key(Clipping::Attribute::typeRaw).in(kindValues) &&
           Key(Clipping::Attribute::checksum).in(checksums);
}

Predicate withKindAndChecksum(qint16 typeRaw, const QString& checksum) {
    return Key(Clipping::Attribute::typeRaw) == qint64(typeRaw) &&
           Key(Clipping::Attribute::checksum) == checksum;
}

} // namespace brovik
