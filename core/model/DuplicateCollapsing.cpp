/*
 * Finds duplicate clippings and reduces a listing to one entry per group. Grouping buckets dated
 * clippings by a candidate key, then by the full key, and finally splits the buckets of kinds
 * other than images into runs by time. Collapsing forms the groups, picks the preferred member of
 * each, and then walks the listing in its own order, showing that member where the group first
 * appears. The clippings are borrowed pointers throughout, and the returned lists point to the
 * same objects.
 */
#include "core/model/DuplicateCollapsing.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingDuplicateKey.h"
#include "core/model/ClipType.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace brovik {

namespace {

const QString screenshotTitle = QStringLiteral("Screenshot");

// A clipping's sort fields, read once.
struct Dated {
    Clipping* clipping;
    std::optional<QDateTime> createdAt;
    QByteArray id; // the UUID's 16 bytes (the order of its upper-case text); empty when absent
};

Dated dated(Clipping* clipping) {
    const auto id = clipping->id();
    return {clipping, clipping->createdAt(), id ? id->toRfc4122() : QByteArray()};
}

// An absent id is an empty array and sorts before the others.
bool idBefore(const QByteArray& a, const QByteArray& b) {
    return a < b;
}

// Newest first; equal dates by id. Only for clippings that all have a date.
bool newerFirst(const Dated& a, const Dated& b) {
    if (*a.createdAt != *b.createdAt)
        return *a.createdAt > *b.createdAt;
    return idBefore(a.id, b.id);
}

// Oldest first, a missing date counting as the most distant future; equal dates by id.
bool olderFirst(const Dated& a, const Dated& b) {
    if (a.createdAt.has_value() != b.createdAt.has_value())
        return a.createdAt.has_value();
    if (a.createdAt && *a.createdAt != *b.createdAt)
        return *a.createdAt < *b.createdAt;
    return idBefore(a.id, b.id);
}

// The title must match exactly, including case.
bool isScreenshot(const Clipping& clipping) {
    if (clipping.typeRaw() != rawValue(ClipType::image))
        return false;
    const auto title = clipping.title();
    return title && *title == screenshotTitle;
}

// Either a bundle ID or an app name is enough; an empty string counts as absent.
bool namesSource(const Clipping& clipping) {
    const auto bundleID = clipping.sourceBundleID();
    if (bundleID && !bundleID->isEmpty())
        return true;
    const auto name = clipping.sourceAppName();
    return name && !name->isEmpty();
}

// Splits one bucket of equal full keys (all dated) into groups.
void splitIntoRuns(std::vector<Dated>& bucket, QList<QList<Clipping*>>& groups) {
    // The run logic below relies on this order: the first member of a run is its newest, so the
    // later ones can be measured against it. The bucket must not be empty.
    std::sort(bucket.begin(), bucket.end(), newerFirst);
    if (bucket.front().clipping->typeRaw() == rawValue(ClipType::image)) {
        QList<Clipping*> group;
        group.reserve(qsizetype(bucket.size()));
        for (const auto& member : bucket)
            group.append(member.clipping);
        groups.append(std::move(group));
        return;
    }
    QList<Clipping*> run;
    QDateTime runStart;
    for (const auto& member : bucket) {
        // Age is measured from the run's newest member, not from the neighbour. Captures at
        // seconds 40, 15 and 5 give the runs 40, 15 and 5 alone, since 5 is 35 seconds older than
        // 40. Exactly 30 seconds still belongs.
        if (!run.isEmpty() && member.createdAt->msecsTo(runStart) > duplicateRunWindowMs) {
            groups.append(std::move(run));
            // The moved-from list is reset because the next test depends on it being empty.
            run = {};
        }
        if (run.isEmpty())
            runStart = *member.createdAt;
        run.append(member.clipping);
    }
    if (!run.isEmpty())
        groups.append(std::move(run));
}

} // namespace

