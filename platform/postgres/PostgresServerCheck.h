#pragma once

#include <QString>

#include <optional>
#include <stop_token>

namespace brovik {

// The sign-in's "Test connection": logs in to the sync server of a connection
// string (with `password`, else libpq's password file), checks the server's
// version and that the role may sync there. Blocks: run it off the interface
// thread. Answers what was reached ("PostgreSQL 15.4 as anna"); throws a
// CloudError whose description is a message for the user.
namespace PostgresServerCheck {

// The oldest server version synced with (as libpq numbers them).
constexpr int oldestServerVersion = 150000;

QString run(const QString& conninfo, const std::optional<QString>& password, std::stop_token stop = {});

} // namespace PostgresServerCheck

} // namespace brovik
