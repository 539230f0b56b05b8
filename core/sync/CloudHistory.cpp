/*
 * Finds out which cloud history a device belongs to by asking the container for the account, then
 * the zones, then the account again. Each query runs in a race against the cancellation token,
 * while the stop token is looked at between queries. The zone names are then reduced to history
 * zones, from which one is chosen or the default taken.
 */
#include "core/sync/CloudHistory.h"

#include "core/cloud/CloudContainer.h"
#include "core/support/Error.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncFailure.h"

namespace brovik::SyncStartup {

namespace {

void checkStop(std::stop_token stop) {
    if (stop.stop_requested())
        throw CancellationError::make();
}

} // namespace

// With no history zone in the list the default name is taken without calling select(), so its
// noHistory failure cannot arise here. One candidate is chosen as it stands; two different ones
// make select() throw.
CloudHistory CloudHistory::choose(const QString& account, const QStringList& zoneNames) {
    CloudHistory history;
    history.account = account;
    for (const QString& name : zoneNames) {
        if (CloudHistoryJoin::isHistoryZoneName(name))
            history.candidates.append(name);
    }
    history.zoneName = history.candidates.isEmpty() ? CloudHistoryJoin::defaultZoneName
                                                    : CloudHistoryJoin::select(history.candidates);
    return history;
}

QString userRecordName(const std::shared_ptr<CloudContainer>& container,
                       const std::shared_ptr<SyncCancellation>& token) {
    // The race's thread owns the container: an abandoned query may answer late.
    return SyncCancellation::race<QString>(token, [container](std::stop_token stop) {
        std::optional<QString> name = container->fetchUserRecordName(stop);
        // An empty optional is turned into an error inside the race, so callers get either a name
        // or an exception. An empty string still passes; findCloudHistory() rejects it.
        if (!name)
            throw CloudError::make(CloudError::internalError);
        return *name;
    });
}

QStringList recordZoneNames(const std::shared_ptr<CloudContainer>& container,
                            const std::shared_ptr<SyncCancellation>& token) {
    return SyncCancellation::race<QStringList>(token, [container](std::stop_token stop) {
        std::optional<QStringList> names = container->fetchPrivateRecordZoneNames(stop);
        if (!names)
            throw CloudError::make(CloudError::internalError);
        return *names;
    });
}

CloudHistory findCloudHistory(const std::shared_ptr<CloudContainer>& container,
                              const std::shared_ptr<SyncCancellation>& token, std::stop_token stop) {
    checkStop(stop);
    // Without a cloud layer nobody can say which history to join.
    if (!container)
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    const QString account = userRecordName(container, token);
    checkStop(stop);
    if (account.isEmpty())
        throw SyncFailureError::make(SyncFailure::accountChanged);
    const QStringList zones = recordZoneNames(container, token);
    // The race listens to the token, not to this stop request, so a stop that arrives during a
    // query is noticed here once the query has ended.
    checkStop(stop);
    CloudHistory history = CloudHistory::choose(account, zones);
    // The zones must belong to the account the store will be bound to.
    if (userRecordName(container, token) != account)
        throw SyncFailureError::make(SyncFailure::accountChanged);
    checkStop(stop);
    return history;
}

} // namespace brovik::SyncStartup
