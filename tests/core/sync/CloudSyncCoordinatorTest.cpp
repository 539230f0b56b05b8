// Sync sessions between devices on the in-memory cloud and on PostgreSQL: the chain of upload and
// fetch passes, the session's start checks, back-off, pause and failure, the
// outgoing batches and the handling of the engine's events.
#include "core/sync/CloudSyncCoordinator.h"

#include "core/cloud/CloudError.h"
#include "core/support/Json.h"
#include "core/sync/CloudRecordCodec.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncLease.h"
#include "core/sync/SyncManifest.h"
#include "core/sync/SyncRetry.h"

#include "tests/core/sync/SyncClockFixture.h"
#include "tests/core/sync/SyncDeviceFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace brovik {

// Reaches into a coordinator to drive its delegate callbacks the way the
// engine of a running session does.
class CloudSyncCoordinatorTestAccess {
public:
    // Puts the coordinator into a session with `engine` under `work`, as the
    // session body does before its chain.
    static void beginSession(CloudSyncCoordinator& coordinator,
                             const std::shared_ptr<CloudSyncEngine>& engine,
                             const std::shared_ptr<SyncCancellation>& work) {
        // These members are set under the coordinator's own mutex, as a group, so that no callback
        // sees a session that is half begun.
        std::lock_guard lock(coordinator.mutex_);
        coordinator.running_ = true;
        coordinator.work_ = work;
        coordinator.engine_ = engine;
        // The repository gets the same token as the session, so one cancel reaches both.
        coordinator.repository_.setCancellation(work);
    }
    // Undoes beginSession field by field. With engine_ empty, an engine that is still alive no
    // longer belongs to a session.
    static void endSession(CloudSyncCoordinator& coordinator) {
        std::lock_guard lock(coordinator.mutex_);
        coordinator.running_ = false;
        coordinator.work_.reset();
        coordinator.engine_.reset();
        coordinator.repository_.setCancellation(nullptr);
    }
    static std::shared_ptr<CloudSyncEngine> makeEngine(CloudSyncCoordinator& coordinator,
                                                       std::shared_ptr<CloudDatabase> database) {
        CloudSyncEngine::Configuration configuration;
        configuration.database = std::move(database);
        // The delegate is a plain pointer to the coordinator, which therefore has to outlive the
        // engine's use of it.
        configuration.delegate = static_cast<CloudSyncEngine::Delegate*>(&coordinator);
        return std::make_shared<CloudSyncEngine>(std::move(configuration));
    }
    static void handle(CloudSyncCoordinator& coordinator, const CloudSyncEngineEvent& event,
                       CloudSyncEngine& engine) {
        static_cast<CloudSyncEngine::Delegate&>(coordinator).handleEvent(event, engine);
    }
    static std::optional<CloudSyncEngine::RecordZoneChangeBatch> nextBatch(CloudSyncCoordinator& coordinator,
                                                                           CloudSyncEngine& engine) {
        // The scope names just the coordinator's zone, with no further restriction, as for a send
        // that was asked for explicitly.
        const CloudSyncEngine::SendChangesContext context{
            CloudSyncEngine::SyncReason::explicitly,
            {CloudSyncEngine::Scope::zones({coordinator.zoneID()}), std::nullopt}};
        return static_cast<CloudSyncEngine::Delegate&>(coordinator)
            .nextRecordZoneChangeBatch(context, engine);
    }
    static void queue(CloudSyncCoordinator& coordinator, CloudSyncEngine& engine) {
        coordinator.queuePendingChanges(engine);
    }
    // Holds the first reason for which an event handler gave up the session; it is empty as long
    // as nothing went wrong.
    static const std::optional<Error>& failure(const CloudSyncCoordinator& coordinator) {
        return coordinator.failure_;
    }
    // Grows when a batch is handed out: after a batch of 20 records it is 20.
    static std::size_t sentCount(const CloudSyncCoordinator& coordinator) { return coordinator.sent_.size(); }
};

} // namespace brovik

using namespace brovik;
using namespace std::chrono_literals;
using fixtures::SyncDevice;
using fixtures::waitUntil;
using Access = CloudSyncCoordinatorTestAccess;
using Call = CloudFaultScript::Call;
using Phase = CloudSyncStatus::Phase;

namespace {

const QString alice = QStringLiteral("_alice");

bool isFailure(const std::optional<Error>& error, SyncFailure failure) {
    // An empty optional is no match, so a test that expects a failure also fails when there was
    // none.
    return error && SyncFailureError::matches(*error, failure);
}

// Sessions run against each backend of the cloud layer.
class CloudSyncCoordinatorTest : public ::testing::TestWithParam<fixtures::CloudBackendKind> {
protected:
    void SetUp() override {
        // The requirement is checked ahead of making the backend and only for PostgreSQL, so the
        // in-memory runs need no server.
        if (GetParam() == fixtures::CloudBackendKind::postgres)
            BROVIK_REQUIRE_POSTGRES();
        server = fixtures::CloudBackend::make(GetParam());
    }

    std::shared_ptr<fixtures::CloudBackend> server;
    std::shared_ptr<fixtures::ManualSyncClock> clock = std::make_shared<fixtures::ManualSyncClock>();

