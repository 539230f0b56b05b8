#include "core/model/ClippingListing.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ClipType.h"
#include "core/model/DuplicateCandidates.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QVariantList>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <tuple>

#include <unordered_map>
#include <unordered_set>

namespace brovik {

namespace {

const QString& transcriptTitle = Clipping::dictationTitle;

// Columns of the light read, in this order.
enum Column {
    createdAtColumn,
    typeRawColumn,
    checksumColumn,
    titleColumn,
    appNameColumn,
    bundleIDColumn,
    previewColumn
};

// One listed row while a listing is built. Listings read rows by the hundred
// thousand, so a row is kept small: the key alone stands for its object ID.
struct Row {
    qint64 key;       // the primary key
    qint64 createdAt; // milliseconds since 1970 UTC, when `dated`
    // duplicateHash; 0 for a row that cannot have duplicates.
    quint32 hash;
    qint16 type;
    bool dated : 1;
    bool passes : 1;
    bool transcript : 1;
    // May have duplicates: its hash is shared by another row that could be in
    // one group with it.
    bool ambiguous : 1;
};
static_assert(sizeof(Row) == 24);

// The rows of a light read, in blocks of a fixed size below the allocator's
// threshold for mapping memory of its own. Grown as one buffer by doubling, the
// rows left about twice their size free at once when a listing ended: more than
// the allocator keeps, so it went back to the system and the next listing took
// it again, a page fault for every page.
class Rows {
public:
    static constexpr size_t blockSize = 4096;

    Row& append() {
        if (size_ % blockSize == 0)
            blocks_.push_back(std::unique_ptr<Row[]>(new Row[blockSize]));
        return blocks_.back()[size_++ % blockSize];
    }
    size_t size() const { return size_; }
    Row& operator[](size_t index) { return blocks_[index / blockSize][index % blockSize]; }
    const Row& operator[](size_t index) const { return blocks_[index / blockSize][index % blockSize]; }
    template <typename F> void forEach(F&& visit) const {
        for (size_t start = 0; start < size_; start += blockSize) {
            const Row* block = blocks_[start / blockSize].get();
            const size_t count = std::min(blockSize, size_ - start);
            for (size_t i = 0; i < count; ++i)
                visit(block[i]);
        }
    }

private:
    std::vector<std::unique_ptr<Row[]>> blocks_;
    size_t size_ = 0;
};

const QList<SortDescriptor>& listingOrder() {
    static const QList<SortDescriptor> order{{Clipping::Attribute::createdAt, false},
                                             {Clipping::Attribute::id, true}};
    return order;
}

// The rows of a light read: newest first (equal dates by id) when `ordered`,
// else in the table's order.
FetchRequest rowRequest(const Predicate& predicate, const ClippingTraitsFilter& including, bool ordered) {
    FetchRequest request(Clipping::entityName);
    request.predicate = predicate;
    if (ordered)
        request.sortDescriptors = listingOrder();
    request.propertiesToFetch = {Clipping::Attribute::createdAt, Clipping::Attribute::typeRaw,
                                 Clipping::Attribute::checksum, Clipping::Attribute::title};
    if (including) {
        request.propertiesToFetch << Clipping::Attribute::sourceAppName
                                  << Clipping::Attribute::sourceBundleID;
        if (including.needsPreview)
            request.propertiesToFetch << Clipping::Attribute::preview;
    }
    return request;
}

// A hash of checksum and kind for a row that could have a duplicate (a date, a
// checksum and a kind that is not a file's); 0 for any other row. Rows with
// equal hashes are only candidates: their clippings are compared exactly.
quint32 duplicateHash(QByteArrayView checksum, bool dated, qint16 type) {
    if (!dated || type == rawValue(ClipType::file) || checksum.isEmpty())
        return 0;
    // Folded eight bytes at a time: a checksum is a digest, its bytes already mixed.
    quint64 hash = (quint64(quint16(type)) << 32) ^ quint64(checksum.size());
    const char* bytes = checksum.data();
    qsizetype left = checksum.size();
    for (; left >= 8; bytes += 8, left -= 8) {
        quint64 word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
        hash ^= hash >> 29;
    }
    for (; left > 0; ++bytes, --left)
        hash = (hash ^ quint8(*bytes)) * 0x100000001B3ULL;
    hash ^= hash >> 32;
    return std::max<quint32>(1, quint32(hash));
}

// Marks the rows that may have duplicates: those whose hash another row shares
// (for kinds other than images, another row captured at most 30 seconds apart;
// captures further apart never join one group). Nearly every hash occurs once,
// so a bitmap small enough to stay in the processor's cache sorts those out
// first; only the rows whose bit was taken twice are compared.
void markAmbiguous(Rows& rows) {
    const size_t bits = std::bit_ceil(std::max<size_t>(4096, rows.size() * 16));
    std::vector<quint64> seen(bits / 64);
    std::vector<quint64> again(bits / 64);
    const auto bitOf = [bits](quint32 hash) {
        return std::pair((hash & (bits - 1)) / 64, quint64(1) << (hash % 64));
    };
    rows.forEach([&](const Row& row) {
        if (!row.hash)
            return;
        const auto [word, mask] = bitOf(row.hash);
        if (seen[word] & mask)
            again[word] |= mask;
        seen[word] |= mask;
    });
    struct Candidate {
        quint32 hash;
        qint64 createdAt;
        size_t index;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const auto [word, mask] = bitOf(row.hash);
        if (row.hash && (again[word] & mask))
            candidates.push_back({row.hash, row.createdAt, i});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.hash, a.createdAt) < std::tie(b.hash, b.createdAt);
    });
    for (size_t first = 0; first < candidates.size();) {
        size_t last = first + 1;
        while (last < candidates.size() && candidates[last].hash == candidates[first].hash)
            ++last;
        for (size_t i = first; last - first > 1 && i < last; ++i) {
            Row& row = rows[candidates[i].index];
            const qint64 at = candidates[i].createdAt;
            row.ambiguous = row.type == rawValue(ClipType::image) ||
                            (i > first && at - candidates[i - 1].createdAt <= duplicateRunWindowMs) ||
                            (i + 1 < last && candidates[i + 1].createdAt - at <= duplicateRunWindowMs);
        }
        first = last;
    }
}

