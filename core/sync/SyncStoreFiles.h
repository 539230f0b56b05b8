#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace brovik {

class ManagedObjectContext;
class PersistenceController;

// The file operations that open and set up the store folder at launch. The
// real ones work on the file system; tests put a layer in between that fails
// any one of them, to show that a launch stopped there is resumed or reported
// by the next one and loses nothing.
class SyncStoreFiles {
public:
    virtual ~SyncStoreFiles() = default;

    // Whether something is at the path. Only a missing entry counts as absent:
    // when the path cannot be examined (no permission on a folder above it) the
    // answer is true, so nothing is ever set up over a file that may be there.
    virtual bool exists(const QString& path) = 0;
    // Creates the folder with any missing parents; an existing folder is fine.
    // Throws the POSIX error of the step that failed.
    virtual void makeFolder(const QString& path) = 0;
    // Replaces the file's contents atomically (see writeFileAtomically).
    virtual void writeAtomically(const QString& path, const QByteArray& contents) = 0;
    // Opens, creating it when missing, the live store at the path: not in
    // memory, default pragmas, the sync engine on, binary data beside the store.
    // Throws the store's loading error.
    virtual std::unique_ptr<PersistenceController> openLiveStore(const QString& path) = 0;

    // Reads a whole regular file of at most `maximumSize` bytes (see
    // readFileContents); throws the read error.
    virtual QByteArray readFile(const QString& path, qint64 maximumSize) = 0;
    // Opens, creating it when missing, a history store without sync (the older
    // store): not in memory, default pragmas. Throws the store's loading error.
    virtual std::unique_ptr<PersistenceController> openHistoryStore(const QString& path) = 0;
    // Copies the whole history that `context` sees into an archive folder
    // (created when missing), 100 clippings per batch. Throws the archive's errors.
    virtual void exportArchive(ManagedObjectContext& context, const QString& folder) = 0;
    // Opens the archive store of an archive folder. Throws when it is no archive
    // store or cannot be loaded.
    virtual std::unique_ptr<PersistenceController> openArchive(const QString& folder) = 0;
    // Copies an archive folder's history into the store of `context`, 100
    // clippings per batch, skipping what the store already holds.
    virtual void importArchive(const QString& folder, ManagedObjectContext& context) = 0;

    // The file system itself.
    static std::shared_ptr<SyncStoreFiles> system();
};

} // namespace brovik
