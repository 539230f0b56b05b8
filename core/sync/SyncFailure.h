#pragma once

#include "core/support/Error.h"

#include <QString>

#include <optional>

namespace brovik {

// The one failure type of sync storage, activation, migration and sync sessions.
// Each case stops work before the history could be put at risk and carries a
// fixed message for the user that says local data is safe.
enum class SyncFailure : qint64 {
    invalidRecord = 0,
    missingIdentity = 1,
    accountChanged = 2,
    zoneRemoved = 3,
    busy = 4,
    migrationRequired = 5,
    historyDiffers = 6,
    incompleteSnapshot = 7,
};

namespace SyncFailureError {
inline const QString domain = QStringLiteral("BrovikCore.SyncFailure");

// The user-facing message of a case; never empty.
QString errorDescription(SyncFailure failure);
// The case name ("invalidRecord", ...), printed after domain and code in logs.
QString caseName(SyncFailure failure);

// The error value to throw: the domain above, the case's code and its message.
Error make(SyncFailure failure);
// The case an error stands for, when it is a sync failure.
std::optional<SyncFailure> from(const Error& error);
inline bool matches(const Error& error, SyncFailure failure) {
    return from(error) == failure;
}
} // namespace SyncFailureError

} // namespace brovik
