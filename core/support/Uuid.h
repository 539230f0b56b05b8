#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace brovik {

// UUID text as the system stores it: 36 characters, upper case, no braces.
QString uuidString(const QUuid& uuid);
// Reads the 36-character form in either case; nullopt for anything else
// (braces, missing hyphens, surrounding space).
std::optional<QUuid> parseUuid(QStringView text);

} // namespace brovik