// Reads the rows a request lists, with their ambiguity marked.
Rows readRows(ManagedObjectContext& context, const FetchRequest& request,
              const ClippingTraitsFilter& including, ObjectID& sample) {
    static const QByteArray transcriptTitleUtf8 = transcriptTitle.toUtf8();
    Rows rows;
    context.fetchRows(request, [&](const ManagedObjectContext::FetchedRow& fetched) {
        if (sample.isNull())
            sample = fetched.objectID();
        Row& row = rows.append();
        row.key = fetched.objectID().primaryKey();
        // NULL reads as 0; only then is it told apart from a stored 0.
        row.createdAt = fetched.int64(createdAtColumn);
        row.dated = row.createdAt != 0 || !fetched.isNull(createdAtColumn);
        row.type = qint16(fetched.int64(typeRawColumn));
        row.hash = duplicateHash(fetched.storedBytes(checksumColumn), row.dated, row.type);
        row.transcript = !fetched.isNull(titleColumn) && fetched.utf8(titleColumn) == transcriptTitleUtf8;
        row.ambiguous = false;
        row.passes = true;
        if (including) {
            ClippingTraits traits;
            traits.typeRaw = row.type;
            traits.title = fetched.text(titleColumn);
            traits.sourceAppName = fetched.text(appNameColumn);
            traits.sourceBundleID = fetched.text(bundleIDColumn);
            if (including.needsPreview)
                traits.preview = fetched.text(previewColumn);
            row.passes = including.test(traits);
        }
    });
    markAmbiguous(rows);
    return rows;
}

