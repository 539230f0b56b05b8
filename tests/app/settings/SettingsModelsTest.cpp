// The settings pages' models without a display: the retention picker's order,
// the store size measured off the interface thread, clearing with its
// confirmation and failure, the colour stepper and formats, and the excluded
// applications' list.
#include "app/settings/ColorSettingsModel.h"
#include "app/settings/HistorySettingsModel.h"
#include "app/settings/PrivacySettingsModel.h"
#include "app/settings/SettingsWindowModel.h"
#include "core/model/AppSettings.h"
#include "core/model/UnreadableRetention.h"
#include "core/model/UserDefaults.h"
#include "core/services/ColorHistoryStore.h"
#include "core/services/HotkeyManager.h"
#include "core/support/Error.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>

using namespace brovik;

namespace {

// A history page over in-memory settings whose background jobs wait until the test runs them.
struct HistoryFixture {
    // The callbacks capture `this`, so a fixture must stay where it was built and outlive every
    // model made from its environment.
    HistoryFixture() {
        environment.settings = &settings;
        environment.storeFolder = QStringLiteral("/store");
        // The folder is ignored, and `bytes` is read when the measurement is made, not when it is
        // queued, so a test sets it just before running the job.
        environment.measure = [this](const QString&) { return bytes; };
        // Jobs are only queued here, which lets a test choose the order in which they finish.
        environment.runInBackground = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        environment.clearHistory = [this] {
            // The throw comes before the count, so `clears` counts only the clearings that
            // succeeded.
            if (failure)
                throw *failure;
            ++clears;
        };
        environment.reloadBar = [this] { ++reloads; };
        environment.confirmClear = [this] {
            ++confirmations;
            return confirm;
        };
        // Both texts are joined into one string, so a single comparison checks the message and its
        // explanation together.
        environment.showError = [this](const QString& message, const QString& informative) {
            errors << message + QStringLiteral(" | ") + informative;
        };
    }

    // Runs the job at `index` of those waiting, then delivers its result.
    void runJob(size_t index) {
        // The job is taken out of the queue before it runs, so one that queues another does not
        // disturb the removal. Later jobs move down by one: after runJob(1) of two, the older one
        // is still at index 0. The index must be below jobs.size(), as nothing checks it.
        auto job = jobs[index];
        jobs.erase(jobs.begin() + qsizetype(index));
        job();
        // The model takes the result through the event loop, so without this the size would still
        // be missing after the job returned.
        QCoreApplication::processEvents();
    }

    // Declared before `settings`, which is built on it and so has to be destroyed first.
    UserDefaults defaults;
    AppSettings settings{defaults};
    HistorySettingsModel::Environment environment;
    std::deque<std::function<void()>> jobs;
    qint64 bytes = 0;
    // Empty means that clearing succeeds; a value is thrown by each attempt until the test resets
    // it.
    std::optional<Error> failure;
    bool confirm = true;
    int clears = 0;
    int reloads = 0;
    int confirmations = 0;
    QStringList errors;
};

} // namespace

// The row's position and the stored number are different things: rows 0, 1, 2 and 4 happen to
// store their own index, but "6 months" at row 3 stores 5 and "Forever" at row 5 stores 3. Storing
// the index would therefore mix up those two periods.
TEST(HistorySettingsModel, ThePickerRowsStoreTheirPoliciesWhateverTheRawValues) {
    HistoryFixture fixture;
    HistorySettingsModel model(fixture.environment);
    struct Row {
        const char* title;
        RetentionPolicy::Value policy;
        // The number expected in the settings once the row is chosen.
        qint64 raw;
    };
    const Row rows[] = {{"1 day", RetentionPolicy::day, 0},     {"1 week", RetentionPolicy::week, 1},
                        {"1 month", RetentionPolicy::month, 2}, {"6 months", RetentionPolicy::sixMonths, 5},
                        {"1 year", RetentionPolicy::year, 4},   {"Forever", RetentionPolicy::unlimited, 3}};
    for (int index = 0; index < 6; ++index) {
        const Row& row = rows[index];
        EXPECT_EQ(HistorySettingsModel::retentionChoices()[size_t(index)].title,
                  QString::fromUtf8(row.title));
        model.chooseRetention(index);
        EXPECT_EQ(fixture.settings.retention().rawValue(), row.raw) << row.title;
        // A fresh page shows the stored policy on that same row.
        HistorySettingsModel shown(fixture.environment);
        // The new model has seen none of the choices made through `model`, so its row can only
        // come from the shared settings, by turning the raw value back into a position.
        shown.load();
        EXPECT_EQ(shown.retentionIndex(), index) << row.title;
    }
    model.chooseRetention(6); // no such row: nothing stored
    // The loop ended on row 5, so "Forever" has to be what is still stored.
    EXPECT_EQ(fixture.settings.retention(), RetentionPolicy::unlimited);
}

