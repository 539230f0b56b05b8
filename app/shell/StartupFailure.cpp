/*
 * Makes the error for sync without a server, and sorts an opening's error into the kind the
 * start-up window acts on.
 */
#include "app/shell/StartupFailure.h"

#include "core/sync/SyncMigration.h"

namespace brovik::StartupFailure {

Error makeSyncServerMissing() {
    return Error(domain, syncServerMissing,
                 QStringLiteral("Pandelworth Sync is on, but no sync server is set. Set up the server, or "
                                "continue with your history on this computer only."));
}

StartupStatus::Problem problemOf(const Error& error) {
    // Domain and code must both match, since another domain may use the number 1 for something
    // else.
    if (error.domain == domain && error.code == syncServerMissing)
        return StartupStatus::Problem::syncServerMissing;
    if (SyncMigration::unreadableActivationPath(error))
        return StartupStatus::Problem::unreadableActivation;
    return StartupStatus::Problem::other;
}

} // namespace brovik::StartupFailure