// The exact duplicate groups among some listed clippings, with the store's own
// rules: each member of a group of two or more maps to the group's first member,
// its representative; each representative to the member to show (null when no
// member passes the filter).
struct Duplicates {
    std::unordered_map<ObjectID, ObjectID> representativeOf;
    std::unordered_map<ObjectID, Clipping*> preferredOf;
};

// Loads the clippings that may have duplicates, with what the duplicate test
// reads: one query for all of them, and the rich text only of the kinds whose
// rich text counts (an image's picture is never read).
Duplicates duplicatesAmong(ManagedObjectContext& context, const QList<ObjectID>& candidates,
                           const QList<ObjectID>& withFormatting, const ClippingTraitsFilter& including) {
    Duplicates duplicates;
    if (candidates.isEmpty())
        return duplicates;
    FetchRequest request = ClippingStore::clippingFetchRequest();
    request.predicate = Predicate::selfIn(candidates);
    request.propertiesToFetch << Clipping::Attribute::textContent << Clipping::Attribute::urlString;
    QList<Clipping*> clippings;
    for (ManagedObject* object : context.fetch(request)) {
        if (auto* clipping = Clipping::cast(object))
            clippings.append(clipping);
    }
    if (!withFormatting.isEmpty()) {
        FetchRequest formatting(Clipping::entityName);
        formatting.predicate = Predicate::selfIn(withFormatting);
        formatting.propertiesToFetch = {Clipping::Attribute::binaryContent};
        context.fetch(formatting); // joins the objects loaded above
    }
    const ClippingFilter filter = including.forClippings();
    for (const auto& group : groupDuplicates(clippings)) {
        if (group.size() < 2)
            continue;
        const ObjectID representative = group.front()->objectID();
        for (const Clipping* member : group)
            duplicates.representativeOf.emplace(member->objectID(), representative);
        duplicates.preferredOf.emplace(representative, preferredDuplicate(group, filter));
    }
    return duplicates;
}

bool formattingCounts(qint16 type) {
    return !clipTypeFromRaw(type) || type == rawValue(ClipType::text);
}

// The duplicate groups of the rows marked ambiguous.
Duplicates duplicatesOf(ManagedObjectContext& context, const Rows& rows, const ObjectID& sample,
                        const ClippingTraitsFilter& including) {
    QList<ObjectID> candidates;
    QList<ObjectID> withFormatting;
    rows.forEach([&](const Row& row) {
        if (!row.ambiguous)
            return;
        const ObjectID id = ObjectID::permanent(sample.storeIdentifier(), sample.entity(), row.key);
        candidates.append(id);
        if (formattingCounts(row.type))
            withFormatting.append(id);
    });
    return duplicatesAmong(context, candidates, withFormatting, including);
}

// Each group listed once, at its first passing member, shown by its preferred
// duplicate; with `transcriptsBelow`, each run of transcripts placed below the
// next older entry.
ClippingListing collapse(const Rows& rows, const std::vector<quint32>* order, const ObjectID& sample,
                         const Duplicates& duplicates, bool transcriptsBelow) {
    ClippingListing listing;
    listing.reserve(rows.size());
    ClippingListing waiting;
    std::unordered_set<ObjectID> emitted;
    const QUuid& store = sample.storeIdentifier();
    const EntityDescription* entity = sample.entity();
    auto place = [&](ClippingListingEntry entry, bool transcript) {
        if (transcript && transcriptsBelow) {
            waiting.push_back(std::move(entry));
            return;
        }
        listing.push_back(std::move(entry));
        listing.insert(listing.end(), waiting.begin(), waiting.end());
        waiting.clear();
    };
    const auto visit = [&](const Row& row) {
        if (!row.passes)
            return;
        const ObjectID id = ObjectID::permanent(store, entity, row.key);
        if (row.ambiguous) {
            const auto found = duplicates.representativeOf.find(id);
            if (found != duplicates.representativeOf.end()) {
                if (!emitted.insert(found->second).second)
                    return;
                const auto preferred = duplicates.preferredOf.find(found->second);
                if (preferred != duplicates.preferredOf.end() && preferred->second) {
                    const Clipping* shown = preferred->second;
                    const auto createdAt = shown->createdAt();
                    const auto title = shown->title();
                    place({shown->objectID(),
                           createdAt ? std::optional<qint64>(createdAt->toMSecsSinceEpoch()) : std::nullopt},
                          title && *title == transcriptTitle);
                    return;
                }
            }
        }
        place({id, row.dated ? std::optional<qint64>(row.createdAt) : std::nullopt}, row.transcript);
    };
    if (order) {
        for (const quint32 index : *order)
            visit(rows[index]);
    } else {
        rows.forEach(visit);
    }
    listing.insert(listing.end(), waiting.begin(), waiting.end());
    return listing;
}

