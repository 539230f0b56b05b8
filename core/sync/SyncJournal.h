#pragma once

#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>

namespace brovik {

class ManagedObjectContext;
class PersistentStoreCoordinator;

// The journal of local edits of a sync store. Inside every save of every context
// of its coordinator it inserts one "SyncEdit" row per changed clipping or clip
// group, so the edits and their rows commit in one transaction: a save that
// commits has journalled its changes, a save that fails leaves no rows. Saves
// whose transaction author is the sync engine's are not journalled.
//
// While nothing syncs the store (sync off), nothing folds the journal either,
// and a row per edit, each copying the edited values, would grow with every
// copy until sync is turned on. Then a save journals its edits as one row that
// stands for the whole history (record key `wholeHistoryRecordKey`, added only
// when the store holds none): its fold gives every clipping and clip group the
// document its current values make, and a tombstone to every document whose
// object is gone, which is what folding each of those edits would have left
// (fewer revisions, the same values). An object that never had a document and
// is gone again leaves nothing to send.
class SyncJournal {
public:
    // The record key of the row that stands for every edit of the history.
    static inline const QString wholeHistoryRecordKey = QStringLiteral("*");

    // Starts watching the saves of the coordinator's contexts.
    explicit SyncJournal(const std::shared_ptr<PersistentStoreCoordinator>& coordinator);
    // Stops watching.
    ~SyncJournal();
    SyncJournal(const SyncJournal&) = delete;
    SyncJournal& operator=(const SyncJournal&) = delete;

    // The will-save handler: journals the pending changes of a context of this
    // journal's coordinator. Never throws and never saves. An object whose edit
    // cannot be journalled (its committed id differs from its current one, say)
    // is logged and leaves an incomplete row behind, which makes the store refuse
    // the save; the next attempt drops that row and journals afresh.
    void journal(ManagedObjectContext& context) const;

    // Whether nothing folds the journal soon (the store is local-only, or its
    // sync is switched off): saves then journal the whole history instead of
    // each edit. Off at first; safe to set from any thread.
    void setSyncOff(bool off) { syncOff_.store(off); }
    bool isSyncOff() const { return syncOff_.load(); }

    // Restore bookkeeping for one object being copied from an archive into a
    // store: the identifier to store the copy under. An object whose record is a
    // tombstone, or deleted by a queued edit, gets a new identifier, remembered in
    // the sync state under "restore:<record key>" and reused while that copy
    // exists. Runs on the context's queue; changes only that context and does not
    // save. Throws the errors of its fetches and JSON decoding.
    static std::optional<QUuid> recordRestore(const std::optional<QUuid>& archivedIdentifier,
                                              const QString& entityName, ManagedObjectContext& context);

private:
    std::weak_ptr<PersistentStoreCoordinator> coordinator_;
    const PersistentStoreCoordinator* identity_ = nullptr;
    std::optional<int> observer_;
    std::atomic<bool> syncOff_{false};
};

} // namespace brovik
