#pragma once

#include "core/objectstore/Predicate.h"

#include <QList>
#include <QString>

#include <optional>

namespace brovik {

class Clipping;

// The clippings that may be duplicates of any of `clippings`: those with the same
// kind and checksum (a duplicate always has both; files and clippings without a
// checksum have none), found through the index by kind and checksum. None when
// no clipping of the list can have a duplicate.
std::optional<Predicate> duplicateCandidates(const QList<Clipping*>& clippings);

// The clippings of one kind and checksum, through the same index.
Predicate withKindAndChecksum(qint16 typeRaw, const QString& checksum);

} // namespace brovik
