#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace brovik {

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

    // The file system itself.
    static std::shared_ptr<SyncStoreFiles> system();
};

} // namespace brovik
