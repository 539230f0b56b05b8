// Export: the history of a store copied into a staging archive store inside the
// archive folder, then moved over the archive already there.
#include "core/model/HistoryArchive.h"
#include "core/model/HistoryArchiveFiles.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/Uuid.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace brovik::HistoryArchive {

namespace {

void createFolder(const QString& path) {
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                        failure);
    if (failure)
        throw fileError(failure.value(), CocoaError::fileWriteUnknown, path);
}

Tally tallyOf(const RunningTotals& totals) {
    return Tally{totals.created, totals.boards, totals.skipped};
}

// A lock on a staging folder, held while its export runs, so that another
// export into the same folder never takes it for a stale one.
class StagingLock {
public:
    explicit StagingLock(const QString& folder)
        : fd_(::open(QFile::encodeName(folder).constData(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~StagingLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Removes the staging folders that exports which never finished (killed, or
// stopped by a failed replacement) left in the archive folder: folders named
// ".Brovik-export-" and an upper-case UUID that no running export holds.
// Nothing else in the folder is touched.
void removeStaleStagingFolders(const QString& archiveFolder) {
    const QDir archive(archiveFolder);
    const QStringList names = archive.entryList({stagingFolderPrefix + QLatin1Char('*')},
                                                QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString suffix = name.mid(stagingFolderPrefix.size());
        const auto uuid = parseUuid(suffix);
        if (!uuid || uuidString(*uuid) != suffix)
            continue;
        const QString path = archive.filePath(name);
        const StagingLock lock(path);
        if (lock.held())
            removeQuietly(path);
    }
}

} // namespace

CopyResult writeStagingArchive(ManagedObjectContext& source, const QString& storePath, int batchSize,
                               const Progress& progress) {
    PersistenceController::Options options;
    options.storeAt = storePath;
    options.pragmas = storePragmas();
    options.inlineArchiveData = true;
    PersistenceController staging(options);
    PersistentStoreCoordinator& coordinator = *staging.container().coordinator();
    QVariantMap metadata = coordinator.metadata();
    metadata.insert(inlineBinaryDataKey, true);
    coordinator.setMetadata(metadata);

    RunningTotals totals;
    CopyResult result;
    {
        const auto destination = staging.container().newBackgroundContext();
        try {
            result = copyHistory(source, *destination, batchSize, totals, progress);
        } catch (const Error& error) {
            closeStore(staging);
            throw Partial{tallyOf(totals), error, Partial::Direction::exporting}.error();
        }
    }
    closeStore(staging);
    return result;
}

void replaceArchive(const QString& folder, const QString& stagingFolder, bool& committed,
                    ArchiveFileOperations& files) {
    committed = true;
    const QDir archive(folder);
    const QString archiveStore = archive.filePath(storeName);
    if (files.fileExists(archiveStore))
        PersistentStoreCoordinator::destroyStore(archiveStore);

    // The store file and its companions go last, so an archive folder never
    // shows the new store without what belongs beside it.
    QStringList names;
    QStringList storeFiles;
    for (const QString& name : files.contentsOfDirectory(stagingFolder))
        (name.startsWith(storeName) ? storeFiles : names).append(name);
    names += storeFiles;

    const QDir staging(stagingFolder);
    for (const QString& name : std::as_const(names)) {
        const QString target = archive.filePath(name);
        if (files.fileExists(target))
            files.removeItem(target);
        files.moveItem(staging.filePath(name), target);
    }
}

Tally export_(ManagedObjectContext& source, const QString& folder, int batchSize) {
    return export_(source, folder, batchSize, defaultFileOperations());
}

Tally export_(ManagedObjectContext& source, const QString& folder, int batchSize,
              ArchiveFileOperations& files, const Progress& progress) {
    const QString archiveFolder = displayPath(folder);
    const QString archiveStore = QDir(archiveFolder).filePath(storeName);

    // Refuse before touching anything when the archive store would be the
    // source's own store file, under whatever spelling or link.
    const QStringList ownStores = source.performAndWaitResult([&] { return storeURLs(source); });
    for (const QString& own : ownStores) {
        if (isSameFile(own, archiveStore))
            throw Failure{Failure::wouldOverwriteSource, archiveStore}.error();
    }

    createFolder(archiveFolder);
    const QString stagingFolder =
        QDir(archiveFolder).filePath(stagingFolderPrefix + uuidString(QUuid::createUuid()));
    createFolder(stagingFolder);
    const StagingLock stagingLock(stagingFolder);

    bool committed = false;
    try {
        const CopyResult copied =
            writeStagingArchive(source, QDir(stagingFolder).filePath(storeName), batchSize, progress);
        if (copied.sourceCount == 0)
            throw Failure{Failure::nothingToExport, archiveFolder}.error();
        replaceArchive(archiveFolder, stagingFolder, committed, files);
        removeQuietly(stagingFolder);
        // The folder now holds a whole new archive: what earlier exports left
        // behind is of no more use.
        removeStaleStagingFolders(archiveFolder);
        return Tally{copied.created, copied.boards, copied.skipped};
    } catch (...) {
        // Once the replacement has begun, the staging folder holds what is left
        // of the new archive: it stays.
        if (!committed)
            removeQuietly(stagingFolder);
        throw;
    }
}

} // namespace brovik::HistoryArchive
