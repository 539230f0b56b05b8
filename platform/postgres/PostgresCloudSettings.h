#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class CloudContainer;
class UserDefaults;

// The sync server the settings name.
namespace PostgresCloudSettings {

// A libpq connection string or URI ("host=sync.example.org dbname=brovik
// user=anna"), never with a password: libpq reads it from its password file
// (~/.pgpass, or the file the string's `passfile` names).
inline const QString connectionKey = QStringLiteral("syncServer");

// The connection string the settings hold; none when the setting is empty.
std::optional<QString> connectionString(UserDefaults& defaults);

// Makes the cloud container of the server the settings name, read when the
// container is asked for; none when the setting is empty (no cloud layer).
std::function<std::shared_ptr<CloudContainer>(const QString& identifier)>
containerFactory(UserDefaults& defaults);

} // namespace PostgresCloudSettings

} // namespace brovik