// A stored value that names no period: no row is chosen and the page says that
// everything is kept, until a row is chosen.
TEST(HistorySettingsModel, AnUnreadableRetentionChoosesNoRowAndSaysEverythingIsKept) {
    HistoryFixture fixture;
    // Written straight to the defaults, since the picker's rows store numbers and none of them
    // could produce this text.
    fixture.defaults.set(QStringLiteral("retention"), QStringLiteral("forever"));
    HistorySettingsModel model(fixture.environment);
    model.load();
    // -1 stands for no chosen row; falling back to some row would show a period that is not in
    // force.
    EXPECT_EQ(model.retentionIndex(), -1);
    ASSERT_TRUE(model.retentionProblem());
    // The message quotes the stored value as it was found, so the user can see what could not be
    // understood.
    EXPECT_TRUE(model.retentionProblem()->contains(QStringLiteral("\"forever\"")));
    EXPECT_TRUE(model.retentionProblem()->contains(QStringLiteral("keeps every clipping")));

    // Choosing a row overwrites the unreadable value, and the warning goes at once, without
    // another load().
    model.chooseRetention(1);
    EXPECT_EQ(model.retentionIndex(), 1);
    EXPECT_FALSE(model.retentionProblem());
    EXPECT_EQ(unreadableRetention(fixture.settings), std::nullopt);
}

