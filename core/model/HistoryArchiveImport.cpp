// Import: an archive folder's store, checked to be an archive of ours and opened
// as untrusted input, merged into a store.
#include "core/model/BrovikModel.h"
#include "core/model/HistoryArchive.h"
#include "core/model/HistoryArchiveFiles.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QFileInfo>

namespace brovik::HistoryArchive {

namespace {

// Reads the archive store's metadata (nothing else) and refuses a file that is
// not an archive written by this application: not a SQLite database, damaged, a
// store of another kind or model, a store without the inline-data mark, or
// anything but a regular file.
void checkIsArchive(const QString& archiveStore) {
    const Failure notAnArchive{Failure::notAnArchive, archiveStore};
    if (!QFileInfo(archiveStore).isFile())
        throw notAnArchive.error(); // a pipe, device or folder: never opened
    QVariantMap metadata;
    try {
        metadata = PersistentStoreCoordinator::metadataForStore(archiveStore);
    } catch (const Error& error) {
        if (error.is(CocoaError::domain, CocoaError::fileReadCorruptFile) ||
            error.is(CocoaError::domain, CocoaError::persistentStoreInvalidType))
            throw notAnArchive.error(error);
        throw;
    }
    const QVariant flag = metadata.value(inlineBinaryDataKey);
    const bool marked = flag.typeId() == QMetaType::Bool && flag.toBool();
    if (!marked || !PersistentStoreCoordinator::isCompatible(metadata, *BrovikModel::inlineModel()))
        throw notAnArchive.error();
}

} // namespace

Tally import(const QString& folder, ManagedObjectContext& destination, int batchSize,
             const Progress& progress) {
    const QString archiveFolder = displayPath(folder);
    const QString archiveStore = QDir(archiveFolder).filePath(storeName);
    if (!QFileInfo::exists(archiveStore))
        throw Failure{Failure::noArchive, archiveFolder}.error();

    const QStringList ownStores = destination.performAndWaitResult([&] { return storeURLs(destination); });
    for (const QString& own : ownStores) {
        if (isSameFile(own, archiveStore))
            throw Failure{Failure::wouldImportFromOpenStore, archiveStore}.error();
    }

    checkIsArchive(archiveStore);
    const std::unique_ptr<PersistenceController> archive = openStore(archiveStore);

    RunningTotals totals;
    CopyResult copied;
    {
        const auto source = archive->container().newBackgroundContext();
        try {
            copied = copyHistory(*source, destination, batchSize, totals, progress);
        } catch (const Error& error) {
            closeStore(*archive);
            throw Partial{Tally{totals.created, totals.boards, totals.skipped}, error,
                          Partial::Direction::importing}
                .error();
        }
    }
    closeStore(*archive);
    if (copied.sourceCount > 0)
        return Tally{copied.created, copied.boards, copied.skipped};
    throw Failure{Failure::emptyArchive, archiveFolder}.error();
}

} // namespace brovik::HistoryArchive
