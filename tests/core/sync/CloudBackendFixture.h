/*
 * Lets one sync test run unchanged against either of two clouds. A test takes a backend from one
 * of the factories, asks it for devices, and hands those to the code under test as container,
 * database and fault script in one object. The backend stays on the server side: it maps the
 * test's account names to the cloud's own, counts records, deletes zones and ends connections.
 * Devices of one backend share its server, so what one device saves another of the same account
 * can fetch. A backend should outlive its devices, because signing in on PostgreSQL calls back
 * into it.
 */
#pragma once

#include "core/cloud/CloudContainer.h"
#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudFaultScript.h"
#include "core/cloud/InMemoryCloudDevice.h"
#include "core/cloud/InMemoryCloudServer.h"
#include "platform/postgres/PostgresCloudDevice.h"

#include "tests/support/PostgresTestServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brovik::fixtures {

// The cloud a sync test runs against: the in-memory server, or the test
// PostgreSQL server with a role per account of the test.
enum class CloudBackendKind { memory, postgres };

// Meant as the name generator of a parameterised suite, so both names hold only letters, as
// GoogleTest allows no spaces or dashes there.
inline std::string backendName(const testing::TestParamInfo<CloudBackendKind>& info) {
    return info.param == CloudBackendKind::memory ? "InMemory" : "PostgreSQL";
}

// One device's connection to the test's cloud, whichever backend: the cloud
// container and database, the fault script, and signing in to another of the
// test's accounts.
class BackendDevice final : public CloudContainer, public CloudDatabase, public CloudFaultScript {
public:
    using Call = CloudFaultScript::Call;

    // Device must derive from all three interfaces, since the one pointer is converted to each of
    // them. Signing in is passed separately because the devices differ there: one takes an account
    // name, the other a connection string.
    template <typename Device>
    BackendDevice(std::shared_ptr<Device> device, std::function<void(std::optional<QString>)> signIn)
        : container_(device)
        , database_(device)
        , faults_(device)
        , signIn_(std::move(signIn)) {}

    // Signs in to another account of the test (or out).
    void setAccount(std::optional<QString> account) { signIn_(std::move(account)); }

    // Faults are scripted on the very object that serves the cloud calls below, so they need no
    // bookkeeping here.
    void failNext(Call call, int count, Error error) override {
        faults_->failNext(call, count, std::move(error));
    }
    void hangNext(Call call, int count) override { faults_->hangNext(call, count); }
    int calls(Call call) const override { return faults_->calls(call); }
    int hangingCalls() const override { return faults_->hangingCalls(); }

    std::optional<QString> fetchUserRecordName(std::stop_token stop) override {
        return container_->fetchUserRecordName(stop);
    }
    std::optional<QStringList> fetchPrivateRecordZoneNames(std::stop_token stop) override {
        return container_->fetchPrivateRecordZoneNames(stop);
    }
    // Hands out the underlying device, not this wrapper. A caller that keeps the result therefore
    // keeps the device alive even after the wrapper is gone, and scripted faults still reach it.
    std::shared_ptr<CloudDatabase> privateCloudDatabase() override { return database_; }
    std::optional<CloudZoneID> saveRecordZone(const CloudZoneID& zoneID, std::stop_token stop) override {
        return database_->saveRecordZone(zoneID, stop);
    }
    std::optional<CloudZoneID> fetchRecordZone(const CloudZoneID& zoneID, std::stop_token stop) override {
        return database_->fetchRecordZone(zoneID, stop);
    }
    QList<CloudZoneID> fetchAllRecordZones(std::stop_token stop) override {
        return database_->fetchAllRecordZones(stop);
    }
    CloudDatabaseChanges fetchDatabaseChanges(const std::optional<QByteArray>& since,
                                              std::stop_token stop) override {
        return database_->fetchDatabaseChanges(since, stop);
    }
    CloudZoneChanges fetchRecordZoneChanges(const CloudZoneID& zoneID, const std::optional<QByteArray>& since,
                                            std::stop_token stop) override {
        return database_->fetchRecordZoneChanges(zoneID, since, stop);
    }
    CloudModifyResults modifyRecords(const QList<CloudRecord>& saves, const QList<CloudRecordID>& deletions,
                                     std::stop_token stop) override {
        return database_->modifyRecords(saves, deletions, stop);
    }
    CloudQueryPage queryRecords(const CloudZoneID& zoneID, const CloudQuery& query, int resultsLimit,
                                const QStringList& desiredKeys, std::stop_token stop) override {
        return database_->queryRecords(zoneID, query, resultsLimit, desiredKeys, stop);
    }
    CloudQueryPage queryRecords(const QByteArray& cursor, int resultsLimit, const QStringList& desiredKeys,
                                std::stop_token stop) override {
        return database_->queryRecords(cursor, resultsLimit, desiredKeys, stop);
    }

private:
    // Three views of one device, which share its ownership.
    std::shared_ptr<CloudContainer> container_;
    std::shared_ptr<CloudDatabase> database_;
    std::shared_ptr<CloudFaultScript> faults_;
    std::function<void(std::optional<QString>)> signIn_;
};

