// Export: the history of a store copied into a staging archive store inside the
// archive folder, then moved over the archive already there.
#include "core/model/HistoryArchive.h"
#include "core/model/HistoryArchiveFiles.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/Uuid.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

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

    bool committed = false;
    try {
        const CopyResult copied =
            writeStagingArchive(source, QDir(stagingFolder).filePath(storeName), batchSize, progress);
        if (copied.sourceCount == 0)
            throw Failure{Failure::nothingToExport, archiveFolder}.error();
        replaceArchive(archiveFolder, stagingFolder, committed, files);
        removeQuietly(stagingFolder);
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