QList<QList<Clipping*>> groupDuplicates(const QList<Clipping*>& clippings) {
    QList<QList<Clipping*>> groups;
    std::unordered_map<ClippingDuplicateKey::CandidateKey, size_t> candidateIndex;
    std::vector<std::vector<Dated>> candidateBuckets;
    for (Clipping* clipping : clippings) {
        Dated entry = dated(clipping);
        std::optional<ClippingDuplicateKey::CandidateKey> key;
        // Undated clippings get no key and so stay out of the buckets, whose sorting dereferences
        // the date.
        if (entry.createdAt)
            key = ClippingDuplicateKey::CandidateKey::make(*clipping);
        if (!key) {
            groups.append({clipping});
            continue;
        }
        // The map holds a bucket's index, not its address, so it stays valid when the vector
        // grows. The size before the insertion is the index of the bucket added next.
        const auto [it, added] = candidateIndex.try_emplace(std::move(*key), candidateBuckets.size());
        if (added)
            candidateBuckets.emplace_back();
        candidateBuckets[it->second].push_back(std::move(entry));
    }

    // Only clippings that share a candidate key pay for their full key.
    std::unordered_map<ClippingDuplicateKey, size_t> fullIndex;
    std::vector<std::vector<Dated>> fullBuckets;
    for (auto& bucket : candidateBuckets) {
        if (bucket.size() == 1) {
            groups.append({bucket.front().clipping});
            continue;
        }
        for (auto& entry : bucket) {
            auto key = ClippingDuplicateKey::make(*entry.clipping);
            if (!key) { // cannot happen: the full key exists whenever the candidate key does
                groups.append({entry.clipping});
                continue;
            }
            const auto [it, added] = fullIndex.try_emplace(std::move(*key), fullBuckets.size());
            if (added)
                fullBuckets.emplace_back();
            fullBuckets[it->second].push_back(std::move(entry));
        }
    }
    for (auto& bucket : fullBuckets)
        splitIntoRuns(bucket, groups);
    return groups;
}

Clipping* preferredDuplicate(const QList<Clipping*>& group, const ClippingFilter& including) {
    QList<Clipping*> candidates;
    candidates.reserve(group.size());
    for (Clipping* clipping : group) {
        // An empty filter must be tested first, as calling an empty std::function throws.
        if (!including || including(*clipping))
            candidates.append(clipping);
    }
    // Narrowing happens when at least one member qualifies, so it can't empty the list.
    // Screenshots come first: one without a source still beats another image that names its
    // source.
    if (std::any_of(candidates.cbegin(), candidates.cend(), [](Clipping* c) { return isScreenshot(*c); }))
        candidates.removeIf([](Clipping* c) { return !isScreenshot(*c); });
    if (std::any_of(candidates.cbegin(), candidates.cend(), [](Clipping* c) { return namesSource(*c); }))
        candidates.removeIf([](Clipping* c) { return !namesSource(*c); });
    if (candidates.isEmpty())
        return nullptr;
    if (candidates.size() == 1)
        return candidates.front();
    std::vector<Dated> ordered;
    ordered.reserve(size_t(candidates.size()));
    for (Clipping* clipping : std::as_const(candidates))
        ordered.push_back(dated(clipping));
    // At least two candidates remain here, so the result can be dereferenced. Undated members lose
    // to dated ones.
    return std::min_element(ordered.begin(), ordered.end(), olderFirst)->clipping;
}

QList<Clipping*> collapseDuplicates(const QList<Clipping*>& clippings, const ClippingFilter& including,
                                    qsizetype walkLength) {
    const qsizetype walked = walkLength < 0 ? clippings.size() : std::min(walkLength, clippings.size());

    // Each member of a group of two or more maps to the group's first member, its
    // representative; each representative maps to the group's preferred duplicate
    // (null when no member passes the filter). Singletons need no entry.
    std::unordered_map<ObjectID, ObjectID> representativeOf;
    std::unordered_map<ObjectID, Clipping*> preferredOf;
    for (const auto& group : groupDuplicates(clippings)) {
        if (group.size() < 2)
            continue;
        // The representative is just the group's key and may itself fail the filter.
        const ObjectID representative = group.front()->objectID();
        for (Clipping* member : group)
            representativeOf.emplace(member->objectID(), representative);
        preferredOf.emplace(representative, preferredDuplicate(group, including));
    }

    QList<Clipping*> result;
    result.reserve(walked);
    std::unordered_set<ObjectID> emitted;
    // The preferred duplicate may lie beyond the walked part: with a walk of 1 over two
    // duplicates, the second is shown if it is preferred.
    for (qsizetype i = 0; i < walked; ++i) {
        Clipping* clipping = clippings[i];
        if (including && !including(*clipping))
            continue;
        const auto found = representativeOf.find(clipping->objectID());
        if (found == representativeOf.end()) {
            result.append(clipping);
            continue;
        }
        // The filter is applied before this insertion, so a rejected member doesn't use up its
        // group's single place.
        if (!emitted.insert(found->second).second)
            continue;
        const auto preferred = preferredOf.find(found->second);
        result.append(preferred != preferredOf.end() && preferred->second ? preferred->second : clipping);
    }
    return result;
}

} // namespace brovik
