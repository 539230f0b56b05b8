#pragma once

#include "core/model/CaptureRequest.h"
#include "core/model/ClipContent.h"
#include "core/model/DuplicateCollapsing.h"
#include "core/objectstore/FetchRequest.h"
#include "core/objectstore/ObjectID.h"
#include "core/support/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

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
    // The condition a clipping meets when it matches the (non-empty) search text.
    Predicate searchPredicate(const QString& text) const;
    // Every image clipping, newest first, not collapsed; none when the fetch
    // failed (unlike the listings above, which read a failure as an empty list, so
    // that a caller pruning by this list never mistakes a failure for "no images").
    std::optional<QList<Clipping*>> imageClippings() const;
    // The same list as imageClippings(), each clipping by its object ID and
    // checksum. While the context has no unsaved changes it is read from the saved
    // rows without making an object per clipping (and without refreshing the
    // objects already made); otherwise from imageClippings().
    struct ImageChecksum {
        ObjectID objectID;
        std::optional<QString> checksum;
        bool operator==(const ImageChecksum&) const = default;
    };
    std::optional<std::vector<ImageChecksum>> imageChecksums() const;
    // Every clip group by display order.
    QList<Pinboard*> pinboards() const;
    // The distinct source-app pairs of all clippings, in no particular order.
    QList<SourceApp> sourceApps() const;

    // Moves each run of clippings titled exactly "Tindrell" (dictation transcripts)
    // directly below the next clipping in the list that is not one; a run at the
    // end stays there.
    static QList<Clipping*> reorderTranscripts(const QList<Clipping*>& clippings);

    // MARK: Capture (ClippingStoreCapture.cpp)

    // What the insert-or-refresh rule did: the inserted or refreshed clipping
    // (null only when nothing could be made) and whether its save succeeded.
    struct CaptureOutcome {
        Clipping* clipping = nullptr;
        bool saved = false;
    };

    // Whether a dictation transcript (titled "Tindrell") that refreshes a clipping
    // keeps that clipping's date.
    enum class DateRule { dictationKeepsDate, alwaysRedate };

    // The one way new content enters the plain history. Content equal (by
    // checksum) to a history clipping, or equivalent to the newest history
    // clipping (texts up to line endings, images by pixels), refreshes that
    // clipping's duplicate group: re-dated (except for a dictation transcript
    // under dictationKeepsDate), a missing title filled in, the source completed,
    // rich text and thumbnail replaced when given. Anything else is inserted.
    // Clip-group members are never matched. Saves through save().
    CaptureOutcome insertOrRefresh(const CaptureRequest& request,
                                   DateRule dateRule = DateRule::dictationKeepsDate);
    // insertOrRefresh, answering only the clipping (saved or not).
    Clipping* capture(const CaptureRequest& request);
    // insertOrRefresh, answering only whether the save succeeded.
    bool captureChecked(const CaptureRequest& request);
    // insertOrRefresh, answering the clipping only when it was saved.
    Clipping* captureSaved(const CaptureRequest& request);
    // insertOrRefresh in a sibling context of this store's context, saved there
    // and merged back; answers the clipping as an object of this store's context,
    // or null when the save committed but the clipping was removed (by a purge,
    // say) before it could be looked up: the capture was saved all the same.
    // Throws Error: 134070 when the context's coordinator has no store, the failed
    // save's error (134030 when the duplicate lookup failed) after rolling the
    // sibling context back, or another lookup error of the saved object.
    Clipping* captureSavedSeparately(const CaptureRequest& request);
    // captureSavedSeparately for any thread: the returned function runs
    // insertOrRefresh in a new background context over this store's coordinator
    // and saves it there, on the calling thread, without touching this store or
    // its context (it keeps what it needs, so it may outlive the store). This
    // store's context takes the save up through its automatic merging, on its own
    // queue. Answers the saved clipping's ID; throws as captureSavedSeparately does.
    using BackgroundCapture = std::function<ObjectID(const CaptureRequest& request)>;
    BackgroundCapture backgroundCapture() const;
    // Sets the clipping's thumbnail and saves; false for a deleted clipping or one
    // of another context.
    bool attachThumbnail(const QByteArray& thumbnailData, Clipping* clipping);
    // Moves a clipping to the top of the history: a history clipping is re-dated
    // with its duplicates; for a clip-group member, which stays as it is, a history
    // copy of its content is refreshed or inserted at the date.
    bool touch(Clipping* clipping, const QDateTime& at);

    // MARK: History and clip-group commands (ClippingStoreCommands.cpp)
    // They work in this store's context, finish with save() and never throw.

    // A new clip group placed after every other one; returned whatever the save said.
    Pinboard* createPinboard(const QString& name, qint64 colorARGB);
    // Moves a clip group to an index of pinboards() and renumbers every group's
    // displayOrder 0...n-1. False for a group not listed or an index out of range;
    // true without saving for the group's current index.
    bool movePinboard(Pinboard* pinboard, qsizetype to);
    // Adds a copy of a clipping at the end of a clip group, unless the clipping is
    // already in it or a member has the same checksum (true, nothing changes).
    bool addCopy(Clipping* of, Pinboard* to);
    // Moves a clipping with its duplicates into a clip group (at its end, one order
    // for all) or back to the history (nullptr; orders kept). A group of another
    // context or a deleted one changes nothing.
    void assign(Clipping* clipping, Pinboard* to);
    // Deletes clippings with their duplicates. An empty list is true without saving;
    // a failed duplicate lookup deletes nothing and answers false.
    bool deleteClippings(const QList<Clipping*>& clippings);
    void deleteClipping(Clipping* clipping);
    // Deletes a clip group; its members return to the history.
    void deletePinboard(Pinboard* pinboard);
    // Deletes every clipping that is in no clip group.
    void clearHistory();
    // Refreshes every object of the context from the store; saves nothing.
    void refreshAll();
    // Sets (or, with none, clears) the title of a clipping and its duplicates, untrimmed.
    void rename(Clipping* clipping, const std::optional<QString>& title);
    // Replaces the content of a clipping and its duplicates and re-dates them.
    bool updateContent(const ClipContent& content, Clipping* of, const QDateTime& at);

    // MARK: Separate-context commands (ClippingStoreSeparately.cpp)
    // Each runs in a fresh sibling context of this store's context (same
    // coordinator and transaction author, conflicting saves fail), saves it and
    // merges the save into this store's context before returning. A save conflict
    // (133020, 134050) runs the command again from scratch, at most twice; any
    // other failure, or a third conflict, rolls back, is logged ("History command
    // failed: …" unless told otherwise) and thrown as Error. Objects passed in
    // must be saved (a temporary ID throws 134070); one deleted elsewhere throws
    // 133000.

    void touchSeparately(Clipping* clipping, const QDateTime& at, bool promoteWithinGroup = false);
    void assignSeparately(Clipping* clipping, Pinboard* to);
    void addCopySeparately(Clipping* of, Pinboard* to);
    void renameSeparately(Clipping* clipping, const std::optional<QString>& title);
    // The thumbnail of that clipping only, not of its duplicates.
    void attachThumbnailSeparately(const QByteArray& thumbnailData, Clipping* to);
    // The new group as an object of this store's context; with `assigning`, that
    // clipping and its duplicates move into it at order 0.
    Pinboard* createPinboardSeparately(const QString& name, qint64 colorARGB, Clipping* assigning = nullptr);
    // Sets whichever of name and colour is given.
    void updatePinboardSeparately(Pinboard* pinboard, const std::optional<QString>& name,
                                  std::optional<qint64> colorARGB);
    // An index out of range throws 134070.
    void movePinboardSeparately(Pinboard* pinboard, qsizetype to);
    void deletePinboardSeparately(Pinboard* pinboard);
    // Deletes every history clipping (created before `before`, when given) and
    // answers the number of history entries (duplicates collapsed) removed.
    qsizetype clearHistorySeparately(const std::optional<QDateTime>& before = std::nullopt);
    // Deletes the clippings with these IDs and their duplicates; clippings already
    // gone are skipped. Temporary IDs or IDs of another store throw 134070 before
    // anything runs. Logs "Clipping deletion failed: …".
    void deleteSeparately(const QList<ObjectID>& objectIDs);
    // Replaces the content of a clipping and its duplicates and re-dates them; this
    // store's context takes the change up through its automatic merging only.
    // Throws ClippingContentSaveError::removed when the clipping is gone. Logs
    // "Image edit save failed: …".
    void updateContentSeparately(const ClipContent& content, const ObjectID& objectID, const QDateTime& at);
    // Brings a (possibly edited) clipping back to the top of the history: with
    // edits its content (and its duplicates') is replaced first; a clipping deleted
    // meanwhile is captured anew. Logs "Pinned copy save failed: …".
    void copyToHistorySeparately(const ClipContent& content, const ObjectID& objectID, bool hasEdits,
                                 const std::optional<QString>& sourceAppName,
                                 const std::optional<QString>& sourceBundleID,
                                 const std::optional<QByteArray>& rtfData, const QDateTime& at);

    // The command runner behind the commands above: runs `body` on a temporary
    // store (saves deferred) over a fresh sibling context, saves that context,
    // merges the save into this store's context and answers the body's result,
    // with the retry and failure rules above.
    template <typename Body>
    auto performSeparately(Body&& body) -> decltype(body(std::declval<ClippingStore&>())) {
        using Result = decltype(body(std::declval<ClippingStore&>()));
        if constexpr (std::is_void_v<Result>) {
            runSeparately(RunnerOptions{}, [&](ClippingStore& temporary) { body(temporary); });
        } else {
            std::optional<Result> result;
            runSeparately(RunnerOptions{},
                          [&](ClippingStore& temporary) { result.emplace(body(temporary)); });
            return std::move(*result);
        }
    }

