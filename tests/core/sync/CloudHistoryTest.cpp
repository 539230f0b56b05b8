// The questions every cloud-bound opening asks first: who the user is, which
// record zones hold a history, and which one this device belongs to.
#include "core/sync/CloudHistory.h"
#include "core/cloud/CloudContainer.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncFailure.h"

#include "tests/core/sync/CloudFixture.h"
#include "tests/core/sync/SyncClockFixture.h"
#include "tests/core/sync/SyncOutcomeFixture.h"

#include <gtest/gtest.h>

using namespace brovik;
using namespace std::chrono_literals;
using fixtures::FakeCloudContainer;
using Call = FakeCloudContainer::Call;

using fixtures::outcomeOf;

namespace {

const QString historyA = QStringLiteral("BrovikV2-6F1C2B8A-3D4E-4F50-8A9B-0C1D2E3F4A5B");
const QString historyB = QStringLiteral("BrovikV2-00000000-0000-0000-0000-000000000001");

class CloudHistoryTest : public ::testing::Test {
protected:
    std::shared_ptr<fixtures::ManualSyncClock> clock = std::make_shared<fixtures::ManualSyncClock>();
    // The 20 seconds are measured on the manual clock, so the deadline passes only when a test
    // advances it.
    std::shared_ptr<SyncCancellation> token = SyncCancellation::make(20, clock);
    std::shared_ptr<FakeCloudContainer> cloud = std::make_shared<FakeCloudContainer>();

    SyncStartup::CloudHistory ask(std::stop_token stop = {}) {
        return SyncStartup::findCloudHistory(cloud, token, stop);
    }
};

} // namespace

TEST(CloudHistoryChoice, OnlyHistoryZonesAreCandidatesAndTwoHistoriesAreNeverGuessed) {
    // mid(9) drops the nine characters of "BrovikV2-", so only the UUID is lowered and the prefix
    // keeps its case.
    const QString lowerHistory = "BrovikV2-" + historyA.mid(9).toLower();
    const struct {
        QStringList zones;
        std::string outcome;
        // Candidates keep the listed spelling and repeats: two listings of historyA stay two
        // entries although one zone is chosen.
        QStringList candidates;
        QString chosen;
    } cases[] = {
        {{}, "ok", {}, CloudHistoryJoin::defaultZoneName},
        // The database's default zone and a look-alike without a UUID do not count.
        {{historyA, "BrovikV2-history", "_defaultZone"}, "ok", {historyA}, historyA},
        {{"_defaultZone", "BrovikV2-history", "BrovikV3-" + historyA.mid(9)},
         "ok",
         {},
         CloudHistoryJoin::defaultZoneName},
        {{historyA, historyA}, "ok", {historyA, historyA}, historyA},
        {{lowerHistory}, "ok", {lowerHistory}, lowerHistory},
        {{historyA, "_defaultZone", historyB}, "ambiguousHistory", {}, {}},
    };
    for (const auto& c : cases) {
        SyncStartup::CloudHistory history;
        EXPECT_EQ(outcomeOf([&] { history = SyncStartup::CloudHistory::choose("_user", c.zones); }),
                  c.outcome)
            << c.zones.join(',').toStdString();
        // After a throw, history is still the default-constructed value, so its fields say nothing
        // about the choice.
        if (c.outcome != "ok")
            continue;
        EXPECT_EQ(history.account, "_user");
        EXPECT_EQ(history.candidates, c.candidates) << c.zones.join(',').toStdString();
        EXPECT_EQ(history.zoneName, c.chosen);
        // A zone may be created only when no history was listed. In that case zoneName is the
        // default name; with any candidate, creating would risk a second history.
        EXPECT_EQ(history.mayCreateZone(), c.candidates.isEmpty());
    }
}

TEST_F(CloudHistoryTest, AsksForTheAccountTheZonesAndTheAccountAgain) {
    cloud->setZones(QStringList{"_defaultZone", historyA});
    const SyncStartup::CloudHistory history = ask();
    EXPECT_EQ(history.account, "_user1");
    EXPECT_EQ(history.zoneName, historyA);
    EXPECT_FALSE(history.mayCreateZone());
    // The account is asked before and after the single zone listing. Comparing both answers shows
    // whether the list belongs to the user who was asked about first.
    EXPECT_EQ(cloud->calls(Call::userRecordName), 2);
    EXPECT_EQ(cloud->calls(Call::zoneNames), 1);
}

