/*
 * Turns the sync server setting into a cloud container; the factory goes through the same trimmed
 * reading of the setting on every call, so an edit reaches the next call without a new factory.
 */
#include "platform/postgres/PostgresCloudSettings.h"

#include "core/model/UserDefaults.h"
#include "core/support/AppPaths.h"
#include "core/support/Logging.h"
#include "platform/postgres/PostgresModule.h"

#include <QDir>

namespace brovik::PostgresCloudSettings {

std::optional<QString> connectionString(UserDefaults& defaults) {
    // A missing setting and one of blanks alone both become the empty string here and count as not
    // set; " host=a " gives "host=a".
    const QString connection = defaults.string(connectionKey).value_or(QString()).trimmed();
    if (connection.isEmpty())
        return std::nullopt;
    return connection;
}

std::function<std::shared_ptr<CloudContainer>(const QString&)> containerFactory(UserDefaults& defaults) {
    // Holds a reference, not a copy: `defaults` must outlive the returned function. The identifier
    // is ignored, so the setting alone picks the server.
    return [&defaults](const QString&) -> std::shared_ptr<CloudContainer> {
        const std::optional<QString> connection = connectionString(defaults);
        if (!connection) {
            qCWarning(lcSync,
                      "Pandelworth Sync is on, but no sync server is set: set \"%s\" in the settings to the "
                      "server's connection string (see the README's \"The sync server\")",
                      qUtf8Printable(connectionKey));
            return nullptr;
        }
        return PostgresModule::device(*connection,
                                      QDir(AppPaths::appFolder()).filePath(QStringLiteral("CloudAssets")));
    };
}

} // namespace brovik::PostgresCloudSettings
