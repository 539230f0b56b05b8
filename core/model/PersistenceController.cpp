/*
 * Opens one store in a fixed order: choose the model the options call for, build the container
 * around it, describe and load the store, configure the view context and, for a sync store, attach
 * the journal to the loaded store's coordinator. An error on the way leaves the constructor, so no
 * half-open controller exists. Static helpers work out the default store's path and the app group.
 */
#include "core/model/PersistenceController.h"

#include "core/model/BrovikModel.h"
#include "core/support/AppPaths.h"
#include "core/support/Text.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncModel.h"

#include <QCoreApplication>
#include <QDir>

namespace brovik {

const QString PersistenceController::localTransactionAuthor = QStringLiteral("Brovik.local");
const QString PersistenceController::cloudKitContainerIdentifier = QStringLiteral("cloud.app.brovik.Brovik");
const QString PersistenceController::appGroupInfoKey = QStringLiteral("BrovikAppGroupIdentifier");
const QString PersistenceController::builtInAppGroupIdentifier = QStringLiteral("group.app.brovik.Brovik");

namespace {

const QString containerName = QStringLiteral("Brovik");
const QString storeFileName = QStringLiteral("Brovik.sqlite");

std::shared_ptr<const ManagedObjectModel> chooseModel(const PersistenceController::Options& options) {
    if (options.inlineArchiveData) {
        // The assertion stops a debug build at the faulty call; where assertions are compiled out,
        // the throw below still refuses the combination.
        Q_ASSERT_X(!options.syncEngine, "PersistenceController", "an archive store is never a sync store");
        if (options.syncEngine)
            throw Error(CocoaError::domain, CocoaError::coreData,
                        QStringLiteral("An archive store cannot be opened for sync."));
        return BrovikModel::inlineModel();
    }
    if (options.syncEngine)
        return SyncModel::model();
    return BrovikModel::model();
}

} // namespace

PersistenceController::PersistenceController()
    : PersistenceController(Options{}) {}

PersistenceController::PersistenceController(const Options& options) {
    auto model = chooseModel(options);
    usesSyncEngine_ = options.syncEngine;
    container_ = std::make_unique<PersistentContainer>(containerName, std::move(model));

    StoreDescription description;
    // When several locations are given, inMemory wins over storeAt. The default path comes last,
    // so its folder is created only when it is really used.
    if (options.inMemory)
        description.path = StoreDescription::inMemoryPath;
    else if (options.storeAt)
        description.path = *options.storeAt;
    else
        description.path = storeURL();
    description.persistentHistoryTracking = true;
    if (options.pragmas)
        description.pragmas = *options.pragmas;
    description.remoteChangeNotifications = options.syncEngine;
    description.untrustedFile = options.untrustedFile;
    description.readOnly = options.readOnly;

    container_->loadStore(description);

    viewContext_ = container_->viewContext();
    viewContext_->setAutomaticallyMergesChangesFromParent(true);
    viewContext_->setMergePolicy(ManagedObjectContext::MergePolicy::mergeByPropertyObjectTrump);

    if (usesSyncEngine_)
        syncJournal_ = std::make_unique<SyncJournal>(container_->coordinator());
}

// Defaulted here and not in the header, which only forward-declares SyncJournal; destroying its
// unique_ptr needs the complete type.
PersistenceController::~PersistenceController() = default;

QString PersistenceController::storeURL() {
    const QString folder = storeDirectory();
    QDir().mkpath(folder); // a failure shows up when the store is loaded
    return QDir(folder).filePath(storeFileName);
}

QString PersistenceController::storeDirectory(const std::optional<QString>& appGroupContainer) {
    if (appGroupContainer)
        return QDir(*appGroupContainer).filePath(QStringLiteral("Library/Application Support/Brovik"));
    return AppPaths::appFolder();
}

QString PersistenceController::appGroupIdentifier() {
    // The lambda runs on the first call only, and later calls return the same value. If that call
    // comes before the application object exists or its property is set, the built-in group stays
    // for the whole process.
    static const QString identifier = [] {
        std::optional<QString> declared;
        if (const auto* app = QCoreApplication::instance()) {
            const QVariant value = app->property(appGroupInfoKey.toUtf8().constData());
            // Asks for exactly a QString: a number or byte array that could convert to one is
            // ignored.
            if (value.metaType() == QMetaType::fromType<QString>())
                declared = value.toString();
        }
        return resolvedAppGroupIdentifier(declared);
    }();
    return identifier;
}

QString PersistenceController::resolvedAppGroupIdentifier(const std::optional<QString>& declared) {
    // Trimming serves only the test: "  " falls back to the built-in group, while " a " is
    // returned with its spaces.
    if (declared && !text::trimmed(*declared).isEmpty())
        return *declared;
    return builtInAppGroupIdentifier;
}

} // namespace brovik
