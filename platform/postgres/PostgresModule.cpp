/*
 * Finds the sync server's client in a shared library at run time and hands it to the rest of the
 * program through the PostgresModule interface. device() only makes a wrapper; the wrapper's first
 * cloud call loads the library, builds the real device and keeps it for later calls. The password
 * source and the list of loaded modules share one lock, so a source reaches the module whether it
 * is set before or after loading.
 */
#include "platform/postgres/PostgresModule.h"

#include "core/cloud/CloudContainer.h"
#include "core/cloud/CloudError.h"
#include "core/support/Logging.h"
#include "platform/modules/ModuleLibrary.h"

#include <QList>

#include <mutex>
#include <variant>

namespace brovik {

namespace {

using Entry = PostgresModule* (*)();

std::mutex passwordSourceLock;
std::function<std::optional<QString>(const QString&)> passwordSource;
// Loaded modules, which get the password source as it changes.
QList<PostgresModule*> loadedModules;

// Calls the module only once it is needed, then always the same device.
class LoadingDevice final : public CloudContainer {
public:
    LoadingDevice(std::optional<QString> connectionString, QString assetFolder, QStringList folders)
        : connectionString_(std::move(connectionString))
        , assetFolder_(std::move(assetFolder))
        , folders_(std::move(folders)) {}

    std::optional<QString> fetchUserRecordName(std::stop_token stop) override {
        return device().fetchUserRecordName(std::move(stop));
    }
    std::optional<QStringList> fetchPrivateRecordZoneNames(std::stop_token stop) override {
        return device().fetchPrivateRecordZoneNames(std::move(stop));
    }
    std::shared_ptr<CloudDatabase> privateCloudDatabase() override { return device().privateCloudDatabase(); }

private:
    // Loading happens under lock_, so that two threads calling at once make one device. When
    // loading throws, device_ stays empty and the next call tries again: with no folders that
    // rethrows the stored outcome of load(), with folders the library is looked for anew.
    CloudContainer& device() {
        std::lock_guard guard(lock_);
        if (!device_) {
            PostgresModule& module =
                folders_.isEmpty() ? PostgresModule::load() : PostgresModule::load(folders_);
            device_ = module.makeDevice(connectionString_, assetFolder_);
        }
        return *device_;
    }

    const std::optional<QString> connectionString_;
    const QString assetFolder_;
    const QStringList folders_;
    std::mutex lock_;
    std::shared_ptr<CloudContainer> device_;
};

} // namespace

PostgresModule& PostgresModule::load(const QStringList& folders) {
    const ModuleLibrary::Loaded loaded = ModuleLibrary::load(fileName, entryName, folders);
    QString problem = loaded.error;
    PostgresModule* module = loaded.entry ? reinterpret_cast<Entry>(loaded.entry)() : nullptr;
    // The version is compared before anything else is asked of the module: virtual calls go by
    // position in the class, so a library built with another layout would take a call for a
    // different method.
    if (module && module->interfaceVersion() != version) {
        problem = QStringLiteral("%1 is of another version of Pandelworth").arg(fileName);
        module = nullptr;
    }
    if (module) {
        std::lock_guard guard(passwordSourceLock);
        // The entry answers the same instance each time, so a second load of the library must not
        // list it twice.
        if (!loadedModules.contains(module))
            loadedModules.append(module);
        module->setPasswordSource(passwordSource);
    }
    if (!module) {
        qCWarning(lcSync, "Pandelworth Sync cannot reach a server: %s", qUtf8Printable(problem));
        throw CloudError::make(
            CloudError::internalError,
            QStringLiteral("Pandelworth Sync is not installed completely (%1).").arg(problem));
    }
    return *module;
}

PostgresModule& PostgresModule::load() {
    // One attempt per run: a missing module stays missing.
    static const std::variant<PostgresModule*, Error> outcome = []() -> std::variant<PostgresModule*, Error> {
        // Caught here and kept as a value, because a static whose initializer throws is
        // initialized again at the next call.
        try {
            return &load(ModuleLibrary::searchFolders());
        } catch (const Error& error) {
            return error;
        }
    }();
    if (const Error* error = std::get_if<Error>(&outcome))
        throw *error;
    return *std::get<PostgresModule*>(outcome);
}

void PostgresModule::watchNetworkThroughModule(QObject* context,
                                               std::function<void(bool reachable)> changed) {
    try {
        load().watchNetwork(context, std::move(changed));
    } catch (const Error&) {
        // Logged by load(); sessions still run on the driver's other triggers.
    }
}

void PostgresModule::usePasswordSource(std::function<std::optional<QString>(const QString&)> source) {
    std::lock_guard guard(passwordSourceLock);
    passwordSource = std::move(source);
    for (PostgresModule* module : loadedModules)
        module->setPasswordSource(passwordSource);
}

std::shared_ptr<CloudContainer> PostgresModule::device(std::optional<QString> connectionString,
                                                       QString assetFolder, QStringList folders) {
    return std::make_shared<LoadingDevice>(std::move(connectionString), std::move(assetFolder),
                                           std::move(folders));
}

} // namespace brovik
