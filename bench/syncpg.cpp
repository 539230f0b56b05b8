// Sync sessions against the sync server on PostgreSQL (the local cluster of
// scripts/bench, on a Unix socket), with the live stores on disk:
//   sync_pg_upload_10k_s     a first session that uploads a history of 10,000
//                            clippings and ends up to date;
//   sync_pg_propagation_ms   median time from a clipping captured on device A
//                            until it is in device B's store, B woken by the
//                            server's notification (no debounce: the app has no
//                            sync driver yet);
//   sync_pg_devices_100      100 devices of 10 accounts, each saving an edit a
//                            second and syncing; p95 session time (ms), and 1
//                            when every device of an account ends with the same
//                            history;
//   sync_thaw_to_peer_ms     the server frozen for 60 s right after a copy on
//                            one computer, then thawed: time from the thaw to
//                            the copy in the other computer's store, both wired
//                            as the application wires them (sync driver, push
//                            registration).
// Needs BROVIK_PG_HOST, BROVIK_PG_ADMIN and BROVIK_PG_PASSFILE (scripts/bench
// starts a cluster and sets them).
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStateKey.h"
#include "platform/postgres/PostgresChangeListener.h"
#include "platform/postgres/PostgresCloudDevice.h"
#include "platform/postgres/PostgresConnection.h"
#include "platform/postgres/PostgresSchema.h"
#include "tests/support/AppSyncDevice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// An unset, unreadable, zero or negative variable gives 10,000. The upload benchmark also checks
// the server's row count against this number.
const int clippingCount = qEnvironmentVariableIntValue("BROVIK_SYNC_BENCH_COUNT") > 0
                              ? qEnvironmentVariableIntValue("BROVIK_SYNC_BENCH_COUNT")
                              : 10'000;
