#pragma once

#include <QList>

#include <functional>

namespace brovik {

class Clipping;

// A listing's optional inclusion filter: true for a clipping that may be listed.
// An empty function admits every clipping.
using ClippingFilter = std::function<bool(const Clipping&)>;

// Duplicate collapsing: pure in-memory logic over fetched clippings, which reads
// their attributes and never writes.

// How much older than the newest member of its run a capture that is not an
// image may be and still be in the run (see groupDuplicates).
constexpr qint64 duplicateRunWindowMs = 30'000;

// Divides clippings into duplicate groups; every clipping lands in exactly one
// group. Duplicates share a ClippingDuplicateKey; images with equal keys form one
// group however far apart they were captured, other kinds form runs of captures
// at most 30 seconds older than the run's newest member. A clipping without a
// creation date or without a key is a group of its own. The order of the groups
// carries no meaning.
QList<QList<Clipping*>> groupDuplicates(const QList<Clipping*>& clippings);

// The member of a group to show: among the members that pass the filter, a
// "Screenshot" image if there is one, else one that names its source app if
// there is one, and of those the earliest capture. Null when no member passes.
Clipping* preferredDuplicate(const QList<Clipping*>& group, const ClippingFilter& including = {});

// The listing with each duplicate group that has a passing member listed once,
// at the position of its first passing member and shown by its preferred
// duplicate; clippings that fail the filter neither appear nor decide a position.
//
// `walkLength` (when not negative) walks only the first that many clippings of
// the input while the groups are still formed over all of it: the result is then
// exactly the start of the collapsed listing of a longer list, as long as every
// duplicate of a walked clipping is in the input.
QList<Clipping*> collapseDuplicates(const QList<Clipping*>& clippings, const ClippingFilter& including = {},
                                    qsizetype walkLength = -1);

} // namespace brovik