TEST_F(CloudHistoryTest, CloudFailuresPassUnchangedAndAnAccountSwitchIsCaught) {
    // No account signed in: the service's own error, and no further question.
    cloud->failWith(Call::userRecordName, CloudError::make(CloudError::notAuthenticated, "no account"));
    EXPECT_EQ(outcomeOf([&] { ask(); }), "CKErrorDomain 9");
    EXPECT_EQ(cloud->calls(Call::zoneNames), 0);
    // The fault is taken back so that the next question, the zone listing, is reached.
    cloud->failWith(Call::userRecordName, std::nullopt);

    cloud->failWith(Call::zoneNames, CloudError::make(CloudError::networkUnavailable));
    EXPECT_EQ(outcomeOf([&] { ask(); }), "CKErrorDomain 3");
    cloud->failWith(Call::zoneNames, std::nullopt);

    // Answers with neither a value nor an error are the service's internal error.
    cloud->setZones(std::nullopt);
    EXPECT_EQ(outcomeOf([&] { ask(); }), "CKErrorDomain 1");
    // Zones answer again, so the internal error that follows can only come from the missing
    // account.
    cloud->setZones(QStringList{});
    cloud->setAccount(std::nullopt);
    EXPECT_EQ(outcomeOf([&] { ask(); }), "CKErrorDomain 1");

    // An empty account name is an answer, unlike nullopt above. It gives accountChanged instead of
    // the internal error, and the single extra call shows that no zone query follows.
    cloud->setAccount(QString());
    const int before = cloud->totalCalls();
    EXPECT_EQ(outcomeOf([&] { ask(); }), "accountChanged");
    EXPECT_EQ(cloud->totalCalls(), before + 1);

    // The user switches accounts while the zones are listed.
    cloud->setAccount(QStringLiteral("_user1"));
    // The hook runs during the listing, so the first account answer is _user1 and the second
    // _user2.
    cloud->onCall([&](Call call) {
        if (call == Call::zoneNames)
            cloud->setAccount(QStringLiteral("_user2"));
    });
    EXPECT_EQ(outcomeOf([&] { ask(); }), "accountChanged");

    // The account stays _user2 from the previous step. Both account answers now agree, which
    // leaves the two histories to decide the outcome.
    cloud->onCall({});
    cloud->setZones(QStringList{historyA, historyB});
    EXPECT_EQ(outcomeOf([&] { ask(); }), "ambiguousHistory");
}

TEST_F(CloudHistoryTest, AQueryPastTheDeadlineIsAbandonedAndLaterQueriesFailAtOnce) {
    // The listing gives no answer of its own; the wait can end only through the token, which
    // expires once the hook below moves the clock 21 seconds against a budget of 20.
    cloud->hang(Call::zoneNames, true);
    // The zone listing takes longer than the launch's 20 seconds.
    cloud->onCall([&](Call call) {
        if (call == Call::zoneNames)
            clock->advance(21s);
    });
    EXPECT_EQ(outcomeOf([&] { ask(); }), "cancelled");
    // One call, not two: the closing account question is dropped together with the abandoned
    // listing.
    EXPECT_EQ(cloud->calls(Call::userRecordName), 1);

    cloud->hang(Call::zoneNames, false);
    const int before = cloud->totalCalls();
    EXPECT_EQ(outcomeOf([&] { ask(); }), "cancelled");
    // The cloud would answer now, but the expired token is noticed before the first question goes
    // out.
    EXPECT_EQ(cloud->totalCalls(), before);

    // A new launch has a new token and gets its answer.
    cloud->onCall({});
    // The clock is not set back. The new token gets its 20 seconds from the present reading, so
    // the 21 seconds already spent do not count against it.
    token = SyncCancellation::make(20, clock);
    EXPECT_EQ(outcomeOf([&] { ask(); }), "ok");
}

TEST_F(CloudHistoryTest, AStoppedTaskOrAMissingCloudLayerAsksNothing) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(outcomeOf([&] { ask(stop.get_token()); }), "cancelled");
    // The stop was requested before the call, so not even the account is asked for.
    EXPECT_EQ(cloud->totalCalls(), 0);

    // The task is cancelled while the account is asked for: no zone query follows.
    std::stop_source later;
    // The hook fires on whichever call comes first, here the account question, so the stop arrives
    // between two queries and must be checked again there.
    cloud->onCall([&](Call) { later.request_stop(); });
    EXPECT_EQ(outcomeOf([&] { ask(later.get_token()); }), "cancelled");
    EXPECT_EQ(cloud->calls(Call::zoneNames), 0);

    // Token and stop are both live here, so the null container is the only reason to fail.
    EXPECT_EQ(outcomeOf([&] { SyncStartup::findCloudHistory(nullptr, token, {}); }), "migrationRequired");
}