    // Without a clock of its own a device runs on real time. Tests that need a deadline to pass
    // hand in the manual clock and advance it.
    std::unique_ptr<SyncDevice> device(bool mayCreateZone = true,
                                       std::shared_ptr<SyncClock> deviceClock = nullptr) {
        return std::make_unique<SyncDevice>(server, alice, mayCreateZone,
                                            deviceClock ? deviceClock : SyncClock::boot());
    }
    // Runs a session on a thread of its own: the way the driver's task runs one.
    static std::thread syncInBackground(SyncDevice& device, double timeout = 45) {
        // The device is captured by reference, so the thread must be joined before the device goes
        // away.
        return std::thread([&device, timeout] { device.sync(timeout); });
    }
};

// MARK: Both ways

TEST_P(CloudSyncCoordinatorTest, EditsOnEitherDeviceReachTheOther) {
    // The first device may create the zone; the second one, made with false below, can only join
    // it.
    auto first = device(true);
    const QUuid group = first->addGroup(QStringLiteral("Work"));
    const QUuid kept = first->addClipping(QStringLiteral("kept"), group);
    const QUuid edited = first->addClipping(QStringLiteral("before"));
    const QUuid removed = first->addClipping(QStringLiteral("removed"));

    first->sync();
    EXPECT_EQ(first->status().message, CloudSyncStatus::upToDateMessage);
    EXPECT_EQ(first->status().phase, Phase::complete);
    // One group and three clippings.
    EXPECT_EQ(first->status().uploadedChanges, 4);
    EXPECT_EQ(server->recordCount(alice, CloudHistoryJoin::defaultZoneName), 4);

    auto second = device(false);
    second->sync();
    EXPECT_EQ(second->status().message, CloudSyncStatus::upToDateMessage);
    // The recent-first download brings all four, and the full fetch again.
    EXPECT_EQ(second->status().receivedChanges, 8);
    // Equal fingerprints mean equal content on both devices, and the size check rules out that
    // both are merely empty.
    EXPECT_EQ(second->fingerprints(), first->fingerprints());
    EXPECT_EQ(second->fingerprints().size(), 4u);

    second->setText(edited, QStringLiteral("after"));
    second->remove(Clipping::entityName, removed);
    const QUuid added = second->addClipping(QStringLiteral("new on the second"), group);
    second->sync();
    EXPECT_EQ(second->status().message, CloudSyncStatus::upToDateMessage);
    // The edit, the removal and the new clipping have all gone up, so nothing is left for a later
    // session.
    EXPECT_EQ(second->pendingCount(), 0);

    first->sync();
    EXPECT_EQ(first->fingerprints(), second->fingerprints());
    const std::map<QUuid, QString> texts = first->texts();
    // Four clippings were made in all and one was removed.
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts.at(kept), QStringLiteral("kept"));
    EXPECT_EQ(texts.at(edited), QStringLiteral("after"));
    EXPECT_EQ(texts.at(added), QStringLiteral("new on the second"));
    EXPECT_FALSE(texts.contains(removed));
    // The deletion travelled as a document, never as a deleted cloud record.
    EXPECT_EQ(server->recordCount(alice, CloudHistoryJoin::defaultZoneName), 5);
}

TEST_P(CloudSyncCoordinatorTest, AnIdleSessionSendsNothingAndIsUpToDate) {
    auto idle = device();
    // The first session gets the one-time work, such as creating the zone, out of the way, so the
    // second one is truly idle.
    idle->sync();
    // Clears the recorded statuses; the message list below is then that of the second session
    // alone.
    idle->forgetPublished();
    const int sendsBefore = idle->cloud->calls(Call::modifyRecords);

    idle->sync();
    const CloudSyncStatus status = idle->status();
    EXPECT_EQ(idle->cloud->calls(Call::modifyRecords), sendsBefore);
    EXPECT_EQ(status.message, QStringLiteral("Up to date with Pandelworth Sync"));
    EXPECT_EQ(status.phase, Phase::complete);
    EXPECT_FALSE(status.needsContinuation);
    EXPECT_FALSE(status.running);
    ASSERT_TRUE(status.lastSync && status.lastFetch);
    // A completed session stores one moment for both, so equality is exact and needs no tolerance.
    EXPECT_EQ(*status.lastSync, *status.lastFetch);
    EXPECT_EQ(idle->stateDate(SyncStateKey::lastSync), status.lastSync);
    // Nothing to upload: no uploading step is shown.
    EXPECT_EQ(idle->messages(),
              (QStringList{CloudSyncStatus::checkingMessage, CloudSyncStatus::downloadingHistoryMessage,
                           CloudSyncStatus::finishingMessage, CloudSyncStatus::upToDateMessage,
                           CloudSyncStatus::upToDateMessage}));
}

