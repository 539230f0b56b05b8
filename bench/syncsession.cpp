// Sync sessions against the in-memory cloud, with the live store on disk:
//   sync_upload_10k_s     a first session that uploads a history of 10,000
//                         clippings (texts of 20 to 400 characters) and ends up
//                         to date;
//   sync_idle_session_ms  median of sessions with nothing to upload or fetch.
#include "core/cloud/InMemoryCloudDevice.h"
#include "core/cloud/InMemoryCloudServer.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStateKey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace brovik;

namespace {

// BROVIK_SYNC_BENCH_COUNT sets another history size (for profiling).
const int clippingCount = qEnvironmentVariableIntValue("BROVIK_SYNC_BENCH_COUNT") > 0
                              ? qEnvironmentVariableIntValue("BROVIK_SYNC_BENCH_COUNT")
                              : 10'000;
const QString account = QStringLiteral("_bench");

// Members are destroyed in reverse order, so the coordinator goes before the controller it was
// given, and the temporary folder is removed after both. The status callback captures this, so a
// Device must stay at the address where it was built.
struct Device {
    QTemporaryDir root;
    std::shared_ptr<InMemoryCloudServer> server = std::make_shared<InMemoryCloudServer>();
    std::unique_ptr<PersistenceController> controller;
    std::unique_ptr<CloudSyncCoordinator> coordinator;
    CloudSyncStatus last;

    Device() {
        const QString folder = root.filePath(SyncMigration::directoryName);
        // QTemporaryDir creates only the root, so the subfolder for the store has to be made
        // before the controller is given a path inside it.
        QDir().mkpath(folder);
        PersistenceController::Options options;
        options.storeAt = QDir(folder).filePath(QStringLiteral("Brovik.sqlite"));
        options.syncEngine = true;
        controller = std::make_unique<PersistenceController>(options);
        SyncRepository setup(*controller);
        // Both values are written in one transaction before the coordinator is built. The account
        // stored here must be the one the cloud device below is made with.
        setup.transaction([&] {
            setup.setStateString(SyncStateKey::account, account);
            setup.setStateFlag(SyncStateKey::mayCreateZone, true);
        });
        auto cloud = InMemoryCloudDevice::make(server, account, root.filePath(QStringLiteral("assets")));
        coordinator = std::make_unique<CloudSyncCoordinator>(
            *controller, folder, CloudHistoryJoin::defaultZoneName, cloud,
            [this](const CloudSyncStatus& status) { last = status; });
    }

    void addClippings(int count) {
        // The fixed seed gives the same sequence of text lengths on every run, which keeps runs
        // comparable. bounded(30) yields 0 to 29, so a text repeats 1 to 30 times: "clipping 42 "
        // has 12 characters, and three repeats make 36.
        QRandomGenerator random(7);
        const auto context = controller->container().newBackgroundContext();
        context->performAndWait([&] {
            for (int i = 0; i < count; ++i) {
                const QString text = QStringLiteral("clipping %1 ").arg(i).repeated(1 + random.bounded(30));
                Clipping* clipping = Clipping::create(*context);
                clipping->setId(QUuid::createUuid());
                clipping->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-i));
                clipping->setTextContent(text);
                // The text is plain ASCII, so its count of UTF-16 units equals its count of bytes.
                clipping->setByteCount(text.size());
            }
            context->save();
        });
    }

    // Runs one session with room for any amount of work.
    void sync() { coordinator->syncNow(3600); }
};

void BM_SyncSession(benchmark::State& state) {
    for (auto _ : state) {
        Device device;
        device.addClippings(clippingCount);

        QElapsedTimer upload;
        upload.start();
        device.sync();
        const double uploadSeconds = double(upload.nsecsElapsed()) / 1e9;
        // Both the final status and the server's record count must agree, since a session that
        // stopped early would otherwise report too short a time.
        if (device.last.message != CloudSyncStatus::upToDateMessage ||
            device.server->recordCount(account, CloudHistoryJoin::defaultZoneName) != clippingCount) {
            state.SkipWithError(
                qPrintable(QStringLiteral("the upload did not finish: ") + device.last.message));
            return;
        }

        std::vector<double> idle;
        // Nothing is added between these sessions. Of the 15 sorted times, index 7 is the median.
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer timer;
            timer.start();
            device.sync();
            idle.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(idle.begin(), idle.end());
        // The counter's name is fixed: with another history size from the environment it holds the
        // time for that size.
        state.counters["sync_upload_10k_s"] = uploadSeconds;
        state.counters["sync_idle_session_ms"] = idle[idle.size() / 2];
    }
}

} // namespace

// One pass is enough, as each builds a whole history. The framework's own time includes that
// setup, so read the counters instead.
BENCHMARK(BM_SyncSession)->Iterations(1)->Unit(benchmark::kSecond);
