// The automation actions with a fake clipboard, clock and session lock.
#include "app/shell/AutomationActions.h"
#include "app/shell/AppController.h"
#include "app/shell/AutomationService.h"
#include "app/shell/BrovikAutomationError.h"
#include "app/shell/SessionLock.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"
#include "tests/app/shell/ShellFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;
using namespace std::chrono_literals;

namespace {

// Stands in for the desktop's session lock. A test sets `locked` before it calls an action, and
// the state is read anew on each query.
class FakeSessionLock : public SessionLock {
public:
    // The answer is given before query() returns and the context object is ignored, so an action
    // that asks about the lock can still finish within its own call. outcomeOf() and groups() rely
    // on that.
    void query(QObject*, std::function<void(bool)> answer) override {
        ++queries;
        answer(locked);
    }
    bool locked = false;
    int queries = 0;
};

// Runs the actions against a started controller, with the base fixture's fake clock and
// pasteboard. `running` is what the actions see, while `controller` keeps the object alive, so a
// test can hide the controller from the actions and still use its store.
struct AutomationFixture : ControllerFixture {
    AutomationFixture() {
        AppSettings settings(defaults);
        // The settings are written before start(), so the controller starts with them. Unlimited
        // retention keeps clippings that the tests date in the past from expiring.
        settings.setRetention(RetentionPolicy::unlimited);
        settings.setDidRunThumbnailBackfill(true);
        make().start();
        running = controller.get();
    }

    // Built on first use and then kept. The controller, the start-up failure and `picking` are
    // read through `this` at each call, so later changes to them take effect. `capture` is copied
    // here: after changing it, reset `automation` to have it picked up.
    AutomationActions& actions() {
        if (!automation)
            automation = std::make_unique<AutomationActions>(AutomationActions::Environment{
                .controller = [this] { return running; },
                .startupFailureMessage = [this] { return startupFailure; },
                .clock = &clock,
                .sessionLock = &lock,
                .isPicking = [this](AppController&) { return picking; },
                .captureArea = capture,
            });
        return *automation;
    }

    // Goes through `controller`, not `running`, so it also works while the controller is hidden
    // from the actions. The date is the caller's, which lets a test store clippings out of date
    // order.
    Clipping* add(const QString& text, const QDateTime& at) {
        return controller->store().captureSavedSeparately({.content = ClipContent::text(text), .date = at});
    }

    // Runs a copy action and returns its outcome.
    template <typename Action> std::optional<Error> outcomeOf(Action action) {
        // The callback writes to these locals by reference, so the action has to answer before it
        // returns; an answer given later would reach variables that are gone.
        bool answered = false;
        std::optional<Error> outcome;
        action([&](const std::optional<Error>& error) {
            answered = true;
            outcome = error;
        });
        // An empty outcome means success, so without this check an action that never answered
        // would pass for one that succeeded.
        EXPECT_TRUE(answered);
        return outcome;
    }

    // Returns nothing on success, otherwise the automation error case.
    std::optional<BrovikAutomationError> copyFromGroup(const QUuid& group, qint64 position) {
        const std::optional<Error> error =
            outcomeOf([&](auto done) { actions().copyClippingFromGroup(group, position, done); });
        if (!error)
            return std::nullopt;
        // An error that is no automation case converts to nothing, which callers would read as
        // success. The expectation makes that a failure and prints the error's text.
        EXPECT_TRUE(BrovikAutomationErrorCase::from(*error).has_value())
            << error->localizedDescription().toStdString();
        return BrovikAutomationErrorCase::from(*error);
    }

    QList<ClipGroupEntity>
    groups(std::function<void(std::function<void(const AutomationActions::Result<QList<ClipGroupEntity>>&)>)>
               query) {
        // An error answer, or none at all, leaves this list empty. Only the error answer fails the
        // expectation below, so callers compare with a non-empty list.
        QList<ClipGroupEntity> found;
        query([&](const AutomationActions::Result<QList<ClipGroupEntity>>& result) {
            EXPECT_TRUE(std::holds_alternative<QList<ClipGroupEntity>>(result));
            if (const auto* list = std::get_if<QList<ClipGroupEntity>>(&result))
                found = *list;
        });
        return found;
    }