TEST_P(CloudSyncCoordinatorTest, ChangesLeftAfterTheLastPassAskForAnotherSession) {
    auto busy = device();
    // The first session is complete, so there is a last sync time to compare with afterwards.
    busy->sync();
    const std::optional<QDateTime> lastSync = busy->status().lastSync;
    // Edits that arrive while the final fetch runs are left for the next session.
    busy->onChanged = [&](const CloudSyncStatus& status) {
        // This message marks the start of the last fetch. By then the upload passes are over, so
        // the three clippings cannot go up in this session.
        if (status.message == CloudSyncStatus::finishingMessage) {
            busy->onChanged = nullptr;
            for (int i = 0; i < 3; ++i)
                busy->addClipping(QStringLiteral("late %1").arg(i));
        }
    };
    busy->sync();
    CloudSyncStatus status = busy->status();
    EXPECT_EQ(status.message, QStringLiteral("3 changes waiting to upload"));
    EXPECT_EQ(status.phase, Phase::waiting);
    EXPECT_EQ(status.pending, 3);
    EXPECT_TRUE(status.needsContinuation);
    // With changes left over the session does not count as a full sync, so the date stays at the
    // earlier one.
    EXPECT_EQ(status.lastSync, lastSync);

    busy->sync();
    status = busy->status();
    EXPECT_EQ(status.message, CloudSyncStatus::upToDateMessage);
    EXPECT_FALSE(status.needsContinuation);
    // Only the three late clippings were ever made, so this shows that the second session took up
    // all that the first left.
    EXPECT_EQ(server->recordCount(alice, CloudHistoryJoin::defaultZoneName), 3);
}

// MARK: Start of a session

TEST_P(CloudSyncCoordinatorTest, ASessionWhileOneRunsReturnsSilently) {
    auto device = this->device();
    device->addClipping(QStringLiteral("waiting"));
    // The account question comes first in a session, so hanging it holds the session at its very
    // start.
    device->cloud->hangNext(Call::userRecordName, 1);
    std::thread session = syncInBackground(*device);
    // Once the call hangs, the session is known to be running. Without the wait, the sync below
    // could start first and become the session itself.
    ASSERT_TRUE(waitUntil([&] { return device->cloud->hangingCalls() == 1; }));

    const std::size_t publishedBefore = device->published().size();
    device->sync();
    // Not even a status goes out: the second call must not overwrite what the running session
    // shows.
    EXPECT_EQ(device->published().size(), publishedBefore);
    EXPECT_TRUE(device->status().running);

    // Ends the hanging question; otherwise the join below would wait for the session's 45 seconds.
    device->coordinator->cancel();
    session.join();
    const CloudSyncStatus status = device->status();
    EXPECT_FALSE(status.running);
    EXPECT_TRUE(status.needsContinuation);
    EXPECT_EQ(status.message, QStringLiteral("1 changes saved; continuing sync…"));
    // A stop is no failure, so neither a retry time nor a failure count is stored and the next
    // session may start at once.
    EXPECT_FALSE(device->stateDate(SyncStateKey::retryAfter));
    EXPECT_FALSE(device->stateInteger(SyncStateKey::failureCount));
}

TEST_P(CloudSyncCoordinatorTest, AFutureRetryTimeStopsOrdinarySessionsBeforeTheNetwork) {
    auto device = this->device();
    const QDateTime retry = QDateTime::currentDateTimeUtc().addSecs(3600);
    device->withRepository(
        [&](SyncRepository& repository) { repository.setStateDate(SyncStateKey::retryAfter, retry); });
    // Plays the leftover staging folder of an earlier session. It has to be gone below even though
    // this session stops before the network.
    QDir().mkpath(device->uploads());

    device->sync();
    CloudSyncStatus status = device->status();
    EXPECT_EQ(device->cloud->calls(Call::any), 0);
    // The expected text uses the date read back from the repository, so it agrees with whatever
    // precision is stored.
    EXPECT_EQ(status.message,
              CloudSyncStatus::nextRetryMessage(device->stateDate(SyncStateKey::retryAfter).value()));
    EXPECT_TRUE(status.message.startsWith(QStringLiteral("Next sync retry: ")));
    EXPECT_FALSE(status.running);
    // No continuation is asked for, or the driver would start sessions again and again until the
    // retry time is reached.
    EXPECT_FALSE(status.needsContinuation);
    EXPECT_FALSE(QFileInfo::exists(device->uploads()));

    // The status menu's sync runs anyway.
    device->sync(45, true);
    status = device->status();
    EXPECT_EQ(status.message, CloudSyncStatus::upToDateMessage);
    // The same stored retry time is still an hour away, so the calls can only come from the second
    // argument of sync.
    EXPECT_GT(device->cloud->calls(Call::any), 0);
}

TEST_P(CloudSyncCoordinatorTest, ABusyEngineLeaseWritesNoRetryStateAndLeavesUploadsAlone) {
    auto device = this->device();
    QDir().mkpath(device->uploads());
    // Holds the engine lock for the rest of the test, in the way another process would.
    const SyncLease other(QDir(device->directory()).filePath(QStringLiteral("engine.lock")), true);

    device->sync();
    EXPECT_EQ(device->status().message,
              QStringLiteral("Another Pandelworth process is syncing. Changes remain queued."));
    EXPECT_EQ(device->cloud->calls(Call::any), 0);
    // Finding the lock taken is not this device's failure. Counting it would delay the next
    // session by a back-off.
    EXPECT_FALSE(device->stateInteger(SyncStateKey::failureCount));
    EXPECT_FALSE(device->stateDate(SyncStateKey::retryAfter));
    // The files in this folder may belong to the session that holds the lock. Only the holder of
    // the lock may clear it.
    EXPECT_TRUE(QFileInfo::exists(device->uploads()));
}

