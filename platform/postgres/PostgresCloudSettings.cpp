#include "platform/postgres/PostgresCloudSettings.h"

#include "core/model/UserDefaults.h"
#include "core/support/AppPaths.h"
#include "platform/postgres/PostgresCloudDevice.h"

#include <QDir>

namespace brovik::PostgresCloudSettings {

std::optional<QString> connectionString(UserDefaults& defaults) {
    const QString connection = defaults.string(connectionKey).value_or(QString()).trimmed();
    if (connection.isEmpty())
        return std::nullopt;
    return connection;
}

std::function<std::shared_ptr<CloudContainer>(const QString&)> containerFactory(UserDefaults& defaults) {
    return [&defaults](const QString&) -> std::shared_ptr<CloudContainer> {
        const std::optional<QString> connection = connectionString(defaults);
        if (!connection)
            return nullptr;
        PostgresCloudDevice::Options options;
        options.connectionString = *connection;
        options.assetFolder = QDir(AppPaths::appFolder()).filePath(QStringLiteral("CloudAssets"));
        return PostgresCloudDevice::make(std::move(options));
    };
}

} // namespace brovik::PostgresCloudSettings