    // Not owned. Null plays the time before the history has loaded.
    AppController* running = nullptr;
    std::optional<QString> startupFailure;
    FakeSessionLock lock;
    bool picking = false;
    // Empty by default, which the actions report as capture not being available.
    std::function<void(AppController&, std::function<void(const AutomationActions::Result<QByteArray>&)>)>
        capture;
    // Declared last, so it is destroyed first, while the lock and the other fields its environment
    // points to still exist.
    std::unique_ptr<AutomationActions> automation;
};

} // namespace

// Time moves only through the fake clock, so the thirty seconds pass without any real waiting.
TEST(AutomationActions, WaitsForALateControllerPollingAndGivesUpAfterThirtySeconds) {
    AutomationFixture fixture;
    fixture.add(QStringLiteral("the newest"), fixture.clock.now());
    AppController* controller = fixture.running;
    fixture.running = nullptr;

    std::vector<std::optional<Error>> answers;
    fixture.actions().copyLatestClipping(
        [&](const std::optional<Error>& error) { answers.push_back(error); });
    fixture.clock.advance(2s);
    EXPECT_TRUE(answers.empty());
    // After two seconds of polling one timer is pending: the retries replace one another and do
    // not pile up.
    EXPECT_EQ(fixture.clock.pendingCount(), 1u);
    fixture.running = controller;
    // The action does not notice the controller by itself; the next poll finds it, and that comes
    // within 100 ms.
    fixture.clock.advance(100ms);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
    ASSERT_TRUE(fixture.pasteboard.lastWrite.has_value());
    EXPECT_EQ(fixture.pasteboard.lastWrite->string, QStringLiteral("the newest"));

    // No controller for 30 s.
    fixture.running = nullptr;
    answers.clear();
    fixture.actions().copyLatestClipping(
        [&](const std::optional<Error>& error) { answers.push_back(error); });
    // 29.9 s is just short of the limit, and the 200 ms below bring the wait to 30.1 s. The two
    // seconds of the first wait do not count towards this one.
    fixture.clock.advance(29900ms);
    EXPECT_TRUE(answers.empty());
    fixture.clock.advance(200ms);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    EXPECT_EQ(BrovikAutomationErrorCase::from(*answers[0]), BrovikAutomationError::unavailable);
    EXPECT_EQ(
        answers[0]->localizedDescription(),
        QStringLiteral("Open Pandelworth and let its history finish loading, then run the shortcut again."));

    // A failed start-up ends the wait at once with its text.
    fixture.startupFailure = QStringLiteral("The history could not be opened.");
    answers.clear();
    // The controller is still missing, yet the answer comes without the clock being advanced.
    fixture.actions().copyLatestClipping(
        [&](const std::optional<Error>& error) { answers.push_back(error); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->localizedDescription(), QStringLiteral("The history could not be opened."));
}

TEST(AutomationActions, CopyLatestTakesTheNewestMovesItToTheTopAndStoresNothingNew) {
    AutomationFixture fixture;
    EXPECT_EQ(BrovikAutomationErrorCase::from(
                  *fixture.outcomeOf([&](auto done) { fixture.actions().copyLatestClipping(done); })),
              BrovikAutomationError::emptyHistory);

    const QDateTime base = fixture.clock.now().addDays(-1);
    // Stored in the order older, newest, middle, so neither the first nor the last one stored is
    // the right answer; only the date picks it.
    fixture.add(QStringLiteral("older"), base);
    fixture.add(QStringLiteral("newest"), base.addSecs(60));
    fixture.add(QStringLiteral("middle"), base.addSecs(30));
    EXPECT_EQ(fixture.outcomeOf([&](auto done) { fixture.actions().copyLatestClipping(done); }),
              std::nullopt);
    ASSERT_TRUE(fixture.pasteboard.lastWrite.has_value());
    EXPECT_EQ(fixture.pasteboard.lastWrite->string, QStringLiteral("newest"));
    // Lets the watcher look at the clipboard the action has just written. Had it taken that for a
    // new copy, the history would hold four clippings instead of three.
    fixture.controller->watcher().poll();
    const QList<Clipping*> history = fixture.controller->store().history();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history.first()->textContent(), QStringLiteral("newest"));
    // The date has moved from base plus 60 seconds, almost a day ago, to the present, which is
    // what puts it on top.
    EXPECT_EQ(history.first()->createdAt(), fixture.clock.now());
}