// The rows in the listing's order: newest first, undated last, equal dates by
// id (as SQLite orders the stored 16 bytes). The ids are read only for rows
// that share their date with another.
std::vector<quint32> listingOrderOf(ManagedObjectContext& context, const Rows& rows, const ObjectID& sample) {
    std::vector<quint32> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    const auto byDate = [&](quint32 a, quint32 b) {
        const Row& x = rows[a];
        const Row& y = rows[b];
        if (x.dated != y.dated)
            return x.dated;
        return x.dated && x.createdAt > y.createdAt;
    };
    std::sort(order.begin(), order.end(), byDate);
    const auto sameDate = [&](quint32 a, quint32 b) { return !byDate(a, b) && !byDate(b, a); };
    QList<ObjectID> tied;
    for (size_t i = 0; i < order.size(); ++i) {
        if ((i > 0 && sameDate(order[i - 1], order[i])) ||
            (i + 1 < order.size() && sameDate(order[i], order[i + 1])))
            tied.append(ObjectID::permanent(sample.storeIdentifier(), sample.entity(), rows[order[i]].key));
    }
    if (tied.isEmpty())
        return order;
    std::unordered_map<qint64, QByteArray> ids;
    FetchRequest request(Clipping::entityName);
    request.predicate = Predicate::selfIn(tied);
    request.propertiesToFetch = {Clipping::Attribute::id};
    context.fetchRows(request, [&](const ManagedObjectContext::FetchedRow& row) {
        ids.emplace(row.objectID().primaryKey(),
                    row.isNull(0) ? QByteArray() : row.storedBytes(0).toByteArray());
    });
    const auto idOf = [&](quint32 index) -> const QByteArray* {
        const auto found = ids.find(rows[index].key);
        return found == ids.end() || found->second.isNull() ? nullptr : &found->second;
    };
    for (size_t first = 0; first < order.size();) {
        size_t last = first + 1;
        while (last < order.size() && sameDate(order[first], order[last]))
            ++last;
        if (last - first > 1) {
            // NULL first, then bytes compared as memcmp does, shorter first.
            std::stable_sort(
                order.begin() + qsizetype(first), order.begin() + qsizetype(last), [&](quint32 a, quint32 b) {
                    const QByteArray* x = idOf(a);
                    const QByteArray* y = idOf(b);
                    if (!x || !y)
                        return !x && y;
                    return std::lexicographical_compare(x->begin(), x->end(), y->begin(), y->end(),
                                                        [](char c, char d) { return uchar(c) < uchar(d); });
                });
        }
        first = last;
    }
    return order;
}

// The whole listing of the rows matching a predicate. A search's matches are
// read in the table's order and put in the listing's order here: SQLite sorts
// each whole row it reads, a search of a common word hundreds of thousands.
ClippingListing lightListing(ClippingStore& store, const Predicate& predicate,
                             const ClippingTraitsFilter& including, bool transcriptsBelow, bool sortHere) {
    ManagedObjectContext& context = *store.context();
    try {
        ObjectID sample;
        const Rows rows = readRows(context, rowRequest(predicate, including, !sortHere), including, sample);
        std::vector<quint32> order;
        if (sortHere)
            order = listingOrderOf(context, rows, sample);
        return collapse(rows, sortHere ? &order : nullptr, sample,
                        duplicatesOf(context, rows, sample, including), transcriptsBelow);
    } catch (const std::exception&) {
        return {}; // a failed listing reads as an empty one
    }
}

} // namespace

