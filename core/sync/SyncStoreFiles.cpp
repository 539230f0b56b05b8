/*
 * Carries out the startup file operations on the real file system by forwarding to the file, store
 * and archive helpers. The implementing class is local to this file and has no fields, so system()
 * can give the same instance to every caller. Failures of the forwarded calls pass through
 * unchanged, while makeFolder translates its own into a PosixError.
 */
#include "core/sync/SyncStoreFiles.h"

#include "core/model/HistoryArchive.h"
#include "core/model/PersistenceController.h"
#include "core/support/AtomicFile.h"
#include "core/support/Error.h"
#include "core/support/FileContents.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace brovik {

namespace {

class SystemStoreFiles final : public SyncStoreFiles {
public:
    bool exists(const QString& path) override {
        struct stat info {};
        // stat follows symbolic links, so a link whose target is gone counts as absent.
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            return true;
        // ENOTDIR means that a parent in the path is not a folder, so nothing can exist below it.
        // Other errors, such as EACCES, leave the question open and count as present.
        return errno != ENOENT && errno != ENOTDIR;
    }

    void makeFolder(const QString& path) override {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                            error);
        // The error code decides, not the return value, which is also false when the folder
        // already existed. It is read from the object because errno itself need not hold it.
        if (error)
            throw PosixError::fromErrno(error.value());
    }

    void writeAtomically(const QString& path, const QByteArray& contents) override {
        writeFileAtomically(path, contents);
    }

    std::unique_ptr<PersistenceController> openLiveStore(const QString& path) override {
        PersistenceController::Options options;
        options.storeAt = path;
        // This option is what sets the live store apart from one opened by openHistoryStore; the
        // others keep their defaults.
        options.syncEngine = true;
        return std::make_unique<PersistenceController>(options);
    }

    QByteArray readFile(const QString& path, qint64 maximumSize) override {
        return readFileContents(path, maximumSize);
    }

    std::unique_ptr<PersistenceController> openHistoryStore(const QString& path) override {
        PersistenceController::Options options;
        options.storeAt = path;
        return std::make_unique<PersistenceController>(options);
    }

    void exportArchive(ManagedObjectContext& context, const QString& folder) override {
        HistoryArchive::export_(context, folder, HistoryArchive::defaultBatchSize);
    }

    std::unique_ptr<PersistenceController> openArchive(const QString& folder) override {
        return HistoryArchive::openStore(folder + QLatin1Char('/') + HistoryArchive::storeName);
    }

    void importArchive(const QString& folder, ManagedObjectContext& context) override {
        HistoryArchive::import(folder, context, HistoryArchive::defaultBatchSize);
    }
};

} // namespace

std::shared_ptr<SyncStoreFiles> SyncStoreFiles::system() {
    // Built on the first call, which C++ makes thread-safe for a local static. Callers share
    // ownership of it.
    static const auto files = std::make_shared<SystemStoreFiles>();
    return files;
}

} // namespace brovik