TEST(HistorySettingsModel, TheSizeIsMeasuredInTheBackgroundAndASupersededMeasurementNeverShows) {
    HistoryFixture fixture;
    HistorySettingsModel model(fixture.environment);
    // Until a first result arrives the text is the placeholder, even though no measurement has
    // been asked for yet.
    EXPECT_EQ(model.storeSizeText(), QStringLiteral("Calculating…"));

    fixture.bytes = 5'000'000;
    model.load();
    // load() itself asks for the measurement, and asks once.
    ASSERT_EQ(fixture.jobs.size(), 1u);
    EXPECT_FALSE(model.storeSize());
    fixture.runJob(0);
    EXPECT_EQ(model.storeSize(), HistorySettingsModel::formatSize(5'000'000));

    // Two measurements overlap (the page shown twice quickly): the older one,
    // finishing last with what it counted before, does not overwrite the newer one.
    fixture.bytes = 9'000'000;
    // The size of 5,000,000 bytes is known by now, yet a new request puts the placeholder back
    // until its own result arrives.
    model.refreshStoreSize();
    fixture.bytes = 1'000;
    model.refreshStoreSize();
    EXPECT_EQ(model.storeSizeText(), QStringLiteral("Calculating…"));
    ASSERT_EQ(fixture.jobs.size(), 2u);
    // Index 1 is the newer request. Its 1,000 bytes are shown although the older request has not
    // finished.
    fixture.runJob(1);
    EXPECT_EQ(model.storeSize(), HistorySettingsModel::formatSize(1'000));
    fixture.bytes = 9'000'000;
    // The older request now reports 9,000,000 bytes. The model has to recognise the result as
    // superseded, since going by arrival order would replace the right size with a stale one.
    fixture.runJob(0);
    EXPECT_EQ(model.storeSize(), HistorySettingsModel::formatSize(1'000));
}

// `runInBackground` is left unset here, so the model uses its own way of running the job and a
// real second thread is involved.
TEST(HistorySettingsModel, TheDefaultMeasurementRunsOffTheInterfaceThreadAndSurvivesThePageGoing) {
    UserDefaults defaults;
    AppSettings settings(defaults);
    HistorySettingsModel::Environment environment;
    environment.settings = &settings;
    Qt::HANDLE measuredOn = nullptr;
    // Runs on the other thread and writes to a local of the test. The test reads that local only
    // after the result has been delivered.
    environment.measure = [&measuredOn](const QString&) {
        measuredOn = QThread::currentThreadId();
        return qint64(2048);
    };
    auto model = std::make_unique<HistorySettingsModel>(environment);
    model->refreshStoreSize();
    // The wait keeps the event loop turning, which the result needs to get back to this thread; a
    // plain sleep would never see it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->storeSize().has_value(); }, 5000));
    EXPECT_NE(measuredOn, QThread::currentThreadId());
    EXPECT_EQ(model->storeSize(), HistorySettingsModel::formatSize(2048));
    // A measurement still running when the page goes is dropped.
    model->refreshStoreSize();
    model.reset();
    // Nothing is asserted after this. The wait gives the leftover job time to end, and its result
    // must not reach the deleted model.
    QTest::qWait(50);
}

TEST(HistorySettingsModel, ClearingAsksFirstAndAFailureIsShownWithoutReloading) {
    HistoryFixture fixture;
    HistorySettingsModel model(fixture.environment);

    // Declined: the question is asked once, and nothing is cleared, reloaded or measured.
    fixture.confirm = false;
    model.confirmClearHistory();
    EXPECT_EQ(fixture.confirmations, 1);
    EXPECT_EQ(fixture.clears, 0);
    EXPECT_EQ(fixture.reloads, 0);
    EXPECT_TRUE(fixture.jobs.empty());

    fixture.confirm = true;
    fixture.failure = Error(QStringLiteral("NSCocoaErrorDomain"), 134030);
    model.confirmClearHistory();
    // The part before the bar is the message, the part after it the explanation, which ends with
    // the error's domain and code.
    EXPECT_EQ(fixture.errors, QStringList{QStringLiteral(
                                  "Could not save history changes | Please try again. (NSCocoaErrorDomain "
                                  "134030)")});
    EXPECT_EQ(fixture.reloads, 0);
    EXPECT_TRUE(fixture.jobs.empty()) << "the size is not measured again after a failure";

    // With the failure gone the same call clears, reloads the bar and starts one new measurement,
    // because the size shown before no longer holds.
    fixture.failure.reset();
    model.confirmClearHistory();
    EXPECT_EQ(fixture.clears, 1);
    EXPECT_EQ(fixture.reloads, 1);
    EXPECT_EQ(model.storeSizeText(), QStringLiteral("Calculating…"));
    EXPECT_EQ(fixture.jobs.size(), 1u);
}

TEST(HistorySettingsModel, RebuildClearsTheBackfillFlagFirstAndArchiveActionsFollowTheRunningFlag) {
    HistoryFixture fixture;
    // Set beforehand, so that a false seen inside the callback proves the model cleared the flag
    // before it called.
    fixture.settings.setDidRunThumbnailBackfill(true);
    // Empty until the callback runs. An empty optional does not equal false, so the check below
    // also fails if the rebuild was never started.
    std::optional<bool> flagWhenRebuilt;
    fixture.environment.rebuildPreviews = [&] {
        flagWhenRebuilt = fixture.settings.didRunThumbnailBackfill();
    };
    bool running = false;
    int backups = 0, restores = 0;
    fixture.environment.archiveRunning = [&] { return running; };
    fixture.environment.backUpHistory = [&] { ++backups; };
    fixture.environment.restoreHistory = [&] { ++restores; };
    HistorySettingsModel model(fixture.environment);

    model.rebuildPreviews();
    EXPECT_EQ(flagWhenRebuilt, false);

    QSignalSpy changes(&model, &HistorySettingsModel::changed);
    running = true;
    // The model is told that the state changed, and passes this on once so that the page can
    // redraw its buttons.
    model.archiveRunningChanged();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(model.archiveActionsEnabled());
    // The actions check the flag themselves and do nothing while an archive job runs, whatever
    // state the buttons are in.
    model.backUpHistory();
    model.restoreHistory();
    EXPECT_EQ(backups + restores, 0);
    // No archiveRunningChanged() follows, yet the actions are enabled at once: the model asks the
    // callback each time and keeps no copy of the answer.
    running = false;
    EXPECT_TRUE(model.archiveActionsEnabled());
    model.restoreHistory();
    EXPECT_EQ(restores, 1);
}

TEST(SettingsWindowModel, SixTabsInOrderAndTheNoticeIsSaidOnce) {
    QStringList labels;
    for (const auto& tab : SettingsWindowModel::tabs())
        labels << tab.label;
    // The order matters beyond looks, because tabs are selected by their position: select(4) is
    // Privacy.
    EXPECT_EQ(labels,
              (QStringList{"General", "History", "Shortcuts", "Colours", "Privacy", "Pandelworth Sync"}));

    SettingsWindowModel model(QStringLiteral("could not read"));
    QSignalSpy changes(&model, &SettingsWindowModel::currentChanged);
    // Of these four calls only the first changes anything. The second names the tab already
    // selected, and 6 and -1 lie outside the positions 0 to 5, hence one signal and a current tab
    // of 4.
    model.select(4);
    model.select(4);
    model.select(6);
    model.select(-1);
    EXPECT_EQ(model.current(), 4);
    EXPECT_EQ(changes.count(), 1);
    // Taking the notice also empties it, so a window shown again does not repeat it.
    EXPECT_EQ(model.takeNotice(), QStringLiteral("could not read"));
    EXPECT_FALSE(model.takeNotice());
    EXPECT_FALSE(SettingsWindowModel().takeNotice());
}

TEST(ColorSettingsModel, TheStepperKeepsFiveToFiftyAndLoweringTheLimitTrimsAtOnce) {
    UserDefaults defaults;
    AppSettings settings(defaults);
    ColorHistoryStore history(defaults);
    // Red counts up together with the time of picking, so a colour's red value tells its age: 0 is
    // the oldest and 19 the newest.
    for (int i = 0; i < 20; ++i)
        history.add({.red = std::uint8_t(i), .pickedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i)},
                    50);
    ASSERT_EQ(history.colors().size(), 20);
    ColorSettingsModel model(settings, history);
    model.load();
    ASSERT_EQ(model.historyLimit(), 20);

    // Twenty colours are cut to five without another colour being added; those with red 19 down to
    // 15 remain, newest first.
    model.setHistoryLimit(5);
    EXPECT_EQ(settings.colorHistoryLimit(), 5);
    ASSERT_EQ(history.colors().size(), 5);
    EXPECT_EQ(history.colors().first().red, 19) << "the newest colours stay";
    EXPECT_EQ(history.colors().last().red, 15);

    struct Step {
        int from, steps, to;
    };
    // Each entry is start, steps and result. Steps are five apart and stop at the ends: 50 down
    // two gives 40, while 5 down one and 50 up one stay where they are.
    for (const Step& step :
         {Step{5, -1, 5}, Step{5, 1, 10}, Step{45, 1, 50}, Step{50, 1, 50}, Step{50, -2, 40}}) {
        model.setHistoryLimit(step.from);
        model.stepHistoryLimit(step.steps);
        EXPECT_EQ(model.historyLimit(), step.to) << step.from << " + " << step.steps;
        EXPECT_EQ(settings.colorHistoryLimit(), step.to);
    }
    // "Clear Colours" empties the recent colours only.
    model.clearColours();
    EXPECT_TRUE(history.colors().isEmpty());
}

// The stepper lands on multiples of five whatever was typed before it.
TEST(ColorSettingsModel, StepsLandOnMultiplesOfFiveFromAnyTypedLimit) {
    struct Case {
        int value;
        int steps;
        int expected;
    };
    // From a value between two multiples, the first step goes to the nearest multiple in its
    // direction and later steps move by five. So 12 up two goes to 15 and then 20, and 13 down two
    // to 10 and then 5. Results are held at 50: 20 up ten would be 70.
    const Case cases[] = {
        {7, 1, 10},  {7, -1, 5}, {10, 1, 15}, {10, -1, 5}, {12, 2, 20},
        {13, -2, 5}, {5, -1, 5}, {48, 1, 50}, {50, 1, 50}, {20, 10, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorSettingsModel::steppedLimit(c.value, c.steps), c.expected)
            << c.value << " by " << c.steps;
}

TEST(ColorSettingsModel, FormatsInTheirOrderAndAnUnknownStoredFormatShowsHex) {
    UserDefaults defaults;
    AppSettings settings(defaults);
    ColorHistoryStore history(defaults);
    ColorSettingsModel model(settings, history);
    // chooseFormat() takes a position in this list, so reordering the titles changes what each
    // position means; 5 is HSL.
    EXPECT_EQ(ColorSettingsModel::formatTitles(),
              (QStringList{"HEX (#FFFFFF)", "HEX lowercase (#ffffff)", "HEX without # (FFFFFF)",
                           "RGB (255, 255, 255)", "RGBA (255, 255, 255, 1.00)", "HSL (0, 0%, 100%)",
                           "SwiftUI Color"}));
    model.chooseFormat(5);
    EXPECT_EQ(settings.colorPickerFormat(), ColorFormat::hsl);
    // The stored text has the same wording as the title. Changing that wording would make choices
    // stored earlier unknown, and those show as HEX, as the next step demonstrates.
    EXPECT_EQ(defaults.string(QStringLiteral("colorPickerFormat")), QStringLiteral("HSL (0, 0%, 100%)"));

    defaults.set(QStringLiteral("colorPickerFormat"), QStringLiteral("CMYK"));
    model.load();
    EXPECT_EQ(model.format(), ColorFormat::hex);

    // The text follows the switch without a load() in between, so it is worked out from the
    // settings when asked for.
    settings.setColorPickerShortcutEnabled(false);
    EXPECT_EQ(model.shortcutText(), QStringLiteral("Off"));
    settings.setColorPickerShortcutEnabled(true);
    EXPECT_EQ(model.shortcutText(),
              HotkeyManager::description(settings.colorPickerKeyCode(), settings.colorPickerModifiers()));
}

TEST(PrivacySettingsModel, AddingAppendsNewApplicationsInOrderAndRemovingTakesEveryCopy) {
    UserDefaults defaults;
    AppSettings settings(defaults);
    // Prepared replies of the application chooser, used in order; an empty optional is a cancelled
    // choice.
    std::deque<std::optional<QStringList>> answers;
    int asked = 0;
    PrivacySettingsModel model(settings, [&] {
        ++asked;
        // front() needs a reply in the queue, so one has to be prepared before each addApps().
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    });
    settings.setIgnoredBundleIDs({QStringLiteral("org.example.Mail")});
    model.load();

    // Three chosen, one already excluded: the other two are appended in the chosen order.
    answers = {QStringList{"org.example.Zed", "org.example.Mail", "org.example.Atlas"}};
    model.addApps();
    // Mail keeps its first place and is not added again, though it was chosen between the other
    // two.
    const QStringList three{"org.example.Mail", "org.example.Zed", "org.example.Atlas"};
    EXPECT_EQ(model.ignored(), three);
    EXPECT_EQ(settings.ignoredBundleIDs(), three);

    // A cancel changes nothing; choosing one again stores the list unchanged.
    defaults.remove(QStringLiteral("ignoredBundleIDs"));
    answers = {std::nullopt};
    model.addApps();
    // The key was removed beforehand, so its absence shows that a cancel writes nothing, not even
    // the same list again.
    EXPECT_FALSE(defaults.contains(QStringLiteral("ignoredBundleIDs")));
    answers = {QStringList{"org.example.Zed"}};
    model.addApps();
    // Zed is already in the model's list, so nothing is appended, but the whole list is written
    // back under the removed key.
    EXPECT_EQ(settings.ignoredBundleIDs(), three);
    EXPECT_EQ(asked, 3);

    // An identifier stored twice (written by other means) shows twice; one Remove takes both.
    settings.setIgnoredBundleIDs({"org.example.Zed", "org.example.Mail", "org.example.Zed"});
    model.load();
    EXPECT_EQ(model.ignored().size(), 3);
    model.removeApp(QStringLiteral("org.example.Zed"));
    EXPECT_EQ(model.ignored(), QStringList{"org.example.Mail"});
    EXPECT_EQ(settings.ignoredBundleIDs(), QStringList{"org.example.Mail"});
    model.removeApp(QStringLiteral("org.example.Mail"));
    EXPECT_TRUE(model.ignored().isEmpty());
}