ClippingTraits ClippingTraits::of(const Clipping& clipping, bool withPreview) {
    ClippingTraits traits;
    traits.typeRaw = clipping.typeRaw();
    traits.title = clipping.title();
    traits.sourceAppName = clipping.sourceAppName();
    traits.sourceBundleID = clipping.sourceBundleID();
    if (withPreview)
        traits.preview = clipping.preview();
    return traits;
}

ClippingFilter ClippingTraitsFilter::forClippings() const {
    if (!test)
        return {};
    return [test = test, withPreview = needsPreview](const Clipping& clipping) {
        return test(ClippingTraits::of(clipping, withPreview));
    };
}

namespace ClippingListings {

ClippingListing of(const QList<Clipping*>& clippings) {
    ClippingListing listing;
    listing.reserve(size_t(clippings.size()));
    for (const Clipping* clipping : clippings) {
        const auto createdAt = clipping->createdAt();
        listing.push_back({clipping->objectID(),
                           createdAt ? std::optional<qint64>(createdAt->toMSecsSinceEpoch()) : std::nullopt});
    }
    return listing;
}

ClippingListing history(ClippingStore& store, const ClippingTraitsFilter& including) {
    return lightListing(store, Key(Clipping::Attribute::pinboard).isNil(), including, true, false);
}

ClippingListing search(ClippingStore& store, const QString& text, const ClippingTraitsFilter& including) {
    if (text.isEmpty())
        return {};
    return lightListing(store, store.searchPredicate(text), including, false, true);
}

// Most searches that match many clippings match enough of the newest few. The
// newest clippings are walked in the listing's order (the listing index gives
// it), each one's values tested as its row is read, until enough matches are
// found or the window of the newest history clippings is walked; only when the
// window holds too few matches (a rare word, a narrow filter) is the whole
// search read, which the full-text index then makes quick. A short walk of the
// newest clippings comes first: when its share of matches says the window
// would not hold enough either, the whole search is read at once instead of
// walking the window for nothing. The duplicates of a match may be older than
// the window: they are found by checksum and judged the same way, so collapsing
// the window's matches gives exactly the start of the whole listing.
ClippingListing searchStart(ClippingStore& store, const QString& text, const ClippingTraitsFilter& including,
                            qsizetype count, qsizetype window) {
    if (text.isEmpty() || count <= 0)
        return {};
    const auto whole = [&] {
        ClippingListing listing = search(store, text, including);
        listing.resize(std::min(listing.size(), size_t(count)));
        return listing;
    };
    ManagedObjectContext& context = *store.context();
    const Predicate matches = store.searchPredicate(text);
    try {
        // The date of the oldest of the newest `size` history clippings, none
        // when the history holds fewer.
        const auto edgeOf = [&](qsizetype size) {
            FetchRequest edge(Clipping::entityName);
            edge.predicate = Key(Clipping::Attribute::pinboard).isNil();
            edge.sortDescriptors = listingOrder();
            edge.propertiesToFetch = {Clipping::Attribute::createdAt};
            edge.fetchOffset = std::max<qsizetype>(size, 1) - 1;
            edge.fetchLimit = 1;
            std::optional<qint64> oldest;
            context.fetchRows(
                edge, [&](const ManagedObjectContext::FetchedRow& row) { oldest = row.dateMSecs(0); });
            return oldest;
        };
        const QList<Pinboard*> groups = store.pinboards();
        // The newest `limit` matches dated `oldest` or later, in the history and in
        // the clip groups. Each group is read on its own, so that each read walks
        // its own part of the listing index: read together, the groups' clippings
        // would be found by date, every row of the window read to learn its group.
        const auto newestMatches = [&](qint64 oldest, qsizetype limit) {
            const Predicate inWindow = matches && Key(Clipping::Attribute::createdAt) >=
                                                      QDateTime::fromMSecsSinceEpoch(oldest, Qt::UTC);
            QList<Clipping*> found;
            const auto read = [&](const Predicate& where) {
                // The card's fields, never the text: a match is confirmed in the
                // store (a long text by its head), and only clippings whose
                // duplicates must be told apart read theirs.
                FetchRequest newest = ClippingStore::clippingFetchRequest();
                newest.predicate = where;
                newest.sortDescriptors = listingOrder();
                newest.propertiesToFetch << Clipping::Attribute::urlString;
                newest.fetchLimit = limit;
                newest.usesSearchIndexes = false;
                for (ManagedObject* object : context.fetch(newest)) {
                    if (auto* clipping = Clipping::cast(object))
                        found.append(clipping);
                }
            };
            read(inWindow && Key(Clipping::Attribute::pinboard).isNil());
            for (const Pinboard* group : groups)
                read(inWindow && Key(Clipping::Attribute::pinboard) == group);
            std::sort(found.begin(), found.end(), [](const Clipping* a, const Clipping* b) {
                const auto x = a->createdAt();
                const auto y = b->createdAt();
                if (*x != *y)
                    return *x > *y;
                const QByteArray p = a->id() ? a->id()->toRfc4122() : QByteArray();
                const QByteArray q = b->id() ? b->id()->toRfc4122() : QByteArray();
                return std::lexicographical_compare(p.begin(), p.end(), q.begin(), q.end(),
                                                    [](char c, char d) { return uchar(c) < uchar(d); });
            });
            if (found.size() > limit)
                found.resize(limit);
            return found;
        };

        // A few more matches than cards, for duplicates that collapse into one.
        qsizetype wanted = count + std::max<qsizetype>(16, count / 4);
        const qsizetype probe = std::max<qsizetype>(1, window / 8);
        const std::optional<qint64> probeEdge = edgeOf(probe);
        if (!probeEdge)
            return whole(); // a small history, or undated clippings: reading everything is as quick
        QList<Clipping*> found = newestMatches(*probeEdge, wanted);
        std::optional<qint64> edge = probeEdge;
        if (found.size() < wanted && probe < window) {
            if (found.size() * (window / probe) < wanted)
                return whole();
            edge = edgeOf(window);
            if (!edge)
                return whole();
            found = newestMatches(*edge, wanted);
        }
        for (;;) {
            const qsizetype walked = found.size();
            std::unordered_set<ObjectID> listed;
            for (const Clipping* clipping : std::as_const(found))
                listed.insert(clipping->objectID());
            QList<Clipping*> input = found;
            if (const auto candidates = duplicateCandidates(found)) {
                FetchRequest older = ClippingStore::clippingFetchRequest();
                older.sortDescriptors = listingOrder();
                older.propertiesToFetch << Clipping::Attribute::urlString;
                // Those that match, tested in the store as the window's were.
                older.predicate = *candidates && matches;
                older.usesSearchIndexes = false;
                for (ManagedObject* object : context.fetch(older)) {
                    auto* clipping = Clipping::cast(object);
                    if (clipping && !listed.count(clipping->objectID()))
                        input.append(clipping);
                }
            }
            const QList<Clipping*> collapsed = collapseDuplicates(input, including.forClippings(), walked);
            if (collapsed.size() >= count)
                return of(collapsed.mid(0, count));
            // Too many matches collapsed or were filtered out: walk further into the
            // window while it holds more, else read the whole search.
            if (walked < wanted || wanted >= window)
                return whole();
            if (edge == probeEdge && probe < window) {
                edge = edgeOf(window);
                if (!edge)
                    return whole();
            }
            wanted *= 4;
            found = newestMatches(*edge, wanted);
        }
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace ClippingListings

} // namespace brovik
