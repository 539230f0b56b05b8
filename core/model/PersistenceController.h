#pragma once

#include "core/objectstore/PersistentContainer.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace brovik {

class SyncJournal;

// The persistent container of one history store file: it picks the model
// variant, opens the SQLite store with the options every store of the
// application needs and configures the main (view) context. It opens the live
// store, the stores touched by migration, and the single-file archive stores of
// backup and restore. A controller is either fully open or never comes into
// being; the store closes when the controller ends.
class PersistenceController {
public:
    struct Options {
        // The store file; none means the default location (storeURL()).
        std::optional<QString> storeAt;
        // A store that lives in memory only (opened at "/dev/null"); nothing is written.
        bool inMemory = false;
        // SQLite pragmas that replace the defaults (archives pass journal_mode DELETE).
        std::optional<QMap<QString, QString>> pragmas;
        // Open with the sync bookkeeping model and the local edit journal.
        bool syncEngine = false;
        // An archive store: the model variant that keeps binary data inline.
        // Asking for this together with syncEngine is a programming error.
        bool inlineArchiveData = false;
        // The file comes from outside and is opened to be read: see
        // StoreDescription::untrustedFile.
        bool untrustedFile = false;
        // Nothing is ever written to the file: see StoreDescription::readOnly.
        bool readOnly = false;
    };

    // Opens the default store.
    PersistenceController();
    // Opens a store; blocks until it is loaded. Throws the store's loading error
    // unchanged (see PersistentStoreCoordinator::addStore). A sync store opens
    // with the sync model, posts remote-change notifications and journals every
    // save of every context of its store from then on.
    explicit PersistenceController(const Options& options);
    ~PersistenceController();
    PersistenceController(const PersistenceController&) = delete;
    PersistenceController& operator=(const PersistenceController&) = delete;

    PersistentContainer& container() const { return *container_; }
    bool usesSyncEngine() const { return usesSyncEngine_; }
    // The local edit journal: present exactly when the store was opened for sync.
    SyncJournal* syncJournal() const { return syncJournal_.get(); }
    // The main-queue context: it merges the saves of the store's other contexts
    // automatically, and its own in-memory values win in a save conflict.
    const std::shared_ptr<ManagedObjectContext>& viewContext() const { return viewContext_; }

    // The application's default (older, single-file) store: "Brovik.sqlite" in
    // storeDirectory(); reading it creates that folder (a failure is ignored).
    static QString storeURL();
    // The folder that holds the store: given an app-group container folder, that
    // folder plus "Library/Application Support/Brovik"; given none, the
    // application's folder in the per-user data folder (AppPaths::appFolder()).
    static QString storeDirectory(const std::optional<QString>& appGroupContainer = std::nullopt);

    // The transaction author of the application's own saves (its view context and
    // the background contexts of retention and maintenance).
    static const QString localTransactionAuthor;

    // The identifier of the application's cloud container.
    static const QString cloudKitContainerIdentifier;
    // The key under which the application's information names its app group. On
    // this platform the information is the application object: a string property
    // of that name set on it before first use.
    static const QString appGroupInfoKey;
    // The app group used when none is declared.
    static const QString builtInAppGroupIdentifier;
    // The declared app group (see appGroupInfoKey) resolved as below; computed
    // once per process.
    static QString appGroupIdentifier();
    // The declared value, untrimmed, when its trimmed form is not empty; else the
    // built-in app group.
    static QString resolvedAppGroupIdentifier(const std::optional<QString>& declared);

private:
    bool usesSyncEngine_ = false;
    std::unique_ptr<PersistentContainer> container_;
    std::shared_ptr<ManagedObjectContext> viewContext_;
    // Declared after the container so that it stops watching before the store closes.
    std::unique_ptr<SyncJournal> syncJournal_;
};

} // namespace brovik
