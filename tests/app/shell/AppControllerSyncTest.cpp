// Turning cloud sync on and off while the application runs, and pushes.
#include "app/shell/AppController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/RemoteNotification.h"
#include "core/model/PersistenceController.h"
#include "core/sync/SyncFailure.h"
#include "tests/app/shell/ShellFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace brovik;
using namespace brovik::testing;

namespace {

// Records what the controller asks of its sync driver and does no syncing. The enabled values are
// kept in order, which lets a test compare the whole series of switches, and the stored handler
// lets it play a change reported by the driver.
class FakeDriver : public CloudSyncDriving {
public:
    void request() override { ++requests; }
    void setEnabled(bool value) override { enabled.push_back(value); }
    void setChangeHandler(std::function<void()> handler) override { changed = std::move(handler); }
    CloudSyncStatus status() const override { return {}; }
    std::shared_ptr<CloudSyncCoordinating> coordinator() override { return nullptr; }

    int requests = 0;
    std::vector<bool> enabled;
    std::function<void()> changed;
};

// Builds and starts a controller whose cloud parts are closures over this fixture. They capture
// this, so the fixture must stay where it is, and a failure that a test sets after launch takes
// effect at the next call.
struct SyncFixture : ControllerFixture {
    explicit SyncFixture(bool withDriverAtLaunch = false) {
        AppSettings settings(defaults);
        settings.setRetention(RetentionPolicy::unlimited);
        settings.setDidRunThumbnailBackfill(true);
        settings.setICloudSync(withDriverAtLaunch);
        AppController::Environment environment = this->environment();
        environment.makeSyncDriver =
            [this, withDriverAtLaunch](PersistenceController&, bool,
                                       const QString&) -> std::unique_ptr<CloudSyncDriving> {
            // Counted before a failure can be thrown, so a failed attempt counts as well. Launch
            // takes number 1; the first switch to on then takes number 2 and gets a driver.
            ++driversMade;
            if (driverFailure)
                throw *driverFailure;
            if (driversMade == 1 && !withDriverAtLaunch)
                return nullptr; // a local-only store at launch
            auto made = std::make_unique<FakeDriver>();
            // Ownership goes to the controller; this plain pointer is good for as long as the
            // controller keeps the driver.
            driver = made.get();
            return made;
        };
        environment.enableCloud = [this](PersistenceController&, const QString&) {
            ++conversions;
            if (conversionFailure)
                throw *conversionFailure;
        };
        environment.registerForRemoteNotifications = [this] { ++registrations; };
        make(std::move(environment)).start();
    }

    // Switches and waits for the answer.
    std::optional<Error> setEnabled(bool enabled) {
        bool answered = false;
        std::optional<Error> result;
        controller->setCloudSyncEnabled(enabled, [&](const std::optional<Error>& error) {
            answered = true;
            result = error;
        });
        // std::nullopt stands for success and is also what a missing answer would leave, so this
        // expectation is what tells a timeout from a switch that worked.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        return result;
    }

    // Atomic, unlike the other counters, so the conversion may run on another thread than the one
    // that reads the count.
    std::atomic<int> conversions{0};
    int driversMade = 0;
    int registrations = 0;
    std::optional<Error> conversionFailure;
    std::optional<Error> driverFailure;
    FakeDriver* driver = nullptr;
};

} // namespace