// The server side of a sync test: devices of the test's accounts, and what
// another party does to or finds in an account's data.
class CloudBackend {
public:
    virtual ~CloudBackend() = default;

    // The in-memory backend (over `server`, or a new one).
    static std::shared_ptr<CloudBackend> memory(std::shared_ptr<InMemoryCloudServer> server = nullptr);
    // The PostgreSQL backend; call only when PostgresTestServer::shared() has one.
    static std::shared_ptr<CloudBackend> postgres();
    // A server of the test's own, its devices' calls bounded as the
    // application bounds them.
    static std::shared_ptr<CloudBackend> postgres(PostgresTestServer& server,
                                                  std::chrono::milliseconds callTimeout);
    // For postgres this has the same precondition as postgres() itself: the shared test server
    // must exist.
    static std::shared_ptr<CloudBackend> make(CloudBackendKind kind) {
        return kind == CloudBackendKind::memory ? memory() : postgres();
    }

    // The user record name the cloud gives the test's account `name`.
    virtual QString account(const QString& name) = 0;
    // Each call makes a new device, so two calls with the same name give two devices of one
    // account. No name gives a device that starts signed out.
    virtual std::shared_ptr<BackendDevice> device(const std::optional<QString>& name,
                                                  const QString& assetFolder) = 0;
    virtual int recordCount(const QString& name, const QString& zoneName) = 0;
    // The overrides declare no default for the reason, so it can be left out only when calling
    // through CloudBackend.
    virtual void deleteZone(const QString& name, const QString& zoneName,
                            CloudZoneDeletion::Reason reason = CloudZoneDeletion::Reason::deleted) = 0;
    // For devices made from now on: at most this many changes per page.
    virtual void setPageSize(int changes) = 0;
    // Ends every server connection of the account; returns how many (none in
    // memory, which has no connections).
    virtual int killConnections(const QString& name) = 0;
};

class InMemoryCloudBackend final : public CloudBackend {
public:
    explicit InMemoryCloudBackend(std::shared_ptr<InMemoryCloudServer> server)
        : server_(std::move(server)) {}

    // Here the test's name is the record name itself, while PostgreSQL answers with a created
    // role. Tests that run on both should compare with account(name), not with the plain name.
    QString account(const QString& name) override { return name; }
    std::shared_ptr<BackendDevice> device(const std::optional<QString>& name,
                                          const QString& assetFolder) override {
        auto device = InMemoryCloudDevice::make(server_, name, assetFolder);
        return std::make_shared<BackendDevice>(
            device, [device](std::optional<QString> account) { device->setAccount(std::move(account)); });
    }
    int recordCount(const QString& name, const QString& zoneName) override {
        return server_->recordCount(name, zoneName);
    }
    void deleteZone(const QString& name, const QString& zoneName, CloudZoneDeletion::Reason reason) override {
        server_->deleteZone(name, zoneName, reason);
    }
    void setPageSize(int changes) override { server_->setPageSize(changes); }
    int killConnections(const QString&) override { return 0; }

private:
    std::shared_ptr<InMemoryCloudServer> server_;
};

class PostgresCloudBackend final : public CloudBackend {
public:
    explicit PostgresCloudBackend(PostgresTestServer& server,
                                  std::chrono::milliseconds callTimeout = std::chrono::seconds(60))
        : server_(server)
        , callTimeout_(callTimeout) {}