private:
    // Capture.
    Clipping* latestEquivalentUnpinned(const ClipContent& content, const QString& checksum) const;
    // The newest history image as the near-match test compares it, kept between
    // captures under its checksum (a changed or deleted newest image has another
    // one) and shared with the temporary stores of separate captures.
    struct NewestImage {
        std::mutex mutex;
        QString checksum;
        std::shared_ptr<const ClipContent::ImageLikeness> likeness;
    };

    // Commands.
    qint64 nextOrder(const Pinboard* pinboard) const;

    // Separate-context commands.
    struct RunnerOptions {
        // The temporary store defers its saves; the runner saves the context once.
        bool defersSave = true;
        // The sibling context's save is merged into this store's context at once.
        bool mergesSave = true;
        // The final-failure log line.
        const char* failureFormat = "History command failed: %s";
    };
    void runSeparately(const RunnerOptions& options, const std::function<void(ClippingStore&)>& body);
    void requireSavedObjectIDs(const QList<ObjectID>& objectIDs) const;
    std::shared_ptr<ManagedObjectContext> makeSiblingContext() const;
    static ManagedObject* resolveObject(ManagedObjectContext& context, const ObjectID& objectID,
                                        const QString& entityName);
    void promoteWithinGroup(Clipping* clipping) const;
    qsizetype clearHistoryStep(const std::optional<QDateTime>& before);

private:
    // Core.
    void noteObjectsChanged();

    // Listings.
    QList<Clipping*> fetchListing(const Predicate& predicate, const QList<SortDescriptor>& order,
                                  qsizetype fetchLimit = 0) const;
    QList<Clipping*> historyPrefix(const Predicate& predicate, bool searched, const ClippingFilter& including,
                                   qsizetype limit) const;

    std::shared_ptr<ManagedObjectContext> context_;
    std::shared_ptr<ImageTextIndex> imageTextIndex_;
    std::shared_ptr<NewestImage> newestImage_ = std::make_shared<NewestImage>();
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
