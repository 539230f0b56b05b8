#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <stop_token>

namespace brovik {

class CloudContainer;
class SyncCancellation;

namespace SyncStartup {

// The cloud history a device belongs to, as the cloud answered at one launch.
struct CloudHistory {
    // The current user's record name; never empty.
    QString account;
    // The history zone names among the private database's zones, in the
    // database's order.
    QStringList candidates;
    // The one history's zone, or the default zone when there is none yet.
    QString zoneName;

    // Whether this device may create the zone: no history exists in the cloud.
    bool mayCreateZone() const { return candidates.isEmpty(); }

    // The candidates among all zone names and the zone they choose (see
    // CloudHistoryJoin::select); throws its failure for several histories.
    static CloudHistory choose(const QString& account, const QStringList& zoneNames);
};

// The current user's record name, raced against `token`: the cloud's error
// unchanged, the cancellation error when the token fires first, and an
// internal cloud error for an answer without a name.
QString userRecordName(const std::shared_ptr<CloudContainer>& container,
                       const std::shared_ptr<SyncCancellation>& token);
// The names of all record zones of the private database, raced likewise.
QStringList recordZoneNames(const std::shared_ptr<CloudContainer>& container,
                            const std::shared_ptr<SyncCancellation>& token);
// Asks the cloud which history this device belongs to: the account (an empty
// one is accountChanged), the zones and the choice among them, then the
// account again, which must not have changed meanwhile (accountChanged).
// Every query is raced against `token`; a requested `stop` ends the questions
// with the cancellation error. Without a container: migrationRequired.
CloudHistory findCloudHistory(const std::shared_ptr<CloudContainer>& container,
                              const std::shared_ptr<SyncCancellation>& token, std::stop_token stop);

} // namespace SyncStartup

} // namespace brovik
