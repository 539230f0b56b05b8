// The entry point of the sync server module (see PostgresModule).
#include "platform/postgres/PostgresCloudDevice.h"
#include "platform/postgres/PostgresConnection.h"
#include "platform/postgres/PostgresModule.h"
#include "platform/postgres/PostgresPushRegistration.h"
#include "platform/postgres/PostgresSchema.h"
#include "platform/postgres/PostgresServerCheck.h"

#include "core/support/Logging.h"

#include <QNetworkInformation>
#include <QtGlobal>

namespace brovik {

namespace {

// Joins the module's abstract PushRegistration to PostgresPushRegistration, which is a QObject
// with a class tree of its own; callbacks and calls pass through unchanged.
class ListeningRegistration final : public PostgresModule::PushRegistration {
public:
    ListeningRegistration(std::function<void()> pushed, std::function<void(const Error&)> failed,
                          std::function<void()> resumed)
        : registration_(std::move(pushed), std::move(failed), std::move(resumed)) {}

    void registerWith(const QString& connectionString) override {
        registration_.registerWith(connectionString);
    }

private:
    PostgresPushRegistration registration_;
};

// Holds no data of its own: devices, registrations and the password source live in the classes it
// calls.
class Module final : public PostgresModule {
public:
    // `version` is a constant compiled into the module, and PostgresModule::load() compares it
    // with the one compiled into the application; that is how a library of another build shows.
    int interfaceVersion() const override { return version; }

    std::shared_ptr<CloudContainer> makeDevice(std::optional<QString> connectionString,
                                               QString assetFolder) override {
        PostgresCloudDevice::Options options;
        options.connectionString = std::move(connectionString);
        options.assetFolder = std::move(assetFolder);
        // Well within a session's 45 s, so that a server that stopped
        // answering shows as a failure before the session runs out.
        options.callTimeout = std::chrono::seconds(20);
        return PostgresCloudDevice::make(std::move(options));
    }

    std::unique_ptr<PostgresModule::PushRegistration>
    makePushRegistration(std::function<void()> pushed, std::function<void(const Error&)> failed,
                         std::function<void()> resumed) override {
        return std::make_unique<ListeningRegistration>(std::move(pushed), std::move(failed),
                                                       std::move(resumed));
    }

    QStringList setUpServer(const QString& connectionString, const QStringList& accounts,
                            int connectionLimit) override {
        // One connection serves all steps, in this order: setUp makes the group role that
        // addAccount grants, and limitConnections then reaches older accounts without a limit. An
        // error in one account ends the call, so the accounts after it are not reached and no
        // report is returned.
        PostgresConnection connection(connectionString, std::chrono::seconds(120));
        QStringList done = PostgresSchema::setUp(connection, std::stop_token());
        for (const QString& account : accounts)
            done += PostgresSchema::addAccount(connection, account, std::stop_token(), connectionLimit);
        done += PostgresSchema::limitConnections(connection, connectionLimit, std::stop_token());
        return done;
    }

    QString checkServer(const QString& connectionString, const std::optional<QString>& password) override {
        return PostgresServerCheck::run(connectionString, password);
    }

    void setPasswordSource(std::function<std::optional<QString>(const QString&)> source) override {
        PostgresConnection::setPasswordSource(std::move(source));
    }

    void watchNetwork(QObject* context, std::function<void(bool reachable)> changed) override {
        // instance() is null until a backend has been loaded, so a second watcher reuses the first
        // one's backend.
        if (!QNetworkInformation::instance() &&
            !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            qCInfo(lcSync, "No network information backend; sync does not follow network changes");
            return;
        }
        // Tied to `context`: the lambda runs on its thread and the connection ends with it.
        // Disconnected and Unknown count as not reachable, and a step from Online to Site calls
        // `changed` with true again. The state at the time of connecting is not reported.
        QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, context,
                         [changed = std::move(changed)](QNetworkInformation::Reachability reachability) {
                             // A path that reaches anything beyond this computer, or
                             // the computer itself (a server on it), counts.
                             changed(reachability == QNetworkInformation::Reachability::Online ||
                                     reachability == QNetworkInformation::Reachability::Site ||
                                     reachability == QNetworkInformation::Reachability::Local);
                         });
    }
};

} // namespace

} // namespace brovik

// extern "C" keeps the symbol's name as entryName spells it, and the signature must stay that of
// Entry in PostgresModule.cpp, since the cast there checks nothing. The static instance belongs to
// the library; callers must not delete it.
extern "C" Q_DECL_EXPORT brovik::PostgresModule* brovik_postgres_module() {
    static brovik::Module module;
    return &module;
}
