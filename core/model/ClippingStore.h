#pragma once

#include "core/model/DuplicateCollapsing.h"
#include "core/objectstore/FetchRequest.h"
#include "core/support/Error.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace brovik {

class Clipping;
class ImageTextIndex;
class ManagedObjectContext;
class Pinboard;

// The one read and write interface of the history. A store works on one context
// and is used only on that context's queue: the application's store on the main
// (view) context, short-lived stores on a sibling or background context for the
// length of one operation.
//
// The class is split over several source files by concern: ClippingStore.cpp (the
// core below), ClippingStoreListings.cpp (listings and search), and the capture
// and command files. Plain commands and every read never throw; only the
// commands named ...Separately do.
class ClippingStore {
public:
    // MARK: Core (ClippingStore.cpp)

    // Keeps the context and the optional image-text index (none for short-lived
    // stores) and starts counting the context's changes.
    explicit ClippingStore(std::shared_ptr<ManagedObjectContext> context,
                           std::shared_ptr<ImageTextIndex> imageTextIndex = nullptr);
    ~ClippingStore();
    ClippingStore(const ClippingStore&) = delete;
    ClippingStore& operator=(const ClippingStore&) = delete;

    const std::shared_ptr<ManagedObjectContext>& context() const { return context_; }
    const std::shared_ptr<ImageTextIndex>& imageTextIndex() const { return imageTextIndex_; }

    // A counter that moves (by one per batch, wrapping) whenever objects of the
    // context change. Pending changes are processed first, so an unsaved edit
    // counts at once. Cheap enough for a cache key read on every view update.
    std::uint64_t contentRevision() const;

    // Saves the context: true on success or when there was nothing to save, and
    // at once (without saving) while defersSave is set. A failure is kept in
    // lastSaveError, logged ("History save failed: …" and "Save state: …" naming
    // required attributes left empty) and leaves the changes in the context.
    bool save();
    // The error of the most recent failed save; cleared by every save that runs.
    const std::optional<Error>& lastSaveError() const { return lastSaveError_; }
    // While set, save() does nothing and reports success: the owner saves the
    // context itself.
    bool defersSave() const { return defersSave_; }
    void setDefersSave(bool defers) { defersSave_ = defers; }

    // The one-line text of an error carried by the store's failure log lines:
    // "Domain:code", then up to five nested errors (detailed errors first, then the
    // underlying one) as " [summary]", nested no deeper than depth 2.
    static QString errorSummary(const Error& error, int depth = 0);

    // A fetch request for clippings that loads only the light listing properties
    // (never content, image or thumbnail bytes, which load when first read).
    // Callers add predicate, order and limit.
    static FetchRequest clippingFetchRequest();

    // The clippings shown as one card together with `clipping`: its duplicate
    // group among the clippings with an equal duplicate key. Empty for a deleted
    // clipping or one of another context; the clipping alone when it has no key.
    // Throws the fetch's Error.
    QList<Clipping*> duplicateGroup(Clipping* clipping) const;

    // Gives every clipping of one duplicate group the source-app fields of the
    // group's preferred duplicate (absent values included).
    void alignSourceApps(const QList<Clipping*>& group) const;

    // MARK: Listings and search (ClippingStoreListings.cpp)

    // A distinct pair of source-app fields.
    struct SourceApp {
        std::optional<QString> name;
        std::optional<QString> bundleID;
        bool operator==(const SourceApp&) const = default;
    };

    // The plain history (clippings in no clip group), newest first (equal dates by
    // id), duplicates collapsed, each run of dictation transcripts placed directly
    // below the next older clipping. Absent or empty search text means no search.
    // A positive `limit` returns the first `limit` entries of that same listing
    // without reading the whole history.
    QList<Clipping*> history(const std::optional<QString>& matching = std::nullopt,
                             const ClippingFilter& including = {}, qsizetype limit = 0) const;
    // The members of one clip group in their order (equal orders by id),
    // duplicates collapsed.
    QList<Clipping*> clippings(const Pinboard* pinboard,
                               const std::optional<QString>& matching = std::nullopt,
                               const ClippingFilter& including = {}) const;
    // The clippings of the history and of every clip group that match the search
    // text, newest first, duplicates collapsed. Empty text matches nothing.
    QList<Clipping*> searchAll(const QString& text, const ClippingFilter& including = {}) const;
    // Every image clipping, newest first, not collapsed.
    QList<Clipping*> imageClippings() const;
    // Every clip group by display order.
    QList<Pinboard*> pinboards() const;
    // The distinct source-app pairs of all clippings, in no particular order.
    QList<SourceApp> sourceApps() const;

    // Moves each run of clippings titled exactly "Tindrell" (dictation transcripts)
    // directly below the next clipping in the list that is not one; a run at the
    // end stays there.
    static QList<Clipping*> reorderTranscripts(const QList<Clipping*>& clippings);

    // MARK: Capture and commands (their own source files)

private:
    // Core.
    void noteObjectsChanged();

    // Listings.
    Predicate searchPredicate(const QString& text) const;
    QList<Clipping*> fetchListing(const Predicate& predicate, const QList<SortDescriptor>& order,
                                  qsizetype fetchLimit = 0) const;
    QList<Clipping*> historyPrefix(const Predicate& predicate, bool searched, const ClippingFilter& including,
                                   qsizetype limit) const;

    std::shared_ptr<ManagedObjectContext> context_;
    std::shared_ptr<ImageTextIndex> imageTextIndex_;
    QMetaObject::Connection changeObserver_;
    std::uint64_t revision_ = 0;
    std::optional<Error> lastSaveError_;
    bool defersSave_ = false;
};

// Whether a clipping came from a handheld device through the companion share
// extension.
namespace ClippingSource {
// The bundle identifier of the companion share extension.
extern const QString iOSShareBundleID;
// With a bundle identifier: whether it is the share extension's. Without one:
// whether the trimmed app name is "iPhone" or "iPad" or ends with " iPhone" or
// " iPad" (case-sensitive).
bool isIOSShare(const std::optional<QString>& appName, const std::optional<QString>& bundleID);
} // namespace ClippingSource

} // namespace brovik
