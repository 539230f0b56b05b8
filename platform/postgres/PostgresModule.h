#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class CloudContainer;
class Error;

// The sync server's client (libpq with its TLS and directory stack, and Qt
// Network for the network's reachability) lives in a module of its own,
// "pandelworth-postgres.so", loaded the first time the application syncs: a
// history kept on this computer never loads it.
class PostgresModule {
public:
    // The module's file and entry point; the entry answers the module's one
    // instance, of this interface's `version`.
    static inline const QString fileName = QStringLiteral("pandelworth-postgres.so");
    static constexpr const char* entryName = "brovik_postgres_module";
    static constexpr int version = 4;
    // How many connections a sync server's account may have at once unless its
    // set-up says otherwise (a computer uses two or three).
    static constexpr int defaultConnectionLimit = 20;

    // The application's registration for the server's pushes (see
    // PostgresPushRegistration; `resumed` when it listens again after the
    // server was away).
    class PushRegistration {
    public:
        virtual ~PushRegistration() = default;
        virtual void registerWith(const QString& connectionString) = 0;
    };

    virtual ~PostgresModule() = default;
    virtual int interfaceVersion() const = 0;
    // A device of the server of `connectionString` (none: signed out).
    virtual std::shared_ptr<CloudContainer> makeDevice(std::optional<QString> connectionString,
                                                       QString assetFolder) = 0;
    virtual std::unique_ptr<PushRegistration> makePushRegistration(std::function<void()> pushed,
                                                                   std::function<void(const Error&)> failed,
                                                                   std::function<void()> resumed) = 0;
    // Sets up the sync server of `connectionString` (run as the database's
    // owner) and makes each of `accounts` an account of it, each account
    // allowed `connectionLimit` connections at once (also given to the
    // accounts that have no limit yet); answers what was done, a line each.
    // Throws the server's refusal as a CloudError.
    virtual QStringList setUpServer(const QString& connectionString, const QStringList& accounts,
                                    int connectionLimit) = 0;
    // Logs in to the server of `connectionString` with `password` (else the
    // password file's), checks its version and the role; blocks, so never on the
    // interface thread. Answers what was reached; throws a CloudError whose
    // description is for the user.
    virtual QString checkServer(const QString& connectionString, const std::optional<QString>& password) = 0;
    // Where the module's connections find the password kept for a connection
    // string (see PostgresConnection::setPasswordSource).
    virtual void setPasswordSource(std::function<std::optional<QString>(const QString&)> source) = 0;
    // Reports each change of whether the network can be used, as
    // QNetworkInformation's reachability says, where a backend loads.
    virtual void watchNetwork(QObject* context, std::function<void(bool reachable)> changed) = 0;

    // The module, loaded on the first call from the first of `folders` that
    // holds it. Throws CloudError internalError, logged once, when it cannot be
    // loaded.
    static PostgresModule& load();
    static PostgresModule& load(const QStringList& folders);

    // A device that loads the module only when it is first called; a module
    // that cannot be loaded fails each call as load() does.
    // The module's watchNetwork, for the sync driver; without the module the
    // network is not watched.
    static void watchNetworkThroughModule(QObject* context, std::function<void(bool reachable)> changed);

    // The password source every connection of the module uses, given to the
    // module when it loads (or at once when it is loaded).
    static void usePasswordSource(std::function<std::optional<QString>(const QString&)> source);

    static std::shared_ptr<CloudContainer> device(std::optional<QString> connectionString,
                                                  QString assetFolder, QStringList folders = {});
};

} // namespace brovik
