#pragma once

#include "core/cloud/CloudContainer.h"
#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudFaultScript.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace brovik {

class PostgresConnection;

// One device's connection to the sync server on PostgreSQL: the container and
// the private database of the role it logs in as (the role is the account, and
// its name the user record name). Zones, records with their change feed
// (tombstones for deletions), change tags and assets live in the server's
// "brovik_sync" tables, created and upgraded on first use; row-level security
// keeps each role to its own rows. Downloaded assets become files in the asset
// folder, removed when their records are gone.
// Every call runs on one connection, one call at a time, through non-blocking
// libpq: a stop of the caller cancels the statement on the server, and a call
// that outlives `callTimeout` fails with networkFailure. A dropped connection
// fails the call that saw it (networkFailure); the next call connects again.
// Safe to use from any thread.
class PostgresCloudDevice final : public CloudContainer,
                                  public CloudDatabase,
                                  public CloudFaultScript,
                                  public std::enable_shared_from_this<PostgresCloudDevice> {
public:
    struct Options {
        // A libpq connection string or URI without a password (none: signed
        // out, every call answers notAuthenticated).
        std::optional<QString> connectionString;
        QString assetFolder;
        std::chrono::milliseconds callTimeout{60'000};
        // At most this many changes per page of a zone's change feed.
        int pageSize = 400;
        // Honour the account's scripted faults on the server (tests, load runs).
        bool serverFaults = false;
    };

    static std::shared_ptr<PostgresCloudDevice> make(Options options);
    explicit PostgresCloudDevice(Options options);
    ~PostgresCloudDevice() override;

    // Logs in with another connection string (or out); the next call connects.
    void setConnectionString(std::optional<QString> connectionString);

    // The channel the server notifies after each committed change of this
    // account (for PostgresChangeListener).
    QString notificationChannel(std::stop_token stop);
    // Removes a zone with its records, as the user does from another device
    // or the server's administrator: later calls on it answer userDeletedZone
    // (reason deleted) or zoneNotFound, until a device makes it again.
    void deleteRecordZone(const CloudZoneID& zoneID, CloudZoneDeletion::Reason reason, std::stop_token stop);
    // The server process serving this device now (0 when not connected).
    int backendPID() const;

    // CloudFaultScript: the faults are rows on the server, taken by this
    // account's calls when `serverFaults` is on.
    void failNext(Call call, int count, Error error) override;
    void hangNext(Call call, int count) override;
    int calls(Call call) const override;
    int hangingCalls() const override;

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
    class Session;
    struct QueryPosition {
        QString incarnation;
        qint64 afterModified = 0;
        QString afterName;
    };

    // Runs `body` with the connection: waits for earlier calls, connects,
    // upgrades the tables once per connection and takes a scripted fault.
    template <typename Body> auto run(Call call, std::stop_token stop, Body&& body);
    void takeFault(PostgresConnection& connection, Call call, std::stop_token stop);
    void addFault(Call call, int count, std::optional<qint64> code, std::optional<double> retryAfter,
                  std::optional<double> sleepSeconds);
    CloudQueryPage runQuery(const CloudZoneID& zoneID, const CloudQuery& query,
                            const std::optional<QueryPosition>& position, int resultsLimit,
                            const QStringList& desiredKeys, std::stop_token stop);
    QString storeAsset(const QByteArray& bytes) const;

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable_any idle_;
    bool busy_ = false;
    std::unique_ptr<PostgresConnection> connection_;
    // The connection the account was checked on.
    int checkedPID_ = 0;
    std::map<Call, int> calls_;
    int hanging_ = 0;
};

} // namespace brovik