TEST(AutomationActions, TheLatestClippingKeepsTheEarlierOfATieAndMissingDatesAreOldest) {
    AutomationFixture fixture;
    const QDateTime at = fixture.clock.now();
    Clipping* first = fixture.add(QStringLiteral("first"), at);
    Clipping* second = fixture.add(QStringLiteral("second"), at.addSecs(-5));
    Clipping* tie = fixture.add(QStringLiteral("tie"), at.addSecs(-10));
    tie->setCreatedAt(at);
    Clipping* undated = fixture.add(QStringLiteral("undated"), at.addSecs(-20));
    undated->setCreatedAt(std::nullopt);
    // The same pair is passed in both orders: with equal dates the one earlier in the list wins,
    // whichever was stored first.
    EXPECT_EQ(AutomationActions::latestClipping({first, tie}), first);
    EXPECT_EQ(AutomationActions::latestClipping({tie, first}), tie);
    // The undated clipping comes first in the list and still loses to a dated one; alone, it is
    // returned.
    EXPECT_EQ(AutomationActions::latestClipping({undated, second}), second);
    EXPECT_EQ(AutomationActions::latestClipping({undated}), undated);
    EXPECT_EQ(AutomationActions::latestClipping({}), nullptr);
    // Drops the dates set directly on the clippings above, which were never saved.
    fixture.controller->persistence().viewContext()->rollback();
}

TEST(AutomationActions, CopyFromAGroupByIdentifierAndPosition) {
    AutomationFixture fixture;
    ClippingStore& store = fixture.controller->store();
    const QDateTime at = fixture.clock.now().addDays(-1);
    Pinboard* group = store.createPinboardSeparately(QStringLiteral("Replies"), 0xFF29ABE2);
    Clipping* one = fixture.add(QStringLiteral("one"), at);
    Clipping* two = fixture.add(QStringLiteral("two"), at.addSecs(1));
    store.assignSeparately(one, group);
    store.assignSeparately(two, group);
    // Kept by value, so it can still be asked for once the group is deleted and `group` must no
    // longer be used.
    const QUuid id = *group->id();
    const qsizetype members = store.clippings(group).size();
    ASSERT_EQ(members, 2);
    // Read from the store, so the test does not depend on which of the two clippings the group
    // lists second.
    const std::optional<QString> second = store.clippings(group).value(1)->textContent();

    struct Case {
        qint64 position;
        std::optional<BrovikAutomationError> error;
    };
    // Positions count from 1: with two members, 2 is index 1 and succeeds, while 0, 3 and -1 are
    // out of range. The successful case comes last because the clipboard check below reads what it
    // wrote.
    for (const Case& c :
         {Case{0, BrovikAutomationError::missingItem}, Case{3, BrovikAutomationError::missingItem},
          Case{-1, BrovikAutomationError::missingItem}, Case{2, std::nullopt}})
        EXPECT_EQ(fixture.copyFromGroup(id, c.position), c.error) << c.position;
    ASSERT_TRUE(fixture.pasteboard.lastWrite.has_value());
    EXPECT_EQ(fixture.pasteboard.lastWrite->string, second);
    // Copying does not move it within its group.
    EXPECT_EQ(store.clippings(group).value(1)->textContent(), second);

    // A new name still matches; an unknown or deleted group does not.
    store.updatePinboardSeparately(group, QStringLiteral("Answers"), std::nullopt);
    EXPECT_EQ(fixture.copyFromGroup(id, 1), std::nullopt);
    EXPECT_EQ(fixture.copyFromGroup(QUuid::createUuid(), 1), BrovikAutomationError::missingGroup);
    EXPECT_EQ(fixture.copyFromGroup(QUuid(), 1), BrovikAutomationError::missingGroup);
    store.deletePinboardSeparately(group);
    EXPECT_EQ(fixture.copyFromGroup(id, 1), BrovikAutomationError::missingGroup);
}