// How long the devices of BM_SyncPgDevices keep editing; the same fallback rule applies, to 60.
const int loadSeconds = qEnvironmentVariableIntValue("BROVIK_SYNC_PG_LOAD_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("BROVIK_SYNC_PG_LOAD_SECONDS")
                            : 60;

// `bytes` must be a multiple of 4: the buffer starts uninitialised and is filled in whole 32-bit
// words. For 8 bytes that is two words, which become 16 hex digits.
QString randomHex(int bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

// The local server: a database of the benchmark with the sync tables, and
// accounts (login roles) whose passwords go into a password file of its own.
class Server {
public:
    // Made on the first call that finds a host set, then shared by the benchmarks of this process.
    // Null without a host, which needsServer() turns into a skipped benchmark.
    static Server* shared() {
        static std::unique_ptr<Server> server;
        if (!server && !qEnvironmentVariableIsEmpty("BROVIK_PG_HOST"))
            server = std::make_unique<Server>();
        return server.get();
    }

    // Copies the administrator's password file, creates a database with a random name and installs
    // the sync tables in it. Accounts are added later by createAccount(), which appends to the
    // copy and leaves the original as it was.
    Server()
        : host_(qEnvironmentVariable("BROVIK_PG_HOST"))
        , admin_(qEnvironmentVariable("BROVIK_PG_ADMIN", QStringLiteral("postgres")))
        , passfile_(folder_.filePath(QStringLiteral("pgpass"))) {
        {
            // Closed before libpq reads it: QFile buffers what it writes.
            QFile source(qEnvironmentVariable("BROVIK_PG_PASSFILE"));
            QFile own(passfile_);
            // libpq ignores a password file that group or others can read, so the copy is created
            // for its owner alone.
            if (source.open(QIODevice::ReadOnly) &&
                own.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                own.write(source.readAll());
        }
        // Lower-case letters, digits and underscores need no quoting, so the name can be joined
        // straight into the statement below.
        database_ = QStringLiteral("brovik_bench_") + randomHex(8);
        // The new database doesn't exist yet, so the statement that creates it runs from the
        // `postgres` database.
        PostgresConnection connection(connectionString(admin_, QStringLiteral("postgres")), 60s);
        connection.execScript(("CREATE DATABASE " + database_.toLatin1()).constData(), {});
        // A PostgreSQL connection belongs to one database, so the tables need a second connection,
        // to the new one.
        PostgresConnection owner(connectionString(admin_, database_), 60s);
        PostgresSchema::setUp(owner, {});
    }

    QString connectionString(const QString& role, const QString& database) const {
        // The values go in unquoted, so none may contain a space, which would end it. The password
        // stays out of the string; libpq looks it up in the file by role.
        return QStringLiteral("host=%1 dbname=%2 user=%3 passfile=%4").arg(host_, database, role, passfile_);
    }
    QString connectionString(const QString& role) const { return connectionString(role, database_); }

    // Makes a login role, records its password and registers it with the sync schema, in that
    // order. The returned role is what a Device connects as, so its password line must be in the
    // file by then.
    QString createAccount() {
        const QString role = QStringLiteral("bench_") + randomHex(8);
        const QString password = randomHex(16);
        PostgresConnection connection(connectionString(admin_, QStringLiteral("postgres")), 60s);
        connection.execScript("CREATE FUNCTION pg_temp.make_account(name text, password text) RETURNS void "
                              "LANGUAGE plpgsql AS $$ BEGIN "
                              "EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', name, password); END $$",
                              {});
        connection.exec("SELECT pg_temp.make_account($1, $2)",
                        {PostgresParam::text(role), PostgresParam::text(password)}, {});
        {
            // The inner block closes the file and so flushes the line before a connection of the
            // new role reads it. The stars match any host, port and database.
            QFile file(passfile_);
            if (file.open(QIODevice::Append))
                file.write(QStringLiteral("*:*:*:%1:%2\n").arg(role, password).toUtf8());
        }
        PostgresConnection owner(connectionString(admin_, database_), 60s);
        PostgresSchema::addAccount(owner, role, {});
        return role;
    }

    // Asks as the administrator and leaves out rows marked deleted, so the result is the number of
    // live records the account owns.
    int recordCount(const QString& role) {
        PostgresConnection connection(connectionString(admin_, database_), 60s);
        return int(connection
                       .exec("SELECT count(*) FROM brovik_sync.records WHERE owner = $1 AND NOT deleted",
                             {PostgresParam::text(role)}, {})
                       .integer(0, 0));
    }

private:
    // Declared before `passfile_`, whose initialiser asks it for a path: members are initialised
    // in declaration order.
    QTemporaryDir folder_;
    QString host_;
    QString admin_;
    QString passfile_;
    QString database_;
};

// One computer: a live store on disk bound to an account of the server.
struct Device {
    // Declared first and so destroyed last: the directory outlives the store and the coordinator
    // that work in it.
    QTemporaryDir root;
    std::unique_ptr<PersistenceController> controller;
    std::shared_ptr<PostgresCloudDevice> cloud;
    std::unique_ptr<CloudSyncCoordinator> coordinator;
    // Guards `last`, which the coordinator's status callback writes and message() reads.
    std::mutex mutex;
    CloudSyncStatus last;

    // Builds the store, binds it to the account and then joins store and server in a coordinator.
    // In these benchmarks just the first device of an account gets `mayCreateZone`, so it has to
    // sync before the others.
    Device(Server& server, const QString& account, bool mayCreateZone) {
        const QString folder = root.filePath(SyncMigration::directoryName);
        QDir().mkpath(folder);
        PersistenceController::Options options;
        options.storeAt = QDir(folder).filePath(QStringLiteral("Brovik.sqlite"));
        options.syncEngine = true;
        controller = std::make_unique<PersistenceController>(options);
        SyncRepository setup(*controller);
        // One transaction stores the account and the flag together, before the coordinator is made
        // over the same store.
        setup.transaction([&] {
            setup.setStateString(SyncStateKey::account, account);
            setup.setStateFlag(SyncStateKey::mayCreateZone, mayCreateZone);
        });
        PostgresCloudDevice::Options cloudOptions;
        cloudOptions.connectionString = server.connectionString(account);
        cloudOptions.assetFolder = root.filePath(QStringLiteral("assets"));
        cloud = PostgresCloudDevice::make(std::move(cloudOptions));
        coordinator =
            std::make_unique<CloudSyncCoordinator>(*controller, folder, CloudHistoryJoin::defaultZoneName,
                                                   cloud, [this](const CloudSyncStatus& status) {
                                                       std::lock_guard lock(mutex);
                                                       last = status;
                                                   });
    }

    QString message() {
        std::lock_guard lock(mutex);
        return last.message;
    }

    // Fills the store in one background context with a single save at the end. The fixed seed
    // repeats the same text lengths from run to run, while identifiers and dates are new.
    void addClippings(int count, int seed = 7) {
        QRandomGenerator random{quint32(seed)};
        const auto context = controller->container().newBackgroundContext();
        context->performAndWait([&] {
            for (int i = 0; i < count; ++i) {
                // For i = 12 the 12 characters of "clipping 12 " are repeated 1 to 30 times,
                // giving 12 to 360 characters.
                const QString text = QStringLiteral("clipping %1 ").arg(i).repeated(1 + random.bounded(30));
                Clipping* clipping = Clipping::create(*context);
                clipping->setId(QUuid::createUuid());
                // Each clipping is dated about a second before the previous one, so the first
                // added is the newest.
                clipping->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-i));
                clipping->setTextContent(text);
                // size() counts UTF-16 units, which equals the UTF-8 byte count here because the
                // text is plain ASCII.
                clipping->setByteCount(text.size());
            }
            context->save();
        });
    }
    // Returns the identifier so that the caller can look for the same clipping in another device's
    // store with has().
    QUuid addClipping(const QString& text) {
        const QUuid id = QUuid::createUuid();
        const auto context = controller->container().newBackgroundContext();
        context->performAndWait([&] {
            Clipping* clipping = Clipping::create(*context);
            clipping->setId(id);
            clipping->setCreatedAt(QDateTime::currentDateTimeUtc());
            clipping->setTextContent(text);
            clipping->setByteCount(text.size());
            context->save();
        });
        return id;
    }
    // Uses a new context for each question and counts matches without loading the clipping, which
    // suits the polling loop in BM_SyncPgPropagation.
    bool has(const QUuid& id) {
        const auto context = controller->container().newBackgroundContext();
        return context->performAndWaitResult([&] {
            FetchRequest request(Clipping::entityName);
            request.predicate = Key(QStringLiteral("id")) == id;
            return context->count(request) > 0;
        });
    }
    std::map<QString, QString> fingerprints() {
        const auto context = controller->container().newBackgroundContext();
        return context->performAndWaitResult([&] { return SyncMigration::fingerprints(*context); });
    }

    void sync(double timeout = 3600) { coordinator->syncNow(timeout); }
};

// SkipWithError() marks the run but doesn't leave the benchmark function, so callers must return
// when this is false.
bool needsServer(benchmark::State& state) {
    if (Server::shared())
        return true;
    state.SkipWithError("no sync server: run through scripts/bench, which starts one");
    return false;
}

void BM_SyncPgUpload(benchmark::State& state) {
    for (auto _ : state) {
        if (!needsServer(state))
            return;
        Server& server = *Server::shared();
        const QString account = server.createAccount();
        Device device(server, account, true);
        device.addClippings(clippingCount);

        QElapsedTimer upload;
        // Started after the account, the store and its clippings exist, so the figure covers the
        // session alone.
        upload.start();
        device.sync();
        const double seconds = double(upload.nsecsElapsed()) / 1e9;
        // Checks both ends: the device must report that it is up to date, and the server must hold
        // exactly as many live records as were added.
        if (device.message() != CloudSyncStatus::upToDateMessage ||
            server.recordCount(account) != clippingCount) {
            state.SkipWithError(qPrintable(QStringLiteral("the upload did not finish: ") + device.message()));
            return;
        }
        state.counters["sync_pg_upload_10k_s"] = seconds;
    }
}

void BM_SyncPgPropagation(benchmark::State& state) {
    for (auto _ : state) {
        if (!needsServer(state))
            return;
        Server& server = *Server::shared();
        const QString account = server.createAccount();
        Device a(server, account, true);
        // A sets up the account's history before B joins, as B may not create it. Both are up to
        // date before timing starts.
        a.sync();
        Device b(server, account, false);
        b.sync();

        // B syncs whenever the server says the account changed.
        std::mutex mutex;
        // `mutex` guards `pending` and `listening`, which the listener's callbacks set and the two
        // waits below read.
        std::condition_variable wake;
        bool pending = false;
        bool listening = false;
        std::atomic<bool> stopping{false};
        PostgresChangeListener listener(
            server.connectionString(account), b.cloud->notificationChannel({}),
            [&] {
                std::lock_guard lock(mutex);
                pending = true;
                wake.notify_all();
            },
            [&] {
                std::lock_guard lock(mutex);
                listening = true;
                wake.notify_all();
            });
        {
            std::unique_lock lock(mutex);
            // Waits for the listener to be ready, since PostgreSQL doesn't deliver notifications
            // sent before a session listens. After 10 s the run goes on either way.
            wake.wait_for(lock, 10s, [&] { return listening; });
        }
        std::thread syncer([&] {
            while (!stopping) {
                {
                    std::unique_lock lock(mutex);
                    // `stopping` is set without the mutex, so its wake-up can fall between the
                    // check and the wait; the 100 ms limit bounds the delay that causes.
                    wake.wait_for(lock, 100ms, [&] { return pending || stopping.load(); });
                    if (!pending)
                        continue;
                    // Cleared before the session and not after it, so a notification that arrives
                    // during the session leads to another one. Several that arrive together are
                    // served by a single session.
                    pending = false;
                }
                // Runs outside the lock, so the listener's callbacks needn't wait for a session to
                // end.
                b.sync(45);
            }
        });

        std::vector<double> times;
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer timer;
            // The time spans A's save, A's session, the notification and B's session, and is read
            // to about the 2 ms of the polling sleep below.
            timer.start();
            const QUuid id = a.addClipping(QStringLiteral("propagated %1").arg(i));
            a.sync(45);
            // A copy that hasn't arrived after 20 s ends the wait, and its time is still recorded,
            // as at least 20,000 ms.
            while (!b.has(id) && timer.elapsed() < 20'000)
                std::this_thread::sleep_for(2ms);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        stopping = true;
        wake.notify_all();
        // The thread uses B, the mutex and the flags by reference, so it must end before they go
        // out of scope.
        syncer.join();
        std::sort(times.begin(), times.end());
        // With 15 times the index is 7, the eighth smallest, which is the median.
        state.counters["sync_pg_propagation_ms"] = times[times.size() / 2];
    }
}

void BM_SyncPgDevices(benchmark::State& state) {
    // 10 accounts of 10 devices give the 100 in the counters' names.
    constexpr int accounts = 10;
    constexpr int devicesPerAccount = 10;
    for (auto _ : state) {
        if (!needsServer(state))
            return;
        Server& server = *Server::shared();
        std::vector<QString> roles;
        std::vector<std::unique_ptr<Device>> devices;
        for (int a = 0; a < accounts; ++a) {
            roles.push_back(server.createAccount());
            for (int d = 0; d < devicesPerAccount; ++d) {
                devices.push_back(std::make_unique<Device>(server, roles.back(), d == 0));
                // The first device of each account sets the history up.
                if (d == 0)
                    devices.back()->sync();
            }
        }

        // Each device: one edit a second, then a session.
        std::mutex mutex;
        std::vector<double> sessions;
        std::vector<std::thread> threads;
        // One deadline for all threads, so a device that starts later in the second makes no edits
        // beyond the others' end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(loadSeconds);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            // `i` is captured by value because the loop goes on changing it; the rest is captured
            // by reference and outlives the threads, which are joined below.
            threads.emplace_back([&, i] {
                // Each thread works on its own device, so `sessions` is the one container that
                // needs the mutex. Device 99 sleeps 990 ms first, just under the one-second
                // period.
                Device& device = *devices[i];
                // Spread the devices over the second.
                std::this_thread::sleep_for(std::chrono::milliseconds(10 * int(i)));
                int edit = 0;
                auto next = std::chrono::steady_clock::now();
                while (std::chrono::steady_clock::now() < until) {
                    device.addClipping(QStringLiteral("device %1 edit %2").arg(i).arg(++edit));
                    // Starts after the edit is saved, so the sample is the session without the
                    // local write.
                    QElapsedTimer timer;
                    timer.start();
                    device.sync(45);
                    {
                        std::lock_guard lock(mutex);
                        sessions.push_back(double(timer.nsecsElapsed()) / 1e6);
                    }
                    // Advances the planned time, not the current one, so delays don't add up. If
                    // the first session takes 1.4 s, the planned 1.0 s has passed, the second edit
                    // follows at once and the third is due at 2.0 s.
                    next += 1s;
                    std::this_thread::sleep_until(next);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();

        // Quiet: every device syncs until its account's history is one.
        for (int round = 0; round < 2; ++round) {
            // In the first round a device can sync before a later one uploads its last edits; the
            // second round brings those back to it.
            for (auto& device : devices)
                device->sync(120);
        }
        bool converged = true;
        for (int a = 0; a < accounts; ++a) {
            // Devices lie in account order, so account 3 has indexes 30 to 39: 30 is the reference
            // and 31 to 39 are compared with it.
            const auto reference = devices[std::size_t(a * devicesPerAccount)]->fingerprints();
            for (int d = 1; d < devicesPerAccount; ++d)
                converged =
                    converged && devices[std::size_t(a * devicesPerAccount + d)]->fingerprints() == reference;
        }
        std::sort(sessions.begin(), sessions.end());
        state.counters["sync_pg_devices_100_p50_ms"] = sessions[sessions.size() / 2];
        // On the sorted list, 6,000 sessions give index 5,700. Multiplying before dividing keeps
        // the integer arithmetic from rounding to zero.
        state.counters["sync_pg_devices_100_p95_ms"] = sessions[sessions.size() * 95 / 100];
        state.counters["sync_pg_devices_100_max_ms"] = sessions.back();
        state.counters["sync_pg_devices_100_converged"] = converged ? 1 : 0;
        state.counters["sync_pg_devices_100_sessions"] = double(sessions.size());
    }
}

// The server frozen (SIGSTOP of the server and its processes) for 60 s right
// after a copy on computer A, then thawed: the time from the thaw until the
// copy is in computer B's store, both wired as the application wires them.
void BM_SyncThawToPeer(benchmark::State& state) {
    for (auto _ : state) {
        if (!needsServer(state))
            return;
        Server& server = *Server::shared();
        const QString account = server.createAccount();
        const QString connection = server.connectionString(account);
        fixtures::AppSyncDevice a(connection, account, true);
        fixtures::AppSyncDevice b(connection, account, false);
        // Both computers must report being up to date before the first copy counts as a test of
        // the link.
        const bool ready = fixtures::spinUntil(
            [&] {
                return a.status().message == CloudSyncStatus::upToDateMessage &&
                       b.status().message == CloudSyncStatus::upToDateMessage;
            },
            60'000);
        // A trial copy shows that the path from A to B works, so a link that was broken from the
        // start isn't measured as a slow thaw.
        const QUuid before = a.addClipping(QStringLiteral("before the freeze"));
        if (!ready || !fixtures::spinUntil([&] { return b.has(before); }, 30'000)) {
            state.SkipWithError("the computers did not sync before the freeze");
            return;
        }
        const QString host = qEnvironmentVariable("BROVIK_PG_HOST");
        fixtures::signalCluster(host, SIGSTOP);
        // Made after the stop signal, so the server can't take it in before the freeze.
        const QUuid copied = a.addClipping(QStringLiteral("copied while frozen"));
        // The condition is never true, so the call uses up its whole limit, which is the length of
        // the freeze.
        fixtures::spinUntil([] { return false; }, 60'000);
        fixtures::signalCluster(host, SIGCONT);
        // Starts right after the continue signal, so the frozen minute isn't part of the result.
        QElapsedTimer sinceThaw;
        sinceThaw.start();
        if (!fixtures::spinUntil([&] { return b.has(copied); }, 120'000)) {
            state.SkipWithError("the copy did not reach the other computer");
            return;
        }
        state.counters["sync_thaw_to_peer_ms"] = double(sinceThaw.nsecsElapsed()) / 1e6;
    }
}

} // namespace

// One iteration each, as every pass creates accounts and stores and assigns its counters anew. The
// loop's own time includes that setup, so the counters carry the results.
BENCHMARK(BM_SyncThawToPeer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncPgUpload)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SyncPgPropagation)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncPgDevices)->Iterations(1)->Unit(benchmark::kSecond);