TEST_P(CloudSyncCoordinatorTest, SessionsThatCannotStartFailWithTheirReasonAndBackOff) {
    struct Case {
        const char* name;
        // Puts the obstacle in place after the device is made and before its only session.
        std::function<void(SyncDevice&)> arrange;
        QString message;
    };
    const Case cases[] = {
        {"the zone was blocked",
         [](SyncDevice& device) {
             device.withRepository([](SyncRepository& repository) {
                 repository.setStateFlag(SyncStateKey::zoneBlocked, true);
             });
         },
         SyncFailureError::errorDescription(SyncFailure::zoneRemoved)},
        {"another account is signed in",
         [](SyncDevice& device) { device.cloud->setAccount(QStringLiteral("_bob")); },
         SyncFailureError::errorDescription(SyncFailure::accountChanged)},
        {"a local-only activation",
         [](SyncDevice& device) {
             // The manifest is written to the place where the activation is looked up, and says
             // that this device does not use the cloud.
             SyncManifest::localOnlyActivation().write(
                 QDir(device.directory()).filePath(SyncMigration::activationFileName));
         },
         SyncFailureError::errorDescription(SyncFailure::migrationRequired)},
        {"a joining device finds no zone", [](SyncDevice&) {},
         CloudError::make(CloudError::zoneNotFound).localizedDescription()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend for each row, so no zone or record of an earlier row can hide a failure of
        // the next.
        server = fixtures::CloudBackend::make(GetParam());
        // Only the joining row may not create the zone; the others could, which makes the check
        // for zero records meaningful.
        auto device =
            this->device(QString::fromLatin1(c.name) != QLatin1String("a joining device finds no zone"));
        c.arrange(*device);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        device->sync();
        EXPECT_EQ(device->status().message, c.message);
        EXPECT_FALSE(device->status().needsContinuation);
        EXPECT_EQ(device->stateInteger(SyncStateKey::failureCount), 1);
        const std::optional<QDateTime> retry = device->stateDate(SyncStateKey::retryAfter);
        ASSERT_TRUE(retry);
        // The first failure sets the retry about 60 seconds ahead. The time is taken before the
        // session starts, so the distance also includes its running time, for which the 5 seconds
        // leave room.
        EXPECT_NEAR(double(before.msecsTo(*retry)) / 1000, 60, 5);
        // These sessions end before a zone is made, so the flag must not claim that there is one.
        EXPECT_FALSE(device->stateFlag(SyncStateKey::zoneCreated));
        EXPECT_EQ(server->recordCount(alice, CloudHistoryJoin::defaultZoneName), 0);
    }
}

// MARK: Stops

TEST_P(CloudSyncCoordinatorTest, TheWatchdogPausesASessionWhoseSendHangs) {
    // On the manual clock the 45 seconds of the session pass only at the advance below, after the
    // send is known to hang.
    auto device = this->device(true, clock);
    device->addClipping(QStringLiteral("stuck"));
    device->cloud->hangNext(Call::modifyRecords, 1);
    std::thread session = syncInBackground(*device);
    ASSERT_TRUE(waitUntil([&] { return device->cloud->hangingCalls() == 1; }));
    // Exactly the session's timeout: reaching the deadline is enough, it need not be exceeded.
    clock->advance(45s);
    session.join();

    const QStringList messages = device->messages();
    const qsizetype cancelled =
        messages.indexOf(QStringLiteral("Sync paused; pending changes are saved for retry"));
    // indexOf gives -1 when the pause was never shown. The check on the following message would
    // then look at the start of the list.
    ASSERT_GE(cancelled, 0);
    // The pause goes out at the moment the deadline is reached; the session's own closing status,
    // with the number of changes, follows directly after it.
    EXPECT_EQ(messages.mid(cancelled + 1).first(), QStringLiteral("1 changes saved; continuing sync…"));
    const CloudSyncStatus status = device->status();
    EXPECT_EQ(status.message, QStringLiteral("1 changes saved; continuing sync…"));
    EXPECT_EQ(status.phase, Phase::uploading);
    EXPECT_TRUE(status.needsContinuation);
    // One session that runs out of time asks to be continued and does not back off; only a row of
    // them does.
    EXPECT_FALSE(device->stateDate(SyncStateKey::retryAfter));
    // The send never got an answer, so the change must still count as pending.
    EXPECT_EQ(device->pendingCount(), 1);
}

TEST_P(CloudSyncCoordinatorTest, CancelOutsideASessionOnlyPublishesThePause) {
    auto device = this->device();
    // A token that belongs to no running session is ignored, so a watchdog left over from an
    // earlier session cannot show a pause.
    device->coordinator->cancel(SyncCancellation::make(10));
    EXPECT_TRUE(device->published().empty());
    // Without a token the cancel is the user's, and the pause is shown even though no session
    // runs.
    device->coordinator->cancel();
    EXPECT_EQ(device->messages(), QStringList{CloudSyncStatus::cancelledMessage});
    // An expired token never starts anything.
    device->sync(0);
    EXPECT_EQ(device->status().message, CloudSyncStatus::pausedMessage);
    // The deadline is looked at before the first question to the cloud.
    EXPECT_EQ(device->cloud->calls(Call::any), 0);
}

// A server that hangs: every session reaches its deadline. The first ones ask
// for a continuation; after a few in a row without progress the back-off of a
// failure applies, so the driver does not restart them every second.
TEST_P(CloudSyncCoordinatorTest, SessionsThatKeepStallingBackOff) {
    auto device = this->device(true, clock);
    device->addClipping(QStringLiteral("never sent"));
    // One hang for each round of the loop; the session after the loop would get its answer if it
    // asked.
    device->cloud->hangNext(Call::userRecordName, CloudSyncCoordinator::stalledSessionLimit);
    for (int i = 1; i <= CloudSyncCoordinator::stalledSessionLimit; ++i) {
        SCOPED_TRACE(i);
        std::thread session = syncInBackground(*device);
        // The call count has to reach i as well: the hang counted must be that of this round and
        // not the rest of the one before.
        ASSERT_TRUE(waitUntil([&] {
            return device->cloud->calls(Call::userRecordName) == i && device->cloud->hangingCalls() == 1;
        }));
        // Each round uses up the whole timeout of its session, which is what makes it a stall.
        clock->advance(45s);
        session.join();
        // The abandoned call winds down on its own thread.
        ASSERT_TRUE(waitUntil([&] { return device->cloud->hangingCalls() == 0; }));
        // Up to the limit each stall asks for a continuation. The last one stores a retry time
        // instead; the two never appear together.
        const bool last = i == CloudSyncCoordinator::stalledSessionLimit;
        EXPECT_EQ(device->status().needsContinuation, !last);
        EXPECT_EQ(device->stateDate(SyncStateKey::retryAfter).has_value(), last);
    }
    // The whole row of stalls counts as one failure, so the back-off starts at its first step.
    EXPECT_EQ(device->stateInteger(SyncStateKey::failureCount), 1);
    EXPECT_TRUE(device->status().message.startsWith(QStringLiteral("Next sync retry: ")));

    const int calls = device->cloud->calls(Call::any);
    device->sync();
    // The stored retry time stops an ordinary session before it asks anything.
    EXPECT_EQ(device->cloud->calls(Call::any), calls);
    EXPECT_TRUE(device->status().message.startsWith(QStringLiteral("Next sync retry: ")));
}

TEST_P(CloudSyncCoordinatorTest, AStopAskedForIsNoStall) {
    auto device = this->device(true, clock);
    device->addClipping(QStringLiteral("one"));
    // One round more than the limit: if a cancel were counted as a stall, a retry time would have
    // been stored by the end.
    for (int i = 1; i <= CloudSyncCoordinator::stalledSessionLimit + 1; ++i) {
        // Cancelled before the deadline: a stop, not a stall.
        device->cloud->hangNext(Call::userRecordName, 1);
        std::thread session = syncInBackground(*device);
        ASSERT_TRUE(waitUntil([&] {
            return device->cloud->calls(Call::userRecordName) == i && device->cloud->hangingCalls() == 1;
        }));
        // The manual clock is never advanced here, so the deadline cannot be what ends the
        // session.
        device->coordinator->cancel();
        session.join();
        ASSERT_TRUE(waitUntil([&] { return device->cloud->hangingCalls() == 0; }));
    }
    EXPECT_TRUE(device->status().needsContinuation);
    EXPECT_FALSE(device->stateDate(SyncStateKey::retryAfter));
}

// MARK: Upload and fetch passes

TEST_P(CloudSyncCoordinatorTest, ServerRecordChangedFailuresAreResentTwiceThenLeftToTheFetch) {
    auto device = this->device();
    device->addClipping(QStringLiteral("contested"));
    // Three failures cover the first send of a pass and its two repeats, which uses up what one
    // pass may try.
    device->cloud->failNext(Call::modifyRecords, 3, CloudError::make(CloudError::serverRecordChanged));
    device->sync();
    // The first pass: three sends, queued before the first and after each
    // failure (four). The next pass sends successfully (one queue, one more
    // after the saved batch); the last pass queues once and finds nothing.
    EXPECT_EQ(device->cloud->calls(Call::modifyRecords), 4);
    EXPECT_EQ(device->coordinator->queuedPendingChangesCount(), 7);
    // Using up the repeats does not fail the session. The fetch that follows brings in the
    // server's version and the next pass can send again.
    EXPECT_EQ(device->status().message, CloudSyncStatus::upToDateMessage);
    EXPECT_EQ(server->recordCount(alice, CloudHistoryJoin::defaultZoneName), 1);
}

TEST_P(CloudSyncCoordinatorTest, OtherSendFailuresEndTheSession) {
    if (GetParam() == fixtures::CloudBackendKind::postgres)
        GTEST_SKIP()
            << "The server's faults carry a code and a retry-after, not item errors or other domains.";
    const CloudItemID item =
        CloudRecordID{QStringLiteral("Clipping:x"), CloudZoneID{CloudHistoryJoin::defaultZoneName}};
    // Three errors that look like a conflict but are not one: a partial failure with one other
    // error among its items, one without items, and the conflict's code in a foreign domain.
    const Error failures[] = {
        CloudError::makePartialFailure({{item, CloudError::make(CloudError::serverRecordChanged)},
                                        {item, CloudError::make(CloudError::zoneNotFound)}}),
        CloudError::makePartialFailure({}),
        Error(QStringLiteral("OtherDomain"), CloudError::serverRecordChanged),
    };
    for (const Error& failure : failures) {
        SCOPED_TRACE(failure.what());
        server = fixtures::CloudBackend::make(GetParam());
        auto device = this->device();
        device->addClipping(QStringLiteral("refused"));
        device->cloud->failNext(Call::modifyRecords, 1, failure);
        device->sync();
        // One send means there was no repeat, which is kept for conflicts.
        EXPECT_EQ(device->cloud->calls(Call::modifyRecords), 1);
        EXPECT_EQ(device->status().message, failure.localizedDescription());
        EXPECT_EQ(device->stateInteger(SyncStateKey::failureCount), 1);
        // The refused clipping stays pending for the session after the back-off.
        EXPECT_EQ(device->pendingCount(), 1);
        // No fetch pass ran.
        EXPECT_EQ(device->cloud->calls(Call::zoneChanges), 0);
    }
}

TEST_P(CloudSyncCoordinatorTest, AFailedFetchKeepsTheLastFetchTime) {
    auto device = this->device();
    device->sync();
    const std::optional<QDateTime> lastFetch = device->stateDate(SyncStateKey::lastFetch);
    ASSERT_TRUE(lastFetch);
    // Only the fetch is made to fail, so the session gets past its start and its upload pass
    // first.
    device->cloud->failNext(Call::zoneChanges, 1, CloudError::make(CloudError::networkFailure));
    device->sync();
    EXPECT_EQ(device->status().message, CloudError::make(CloudError::networkFailure).localizedDescription());
    // The date stands for the last fetch that succeeded. It is checked in the repository and in
    // the status, which must not drift apart.
    EXPECT_EQ(device->stateDate(SyncStateKey::lastFetch), lastFetch);
    EXPECT_EQ(device->status().lastFetch, lastFetch);
}

TEST_P(CloudSyncCoordinatorTest, ServerRecordChangedIsToldThroughNestedPartialFailures) {
    const CloudItemID item =
        CloudRecordID{QStringLiteral("Clipping:x"), CloudZoneID{CloudHistoryJoin::defaultZoneName}};
    // Wraps the error depth times, so depth 2 gives a partial failure inside a partial failure
    // around the inner error.
    const auto nested = [&](Error inner, int depth) {
        for (int i = 0; i < depth; ++i)
            inner = CloudError::makePartialFailure({{item, inner}});
        return inner;
    };
    const Error changed = CloudError::make(CloudError::serverRecordChanged);
    EXPECT_TRUE(CloudSyncCoordinator::isServerRecordChanged(changed));
    EXPECT_TRUE(CloudSyncCoordinator::isServerRecordChanged(
        CloudError::makePartialFailure({{item, changed}, {item, changed}})));
    // All items must be conflicts. One missing zone among them is not cured by sending again.
    EXPECT_FALSE(CloudSyncCoordinator::isServerRecordChanged(CloudError::makePartialFailure(
        {{item, changed}, {item, CloudError::make(CloudError::zoneNotFound)}})));
    // An empty list has no item that says otherwise, but that is not enough to call it a conflict.
    EXPECT_FALSE(CloudSyncCoordinator::isServerRecordChanged(CloudError::makePartialFailure({})));
    // The domain counts as well as the code.
    EXPECT_FALSE(CloudSyncCoordinator::isServerRecordChanged(Error(QStringLiteral("Other"), 14)));
    EXPECT_TRUE(CloudSyncCoordinator::isServerRecordChanged(nested(changed, 7)));
    // The search goes through seven wrappers and gives up at the eighth, so a deeply nested error
    // cannot keep it going without end.
    EXPECT_FALSE(CloudSyncCoordinator::isServerRecordChanged(nested(changed, 8)));
}

// Each TEST_P above runs once for each of these backends, with the backend's name in the name of
// the test.
INSTANTIATE_TEST_SUITE_P(Backends, CloudSyncCoordinatorTest,
                         testing::Values(fixtures::CloudBackendKind::memory,
                                         fixtures::CloudBackendKind::postgres),
                         fixtures::backendName);

// MARK: Outgoing batches and engine events

class CloudSyncDelegateTest : public ::testing::Test {
protected:
    std::shared_ptr<fixtures::CloudBackend> server = fixtures::CloudBackend::memory();
    std::unique_ptr<SyncDevice> local = std::make_unique<SyncDevice>(server, alice, true);
    // Declared after local, so it is destroyed first and never outlives the coordinator that its
    // delegate pointer refers to.
    std::shared_ptr<CloudSyncEngine> engine = Access::makeEngine(*local->coordinator, local->cloud);
    // Long enough that no deadline ends the work in the middle of a test; a stop comes only from a
    // test that cancels it.
    std::shared_ptr<SyncCancellation> work = SyncCancellation::make(600);
    // Uses the coordinator's own zone, so records made with it are taken as records of the
    // history.
    CloudRecordCodec codec{local->coordinator->zoneID(), local->uploads()};

    // Only the session's state is set up, no upload or fetch pass runs. The tests call the
    // handlers directly and see the effect of one event at a time.
    void SetUp() override { Access::beginSession(*local->coordinator, engine, work); }
    void TearDown() override { Access::endSession(*local->coordinator); }

    void handle(const CloudSyncEngineEvent& event) { Access::handle(*local->coordinator, event, *engine); }
    const std::optional<Error>& failure() const { return Access::failure(*local->coordinator); }

    // A new clipping as another device's document: every field of the entity.
    static SyncDocument clippingDocument(const QString& text, const QUuid& id = QUuid::createUuid()) {
        SyncDocument document =
            SyncDocument::empty(SyncDocument::recordKey(SyncDocument::clippingEntity, id));
        // Fields without a value are written as explicit nulls rather than left out, so the
        // document is complete when it is applied.
        const SyncValue none = SyncValue::null();
        document.applying({{QStringLiteral("createdAt"), SyncValue::date(86400.0)},
                           {QStringLiteral("typeRaw"), SyncValue::integer(0)},
                           {QStringLiteral("textContent"), SyncValue::string(text)},
                           {QStringLiteral("binaryContent"), none},
                           {QStringLiteral("fileBookmarks"), none},
                           {QStringLiteral("urlString"), none},
                           {QStringLiteral("preview"), none},
                           {QStringLiteral("title"), none},
                           {QStringLiteral("checksum"), none},
                           {QStringLiteral("sourceAppName"), none},
                           {QStringLiteral("sourceBundleID"), none},
                           {QStringLiteral("byteCount"), SyncValue::integer(text.size())},
                           {QStringLiteral("orderInPinboard"), SyncValue::integer(0)},
                           {QStringLiteral("thumbnailData"), none},
                           {QStringLiteral("pinboard"), none}},
                          QStringLiteral("remote-writer"));
        return document;
    }
};

TEST_F(CloudSyncDelegateTest, ABatchHoldsTheTwentySmallestPendingRecords) {
    std::map<int, QString> keysByLength;
    std::vector<int> lengths;
    // Lengths 10 to 34, which makes 25 clippings, five more than a batch takes.
    for (int length = 10; length < 35; ++length)
        lengths.push_back(length);
    // The longest is added first. A batch in order of creation would hold lengths 34 down to 15
    // instead of the 10 to 29 expected below.
    std::reverse(lengths.begin(), lengths.end());
    for (int length : lengths)
        keysByLength[length] = SyncDocument::recordKey(SyncDocument::clippingEntity,
                                                       local->addClipping(QString(length, QLatin1Char('x'))));
    Access::queue(*local->coordinator, *engine);
    // Queuing has no limit of its own; the cut to twenty is made when a batch is asked for.
    EXPECT_EQ(engine->state().pendingRecordZoneChanges().size(), 25);

    const auto batch = Access::nextBatch(*local->coordinator, *engine);
    ASSERT_TRUE(batch);
    QStringList names;
    for (const CloudRecord& record : batch->recordsToSave)
        names.append(record.recordID().recordName);
    QStringList expected;
    // Lengths 10 to 29 in rising order. The lists are compared as a whole, so the order inside the
    // batch is checked too.
    for (int length = 10; length < 30; ++length)
        expected.append(keysByLength[length]);
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(batch->recordIDsToDelete.isEmpty());
    // The records handed out are remembered, so their number matches the batch and not the 25 that
    // are queued.
    EXPECT_EQ(Access::sentCount(*local->coordinator), 20u);
}

TEST_F(CloudSyncDelegateTest, OnlyQueuedSavesOfTheZoneThatAreStillPendingAreSent) {
    // The clipping is pending in the repository, but the engine has not been told about it, and
    // that alone gives no batch.
    const QUuid id = local->addClipping(QStringLiteral("not queued yet"));
    EXPECT_FALSE(Access::nextBatch(*local->coordinator, *engine));
    // A save of another zone, and a deletion, are passed over.
    engine->state().add({{CloudPendingRecordZoneChange::Kind::saveRecord,
                          CloudRecordID{SyncDocument::recordKey(SyncDocument::clippingEntity, id),
                                        CloudZoneID{QStringLiteral("BrovikV2-other")}}},
                         {CloudPendingRecordZoneChange::Kind::deleteRecord,
                          CloudRecordID{SyncDocument::recordKey(SyncDocument::clippingEntity, id),
                                        local->coordinator->zoneID()}}});
    // The engine's queue is no longer empty, and the key is that of a pending clipping, yet
    // neither entry is a save in this zone.
    EXPECT_FALSE(Access::nextBatch(*local->coordinator, *engine));
    Access::queue(*local->coordinator, *engine);
    // Now the engine has the save queued and the repository still has the change pending; both are
    // needed.
    EXPECT_EQ(Access::nextBatch(*local->coordinator, *engine)->recordsToSave.size(), 1);
}

TEST_F(CloudSyncDelegateTest, EventsOfAnotherEngineChangeNothing) {
    // Has the same coordinator as its delegate but is not the engine of the session, like one that
    // is left over from an earlier session.
    const auto stale = Access::makeEngine(*local->coordinator, local->cloud);
    Access::handle(
        *local->coordinator,
        CloudSyncEngineEvents::FetchedRecordZoneChanges{{codec.encode(clippingDocument("late"), {})}, {}},
        *stale);
    // The record itself is valid and of the right zone, so only the identity of the engine keeps
    // it out.
    EXPECT_TRUE(local->texts().empty());
    EXPECT_FALSE(failure());
}

TEST_F(CloudSyncDelegateTest, OnlyASignInOfTheStoredAccountIsAccepted) {
    using Kind = CloudSyncEngineEvents::AccountChange::Kind;
    handle(CloudSyncEngineEvents::AccountChange{Kind::signIn, std::nullopt, alice});
    EXPECT_FALSE(failure());

    // With no stored account there is nothing to compare with, so even the same user is refused
    // rather than taken on trust.
    local->withRepository([](SyncRepository& repository) { repository.removeState(SyncStateKey::account); });
    handle(CloudSyncEngineEvents::AccountChange{Kind::signIn, std::nullopt, alice});
    EXPECT_TRUE(isFailure(failure(), SyncFailure::accountChanged));
    // The status shows the reason while the event is handled, without waiting for the end of the
    // session.
    EXPECT_EQ(local->status().message, SyncFailureError::errorDescription(SyncFailure::accountChanged));
}

TEST_F(CloudSyncDelegateTest, FetchedRecordsOfTheHistoryZoneAreApplied) {
    const CloudRecordCodec foreign(CloudZoneID{QStringLiteral("BrovikV2-0000")}, local->uploads());
    QList<CloudRecord> records;
    for (int i = 0; i < 5; ++i) {
        const SyncDocument document = clippingDocument(QStringLiteral("remote %1").arg(i));
        // Records 1 and 3 belong to the other zone, 0, 2 and 4 to the history, which makes the
        // three expected below.
        records.append(i % 2 == 1 ? foreign.encode(document, {}) : codec.encode(document, {}));
    }
    handle(CloudSyncEngineEvents::FetchedRecordZoneChanges{records, {}});
    EXPECT_FALSE(failure());
    EXPECT_EQ(local->texts().size(), 3u);
    EXPECT_EQ(local->status().receivedChanges, 3);
    EXPECT_TRUE(local->status().lastReceive);
    EXPECT_TRUE(local->stateDate(SyncStateKey::lastReceive));

    // Nothing of the zone: counters and dates stay, the status goes out again.
    const std::size_t published = local->published().size();
    const std::optional<QDateTime> lastReceive = local->stateDate(SyncStateKey::lastReceive);
    handle(CloudSyncEngineEvents::FetchedRecordZoneChanges{{records[1]}, {}});
    // Exactly one more status goes out although nothing was received.
    EXPECT_EQ(local->published().size(), published + 1);
    EXPECT_EQ(local->status().receivedChanges, 3);
    EXPECT_EQ(local->stateDate(SyncStateKey::lastReceive), lastReceive);
}

TEST_F(CloudSyncDelegateTest, ADeletedRecordOfTheZoneBlocksSyncAndAppliesNothing) {
    const CloudRecord valid = codec.encode(clippingDocument(QStringLiteral("valid")), {});
    // The key is new, so this device never had the record. Any deletion in the zone counts,
    // because the app deletes by sending a document and never removes a record itself.
    const CloudRecordDeletion deletion{
        CloudRecordID{SyncDocument::recordKey(SyncDocument::clippingEntity, QUuid::createUuid()),
                      local->coordinator->zoneID()},
        CloudRecordCodec::recordType};
    handle(CloudSyncEngineEvents::FetchedRecordZoneChanges{{valid}, {deletion}});
    EXPECT_TRUE(isFailure(failure(), SyncFailure::zoneRemoved));
    // The valid record came in the same event, so the deletions must be looked at before a record
    // is applied.
    EXPECT_TRUE(local->texts().empty());
    // The flag is stored in the repository and so outlasts this session; later ones are refused at
    // their start.
    EXPECT_EQ(local->stateFlag(SyncStateKey::zoneBlocked), true);
    EXPECT_EQ(local->status().message, SyncFailureError::errorDescription(SyncFailure::zoneRemoved));

    // Later events of the session change nothing.
    handle(CloudSyncEngineEvents::FetchedRecordZoneChanges{{valid}, {}});
    // The same record would be applied in a healthy session. The failure already noted is what
    // stops it here.
    EXPECT_TRUE(local->texts().empty());
}

TEST_F(CloudSyncDelegateTest, AnUnknownItemOnSaveBlocksTheZone) {
    const CloudRecord sent = codec.encode(clippingDocument(QStringLiteral("sent")), {});
    // The second group holds the saves that failed, each with its error. An unknown item there
    // means the server no longer has the record that was to be saved, which is treated like a
    // deletion seen in a fetch.
    handle(CloudSyncEngineEvents::SentRecordZoneChanges{
        {}, {{sent, CloudError::make(CloudError::unknownItem)}}, {}, {}});
    EXPECT_TRUE(isFailure(failure(), SyncFailure::zoneRemoved));
    EXPECT_EQ(local->stateFlag(SyncStateKey::zoneBlocked), true);
}

TEST_F(CloudSyncDelegateTest, CancelledSavesDuringAStopAreNotQueuedAgain) {
    // Gives the status its one waiting change, which is also the text that the hook below waits
    // for.
    local->addClipping(QStringLiteral("pending"));
    const CloudRecord sent = codec.encode(clippingDocument(QStringLiteral("sent")), {});
    // The stop arrives while the event is being handled (the status goes out
    // on the way).
    local->onChanged = [&](const CloudSyncStatus& status) {
        // The token is live when the handler starts and cancelled when it comes to the failed
        // save, so it has to be asked again at that point.
        if (status.message.endsWith(QStringLiteral(" changes waiting to upload")))
            work->cancel();
    };
    // Taken before the event, so the comparison below covers the queuing done by the handler
    // alone.
    const int queued = local->coordinator->queuedPendingChangesCount();
    handle(CloudSyncEngineEvents::SentRecordZoneChanges{
        {}, {{sent, CloudError::make(CloudError::operationCancelled)}}, {}, {}});
    // A save that was cancelled by the stop is an expected result and not an error of the session.
    EXPECT_FALSE(failure());
    EXPECT_EQ(local->coordinator->queuedPendingChangesCount(), queued);
    EXPECT_EQ(local->status().message, QStringLiteral("1 changes waiting to upload"));
    // Nothing was put back into the engine. The clipping is still pending in the repository, from
    // which the next session queues it.
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges().isEmpty());
}

} // namespace
