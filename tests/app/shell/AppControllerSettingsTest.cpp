// The settings window as the application controller builds and opens it: once,
// from the tray's item; the History page over the real store and the
// controller's backup; a settings file that could not be read.
#include "app/settings/HistorySettingsPage.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppController.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/StatusMenu.h"
#include "app/shell/StatusMenuContent.h"
#include "core/model/ClipContent.h"
#include "core/model/ClippingStore.h"
#include "core/model/HistoryArchive.h"
#include "tests/app/shell/ShellFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;

namespace {

// The settings go into the shared defaults before the controller is made from them. Unlimited
// retention and a backfill marked as done keep the startup jobs from deleting or changing the
// clippings a test adds.
struct SettingsFixture : ControllerFixture {
    SettingsFixture() {
        AppSettings settings(defaults);
        settings.setRetention(RetentionPolicy::unlimited);
        settings.setDidRunThumbnailBackfill(true);
        makeWithBar();
    }

    HistorySettingsPage& historyPage() { return controller->settingsWindow().historyPage(); }

    // Dates rise by one second per clipping, starting at the clock's now, which gives the history
    // a definite order with the newest first: after addHistory(3), first() is "clipping 2".
    void addHistory(int clippings) {
        for (int i = 0; i < clippings; ++i)
            controller->store().captureSavedSeparately(
                {.content = ClipContent::text(QStringLiteral("clipping %1").arg(i)),
                 .date = clock.now().addSecs(i)});
    }
};

} // namespace

TEST(SettingsWindowOpening, TheTrayItemBuildsTheWindowOnceAndCentresItEachTime) {
    SettingsFixture fixture;
    AppUpdater updater(SoftwareUpdater::packageManaged());
    StatusMenu menu(*fixture.controller, updater, {});

    menu.trigger(StatusMenuContent::Action::openSettings, {});
    SettingsWindow* window = &fixture.controller->settingsWindow();
    // The geometry and visibility checks below need a window that is really on screen, hence the
    // assertion.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pandelworth Settings"));
    EXPECT_EQ(window->size(), QSize(580, 540));

    // Moved away and a tab chosen: opening again centres the same window, and
    // switching tabs never changes the title.
    window->move(0, 0);
    window->model().select(SettingsWindowModel::privacy);
    // A wrong title planted by hand: the second opening has to set the right one again, not merely
    // find it untouched.
    window->setWindowTitle(QStringLiteral("something else"));
    menu.trigger(StatusMenuContent::Action::openSettings, {});
    EXPECT_EQ(&fixture.controller->settingsWindow(), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pandelworth Settings"));
    const QRect available = window->screen()->availableGeometry();
    // Centring in whole pixels may miss by one on each axis. The Manhattan length adds both
    // distances, so a miss of (1, 1) gives 2 and passes, while (2, 1) gives 3 and fails.
    EXPECT_LE((window->frameGeometry().center() - available.center()).manhattanLength(), 2);
    EXPECT_TRUE(window->isVisible());
}

TEST(SettingsWindowOpening, TheHistoryPageClearsTheHistoryButNotTheClipGroupsAndReloadsTheBar) {
    SettingsFixture fixture;
    fixture.addHistory(3);
    Clipping* kept = fixture.controller->store().history().first();
    // Putting the clipping into a group takes it out of the history, so 2 of the 3 captured remain
    // for the clearing to delete.
    fixture.controller->store().createPinboardSeparately(QStringLiteral("Kept"), 0xFF29ABE2, kept);
    ASSERT_EQ(fixture.controller->store().history().size(), 2);

    HistorySettingsPage& page = fixture.historyPage();
    fixture.dialogs.answers = {0}; // "Cancel"
    page.clearButton()->click();
    ASSERT_EQ(fixture.dialogs.alerts.size(), 1u);
    EXPECT_EQ(fixture.dialogs.alerts[0].message, QStringLiteral("Clear clipboard history?"));
    EXPECT_EQ(fixture.dialogs.alerts[0].buttons,
              (QStringList{QStringLiteral("Cancel"), QStringLiteral("Clear History")}));
    EXPECT_EQ(fixture.dialogs.alerts[0].destructiveButton, 1);
    EXPECT_EQ(Dialogs::defaultButton(fixture.dialogs.alerts[0]), 0) << "Return cancels";
    EXPECT_EQ(fixture.controller->store().history().size(), 2);
    // A cancelled question leaves the bar alone. This zero also ties the single reload expected
    // further down to the real clearing.
    EXPECT_EQ(fixture.bar->reloads, 0);

    // The answer is the index of the pressed button, here the destructive one.
    fixture.dialogs.answers = {1};
    page.clearButton()->click();
    EXPECT_TRUE(fixture.controller->store().history().isEmpty());
    const auto groups = fixture.controller->store().pinboards();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(fixture.controller->store().clippings(groups[0]).size(), 1);
    EXPECT_EQ(fixture.bar->reloads, 1);
    // Right after the click the label still holds its placeholder; the measured size arrives while
    // the event loop runs in the wait that follows.
    EXPECT_EQ(page.storeSizeLabel()->text(), QStringLiteral("Calculating…"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return page.storeSizeLabel()->text() != QStringLiteral("Calculating…"); }));
}