TEST(CloudSyncSwitching, TheLocalStoreIsConvertedOnceAcrossOffAndOn) {
    SyncFixture fixture;
    ASSERT_EQ(fixture.controller->cloudSync(), nullptr);
    int changes = 0;
    QObject::connect(fixture.controller.get(), &AppController::changed, [&] { ++changes; });

    EXPECT_EQ(fixture.setEnabled(true), std::nullopt);
    EXPECT_EQ(fixture.conversions, 1);
    ASSERT_NE(fixture.driver, nullptr);
    EXPECT_EQ(fixture.controller->cloudSync(), fixture.driver);
    EXPECT_TRUE(fixture.controller->settings().iCloudSync());
    EXPECT_EQ(fixture.driver->enabled, (std::vector<bool>{true}));
    EXPECT_EQ(fixture.registrations, 1);
    // Switching may signal more than once, so a minimum is checked here; the count for the
    // driver's own report below is exact.
    EXPECT_GE(changes, 1);
    // The driver's own changes are the controller's.
    const int before = changes;
    fixture.driver->changed();
    EXPECT_EQ(changes, before + 1);

    EXPECT_EQ(fixture.setEnabled(false), std::nullopt);
    EXPECT_FALSE(fixture.controller->settings().iCloudSync());
    // Turning sync off keeps the driver and disables it. Turning it on again then needs neither a
    // conversion nor a new driver: the 2 counted below are the empty launch attempt and the first
    // switch.
    EXPECT_EQ(fixture.controller->cloudSync(), fixture.driver);
    EXPECT_EQ(fixture.setEnabled(true), std::nullopt);
    EXPECT_EQ(fixture.conversions, 1);
    EXPECT_EQ(fixture.driversMade, 2);
    EXPECT_EQ(fixture.driver->enabled, (std::vector<bool>{true, false, true}));
}

TEST(CloudSyncSwitching, AFailedConversionOrDriverLeavesTheSettingOffAndNoDriver) {
    {
        SyncFixture fixture;
        fixture.conversionFailure = SyncFailureError::make(SyncFailure::busy);
        const std::optional<Error> error = fixture.setEnabled(true);
        ASSERT_TRUE(error.has_value());
        // The caller gets the conversion's own error, compared here by its text.
        EXPECT_EQ(error->localizedDescription(),
                  SyncFailureError::make(SyncFailure::busy).localizedDescription());
        EXPECT_FALSE(fixture.controller->settings().iCloudSync());
        EXPECT_EQ(fixture.controller->cloudSync(), nullptr);
        EXPECT_EQ(fixture.registrations, 0);
    }
    {
        SyncFixture fixture;
        fixture.driverFailure = SyncFailureError::make(SyncFailure::migrationRequired);
        ASSERT_TRUE(fixture.setEnabled(true).has_value());
        // Here the conversion has already succeeded when the driver fails, and the setting must
        // still stay off.
        EXPECT_EQ(fixture.conversions, 1);
        EXPECT_FALSE(fixture.controller->settings().iCloudSync());
        EXPECT_EQ(fixture.controller->cloudSync(), nullptr);
    }
}

TEST(CloudSyncSwitching, ASwitchAskedForDuringTheConversionFollowsIt) {
    SyncFixture fixture;
    std::vector<std::optional<Error>> answers;
    // No event loop runs between the two requests, so the second arrives while the first is still
    // in progress.
    fixture.controller->setCloudSyncEnabled(true, [&](const auto& error) { answers.push_back(error); });
    EXPECT_TRUE(fixture.controller->cloudSyncSwitching());
    fixture.controller->setCloudSyncEnabled(false, [&](const auto& error) { answers.push_back(error); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 10000));
    EXPECT_EQ(fixture.conversions, 1);
    EXPECT_FALSE(fixture.controller->settings().iCloudSync());
    ASSERT_NE(fixture.driver, nullptr);
    // The later request waits its turn and does not cancel the first: the driver is enabled, then
    // disabled, and both callers are answered.
    EXPECT_EQ(fixture.driver->enabled, (std::vector<bool>{true, false}));
}

TEST(CloudSyncSwitching, PushesReachTheDriverOnlyWhenThereIsOne) {
    {
        SyncFixture fixture;
        fixture.controller->handlePush(); // no driver: nothing, no crash
        EXPECT_EQ(fixture.controller->cloudSync(), nullptr);
    }
    // With the setting on at launch the first factory call returns a driver, so no switch is
    // needed.
    SyncFixture fixture(true);
    ASSERT_NE(fixture.driver, nullptr);
    fixture.controller->handlePush();
    EXPECT_EQ(fixture.driver->requests, 1);

    LogCapture log;
    int changes = 0;
    QObject::connect(fixture.controller.get(), &AppController::changed, [&] { ++changes; });
    fixture.controller->pushRegistrationFailed(Error(QStringLiteral("BrovikPush"), 3));
    // The log line carries the error's domain and code.
    EXPECT_TRUE(log.contains(
        QStringLiteral("Brovik: Pandelworth Sync change notifications unavailable (BrovikPush, 3)")));
    EXPECT_EQ(changes, 1);
}