    // Creates the role on first use and returns the same one afterwards: asking twice for "a"
    // calls createAccount once. The lock spans lookup and creation, so two threads asking for a
    // new name cannot create two roles.
    QString account(const QString& name) override {
        std::lock_guard lock(mutex_);
        auto found = roles_.find(name);
        if (found == roles_.end())
            found = roles_.emplace(name, server_.createAccount()).first;
        return found->second;
    }
    std::shared_ptr<BackendDevice> device(const std::optional<QString>& name,
                                          const QString& assetFolder) override {
        PostgresCloudDevice::Options options;
        if (name)
            options.connectionString = connectionString(*name);
        options.assetFolder = assetFolder;
        // Copied into the device's options now, which is why a later setPageSize leaves this
        // device as it is.
        options.pageSize = pageSize_;
        options.serverFaults = true;
        options.callTimeout = callTimeout_;
        auto device = PostgresCloudDevice::make(std::move(options));
        // The callback shares ownership of the device but holds the backend by a plain pointer, so
        // the backend must still exist whenever setAccount is called. Signing in to a name not
        // seen before creates its role at that moment.
        return std::make_shared<BackendDevice>(device, [this, device](std::optional<QString> account) {
            device->setConnectionString(account ? std::optional(connectionString(*account)) : std::nullopt);
        });
    }
    // Asks the tables directly as administrator, so no device's fault script or sign-in affects
    // the count. The owner column holds the role, hence account(name). Rows marked deleted stay
    // out: three rows with one marked give 2.
    int recordCount(const QString& name, const QString& zoneName) override {
        return int(server_
                       .admin(server_.database(),
                              "SELECT count(*) FROM brovik_sync.records "
                              "WHERE owner = $1 AND zone_name = $2 AND NOT deleted",
                              {PostgresParam::text(account(name)), PostgresParam::text(zoneName)})
                       .integer(0, 0));
    }
    // Acts as another party would, through a short-lived device of its own signed in to the same
    // account, apart from the devices under test and their scripted faults.
    void deleteZone(const QString& name, const QString& zoneName, CloudZoneDeletion::Reason reason) override {
        PostgresCloudDevice::Options options;
        options.connectionString = connectionString(name);
        PostgresCloudDevice::make(std::move(options))->deleteRecordZone(CloudZoneID{zoneName}, reason, {});
    }
    void setPageSize(int changes) override { pageSize_ = changes; }
    // The second argument makes the server wait up to 5000 milliseconds for each session to end,
    // rather than only signalling it. Sessions are matched by role, so other accounts keep theirs.
    int killConnections(const QString& name) override {
        return int(
            server_
                .admin(
                    server_.database(),
                    "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE usename = $1",
                    {PostgresParam::text(account(name))})
                .integer(0, 0));
    }

private:
    // Takes mutex_ through account(), so it must not be called with that lock held: the mutex is
    // not recursive.
    QString connectionString(const QString& name) {
        return server_.connectionString(account(name), server_.database());
    }

    // Not owned; the server must outlive the backend.
    PostgresTestServer& server_;
    // Guards roles_ only. The page size is read and written without it, so set it while no other
    // thread is making devices.
    std::mutex mutex_;
    std::map<QString, QString> roles_;
    int pageSize_ = 400;
    std::chrono::milliseconds callTimeout_;
};

// The factories are defined down here because make_shared needs the complete backend classes.
inline std::shared_ptr<CloudBackend> CloudBackend::memory(std::shared_ptr<InMemoryCloudServer> server) {
    return std::make_shared<InMemoryCloudBackend>(server ? std::move(server)
                                                         : std::make_shared<InMemoryCloudServer>());
}

// Dereferences the shared server unchecked and keeps the constructor's call timeout of 60 seconds.
inline std::shared_ptr<CloudBackend> CloudBackend::postgres() {
    return std::make_shared<PostgresCloudBackend>(*PostgresTestServer::shared());
}

inline std::shared_ptr<CloudBackend> CloudBackend::postgres(PostgresTestServer& server,
                                                            std::chrono::milliseconds callTimeout) {
    return std::make_shared<PostgresCloudBackend>(server, callTimeout);
}

} // namespace brovik::fixtures
