#pragma once

#include "app/shell/StartupStatus.h"
#include "core/support/Error.h"

#include <QString>

namespace brovik {

// Failures of the history's opening that the start-up window meets with a way
// on of their own, and which kind of failure an error is.
namespace StartupFailure {

inline const QString domain = QStringLiteral("Brovik.Startup");
enum Code : qint64 {
    // Pandelworth Sync is on, and the settings name no sync server.
    syncServerMissing = 1,
};

Error makeSyncServerMissing();

// The start-up window's kind of an opening's error.
StartupStatus::Problem problemOf(const Error& error);

} // namespace StartupFailure

} // namespace brovik