TEST(AutomationActions, ClipGroupQueries) {
    AutomationFixture fixture;
    ClippingStore& store = fixture.controller->store();
    Pinboard* work = store.createPinboardSeparately(QStringLiteral("Work notes"), 0xFF29ABE2);
    Pinboard* home = store.createPinboardSeparately(QStringLiteral("Home"), 0xFF29ABE2);
    Pinboard* untitled = store.createPinboardSeparately(QString(), 0xFF29ABE2);
    // A group without a name is listed as "Untitled".
    untitled->setName(std::nullopt);
    const QList<ClipGroupEntity> all{{*work->id(), QStringLiteral("Work notes")},
                                     {*home->id(), QStringLiteral("Home")},
                                     {*untitled->id(), QStringLiteral("Untitled")}};
    EXPECT_EQ(fixture.groups([&](auto done) { fixture.actions().suggestedClipGroups(done); }), all);
    // The result follows the order of the identifiers asked for, not that of the groups, and the
    // unknown identifier is left out without an error.
    EXPECT_EQ(fixture.groups([&](auto done) {
        fixture.actions().clipGroupsForIdentifiers({*home->id(), QUuid::createUuid(), *work->id()}, done);
    }),
              (QList<ClipGroupEntity>{all[1], all[0]}));
    // Matching ignores case and finds text anywhere in the name: "NOTES" finds "Work notes", and
    // "om" below finds "Home".
    EXPECT_EQ(fixture.groups(
                  [&](auto done) { fixture.actions().clipGroupsMatching(QStringLiteral("NOTES"), done); }),
              (QList<ClipGroupEntity>{all[0]}));
    EXPECT_EQ(
        fixture.groups([&](auto done) { fixture.actions().clipGroupsMatching(QStringLiteral("om"), done); }),
        (QList<ClipGroupEntity>{all[1]}));
    fixture.controller->persistence().viewContext()->rollback();
}

TEST(AutomationActions, CaptureAreaIsBusyWhilePickingAndReturnsThePicture) {
    AutomationFixture fixture;
    auto capture = [&] {
        std::optional<AutomationActions::Result<QByteArray>> answer;
        fixture.actions().captureArea(
            [&](const AutomationActions::Result<QByteArray>& result) { answer = result; });
        EXPECT_TRUE(answer.has_value());
        // A missing answer becomes an empty error, so the test can go on after the failed
        // expectation.
        return answer.value_or(Error());
    };
    // Screen capture not wired: a clear refusal.
    auto result = capture();
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_EQ(std::get<Error>(result).localizedDescription(),
              QStringLiteral("Screen capture is not available yet."));

    int captures = 0;
    fixture.capture = [&](AppController&, auto done) {
        ++captures;
        done(QByteArray("\x89PNG"));
    };
    // The actions built by the first call hold a copy of the empty `capture`; the next call builds
    // them again with the one set above.
    fixture.automation.reset();
    fixture.picking = true;
    result = capture();
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_EQ(std::get<Error>(result).localizedDescription(),
              QStringLiteral("Finish the current capture or colour selection first."));
    EXPECT_EQ(AutomationService::errorName(std::get<Error>(result)),
              QStringLiteral("app.brovik.Brovik.Error.Busy"));
    // The refusal comes before the capture function is called, so a pick in progress is not
    // disturbed.
    EXPECT_EQ(captures, 0);
    fixture.picking = false;
    result = capture();
    EXPECT_EQ(std::get<QByteArray>(result), QByteArray("\x89PNG"));
}

TEST(AutomationActions, ALockedSessionRefusesEveryAction) {
    AutomationFixture fixture;
    // Gives copyLatestClipping something to copy, so that only the lock can stop it.
    fixture.add(QStringLiteral("secret"), fixture.clock.now());
    fixture.lock.locked = true;
    std::vector<Error> refusals;
    auto refused = [&](const std::optional<Error>& error) {
        if (error)
            refusals.push_back(*error);
    };
    fixture.actions().copyLatestClipping(refused);
    // This group does not exist, and no capture function is set for the call below. Unlocked, both
    // would fail with other errors, so getting `sessionLocked` shows that the lock is checked
    // first.
    fixture.actions().copyClippingFromGroup(QUuid::createUuid(), 1, refused);
    fixture.actions().captureArea([&](const auto& result) {
        if (const auto* error = std::get_if<Error>(&result))
            refusals.push_back(*error);
    });
    fixture.actions().suggestedClipGroups([&](const auto& result) {
        if (const auto* error = std::get_if<Error>(&result))
            refusals.push_back(*error);
    });
    // Successful answers are not recorded, so an action that got through would leave the count
    // below four.
    ASSERT_EQ(refusals.size(), 4u);
    for (const Error& error : refusals) {
        EXPECT_EQ(BrovikAutomationErrorCase::from(error), BrovikAutomationError::sessionLocked);
        EXPECT_EQ(AutomationService::errorName(error),
                  QStringLiteral("app.brovik.Brovik.Error.SessionLocked"));
    }
    EXPECT_FALSE(fixture.pasteboard.lastWrite.has_value());
}
