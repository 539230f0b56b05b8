#pragma once

#include "core/cloud/CloudContainer.h"
#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudFaultScript.h"
#include "core/cloud/InMemoryCloudServer.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace brovik {

// One device's connection to an in-memory cloud server: the container and the
// private database of the account it is signed in to, with a fault script.
// Downloaded assets become files in the device's asset folder, removed when
// their records are gone. Safe to use from any thread.
class InMemoryCloudDevice final : public CloudContainer,
                                  public CloudDatabase,
                                  public CloudFaultScript,
                                  public std::enable_shared_from_this<InMemoryCloudDevice> {
public:
    using Call = CloudFaultScript::Call;

    // A device signed in to `account` (none: signed out, every call answers
    // notAuthenticated) that keeps downloaded assets in `assetFolder`.
    static std::shared_ptr<InMemoryCloudDevice> make(std::shared_ptr<InMemoryCloudServer> server,
                                                     std::optional<QString> account, QString assetFolder);
    InMemoryCloudDevice(std::shared_ptr<InMemoryCloudServer> server, std::optional<QString> account,
                        QString assetFolder);

    // Signs in to another account (or out).
    void setAccount(std::optional<QString> account);
    std::optional<QString> account() const;

    // CloudFaultScript.
    void failNext(Call call, int count, Error error) override;
    void hangNext(Call call, int count) override;
    int calls(Call call) const override;
    int hangingCalls() const override;
    // The first record of the next query that finds any is answered with
    // `error` in its place.
    void failFirstRecordOfNextQuery(Error error);

    // CloudContainer and CloudDatabase.
    std::optional<QString> fetchUserRecordName(std::stop_token stop) override;
    std::optional<QStringList> fetchPrivateRecordZoneNames(std::stop_token stop) override;
    std::shared_ptr<CloudDatabase> privateCloudDatabase() override;
    std::optional<CloudZoneID> saveRecordZone(const CloudZoneID& zoneID, std::stop_token stop) override;
    std::optional<CloudZoneID> fetchRecordZone(const CloudZoneID& zoneID, std::stop_token stop) override;
    QList<CloudZoneID> fetchAllRecordZones(std::stop_token stop) override;
    CloudDatabaseChanges fetchDatabaseChanges(const std::optional<QByteArray>& since,
                                              std::stop_token stop) override;
    CloudZoneChanges fetchRecordZoneChanges(const CloudZoneID& zoneID, const std::optional<QByteArray>& since,
                                            std::stop_token stop) override;
    CloudModifyResults modifyRecords(const QList<CloudRecord>& saves, const QList<CloudRecordID>& deletions,
                                     std::stop_token stop) override;
    CloudQueryPage queryRecords(const CloudZoneID& zoneID, const CloudQuery& query, int resultsLimit,
                                const QStringList& desiredKeys, std::stop_token stop) override;
    CloudQueryPage queryRecords(const QByteArray& cursor, int resultsLimit, const QStringList& desiredKeys,
                                std::stop_token stop) override;

private:
    struct Fault {
        Call call;
        int remaining;
        std::optional<Error> error; // none: hang
    };

    // Runs the fault script for a call and answers with the signed-in account.
    QString enter(Call call, std::stop_token stop);
    CloudRecord materialize(InMemoryCloudServer::RecordCopy copy) const;
    // A query page from the position after (`afterModified`, `afterName`).
    struct QueryPosition {
        QString incarnation;
        qint64 afterModified = 0;
        QString afterName;
    };
    CloudQueryPage runQuery(const CloudZoneID& zoneID, const CloudQuery& query,
                            const std::optional<QueryPosition>& position, int resultsLimit,
                            const QStringList& desiredKeys, std::stop_token stop);

    const std::shared_ptr<InMemoryCloudServer> server_;
    const QString assetFolder_;
    mutable std::mutex mutex_;
    std::condition_variable_any hung_;
    std::optional<QString> account_;
    std::deque<Fault> faults_;
    std::map<Call, int> calls_;
    int hanging_ = 0;
    std::optional<Error> recordFault_;
};

} // namespace brovik
