// The entry point of the sync server module (see PostgresModule).
#include "platform/postgres/PostgresCloudDevice.h"
#include "platform/postgres/PostgresModule.h"
#include "platform/postgres/PostgresPushRegistration.h"

#include "core/support/Logging.h"

#include <QNetworkInformation>
#include <QtGlobal>

namespace brovik {

namespace {

class ListeningRegistration final : public PostgresModule::PushRegistration {
public:
    ListeningRegistration(std::function<void()> pushed, std::function<void(const Error&)> failed)
        : registration_(std::move(pushed), std::move(failed)) {}

    void registerWith(const QString& connectionString) override {
        registration_.registerWith(connectionString);
    }

private:
    PostgresPushRegistration registration_;
};

class Module final : public PostgresModule {
public:
    int interfaceVersion() const override { return version; }

    std::shared_ptr<CloudContainer> makeDevice(std::optional<QString> connectionString,
                                               QString assetFolder) override {
        PostgresCloudDevice::Options options;
        options.connectionString = std::move(connectionString);
        options.assetFolder = std::move(assetFolder);
        return PostgresCloudDevice::make(std::move(options));
    }

    std::unique_ptr<PostgresModule::PushRegistration>
    makePushRegistration(std::function<void()> pushed, std::function<void(const Error&)> failed) override {
        return std::make_unique<ListeningRegistration>(std::move(pushed), std::move(failed));
    }

    void watchNetwork(QObject* context, std::function<void(bool reachable)> changed) override {
        if (!QNetworkInformation::instance() &&
            !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            qCInfo(lcSync, "No network information backend; sync does not follow network changes");
            return;
        }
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

extern "C" Q_DECL_EXPORT brovik::PostgresModule* brovik_postgres_module() {
    static brovik::Module module;
    return &module;
}