TEST(SettingsWindowOpening, BackUpAndRestoreAreDisabledWhileABackupRunsAndAFailedTargetKeepsNoArchive) {
    SettingsFixture fixture;
    fixture.addHistory(300);
    HistorySettingsPage& page = fixture.historyPage();
    QTemporaryDir folders;

    fixture.dialogs.folders = {folders.filePath(QStringLiteral("backup"))};
    ASSERT_TRUE(QDir().mkpath(*fixture.dialogs.folders.front()));
    page.backUpButton()->click();
    ASSERT_TRUE(fixture.controller->archiveRunning());
    EXPECT_FALSE(page.backUpButton()->isEnabled());
    EXPECT_FALSE(page.restoreButton()->isEnabled());
    page.restoreButton()->click(); // disabled: nothing asked
    // A disabled QPushButton ignores click(), so the one folder question counted is the backup's
    // own.
    EXPECT_EQ(fixture.dialogs.choices.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.controller->archiveRunning(); }, 20000));
    EXPECT_TRUE(page.backUpButton()->isEnabled());
    EXPECT_TRUE(page.restoreButton()->isEnabled());
    ASSERT_EQ(fixture.dialogs.alerts.size(), 1u);
    EXPECT_EQ(fixture.dialogs.alerts[0].message, QStringLiteral("Backup complete"));

    // A target that cannot be written (below a plain file): the failure is
    // reported and nothing of an archive is left behind.
    QFile blocker(folders.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder below a plain file cannot be created whatever the user's rights, so this target
    // fails even when the tests run as root.
    const QString unwritable = folders.filePath(QStringLiteral("plain-file/backup"));
    fixture.dialogs.folders = {unwritable};
    page.backUpButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.controller->archiveRunning(); }, 20000));
    ASSERT_EQ(fixture.dialogs.alerts.size(), 2u);
    EXPECT_EQ(fixture.dialogs.alerts[1].message, QStringLiteral("Backup failed"));
    // Hidden entries are listed too, so a partial archive under a dotted name would show. QDir
    // sorts by name, which puts "backup" first.
    EXPECT_EQ(QDir(folders.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("backup"), QStringLiteral("plain-file")}));
}

TEST(SettingsWindowOpening, ADamagedSettingsFileOpensOnTheDefaultsAndSaysSoOnce) {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The JSON stops after a colon. Its intact retention entry, 3, stands for unlimited, so a
        // picker showing 1 month proves that the defaults are used and not the readable part of
        // the file.
        file.write("{\"retention\": 3, \"colorHistoryLimit\": ");
    }
    // Declared before the fixture because the controller works on this object through a plain
    // pointer: locals are destroyed in reverse order, so the controller goes first.
    UserDefaults damaged(path);
    ControllerFixture fixture;
    AppController::Environment environment = fixture.environment();
    environment.defaults = &damaged;
    fixture.make(environment);

    fixture.controller->openSettings();
    SettingsWindow& window = fixture.controller->settingsWindow();
    window.model().select(SettingsWindowModel::history);
    EXPECT_EQ(window.historyPage().retentionPicker()->currentText(), QStringLiteral("1 month"));
    // The message may come from the event loop after the window has opened, so it has to be waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.dialogs.alerts.empty(); }));
    EXPECT_EQ(fixture.dialogs.alerts[0].message, QStringLiteral("Your settings could not be read"));
    EXPECT_TRUE(fixture.dialogs.alerts[0].informativeText.contains(path + QStringLiteral(".unreadable")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".unreadable")));

    window.close();
    fixture.controller->openSettings();
    // Nothing signals a message that does not come; the short wait gives a second one time to
    // appear before the count is taken.
    QTest::qWait(50);
    EXPECT_EQ(fixture.dialogs.alerts.size(), 1u);
}
