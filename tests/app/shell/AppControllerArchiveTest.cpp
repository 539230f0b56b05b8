// Backup and restore from the application controller: folder choice, the
// replace confirmation, the busy flag, the copy off the main thread and the messages.
#include "app/shell/AppController.h"
#include "app/shell/ArchiveProgress.h"
#include "core/model/ClipContent.h"
#include "core/model/ClippingStore.h"
#include "core/model/HistoryArchive.h"
#include "tests/app/shell/ShellFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;
using namespace std::chrono_literals;

namespace {

// A controller whose history and archive folders belong to one test. The settings go into defaults
// before make() builds the controller, so it starts with them in place. With unlimited retention
// the number of clippings a test adds is the number a backup finds.
struct ArchiveFixture : ControllerFixture {
    ArchiveFixture() {
        AppSettings settings(defaults);
        settings.setRetention(RetentionPolicy::unlimited);
        settings.setDidRunThumbnailBackfill(true);
        make();
    }

    // Adds to what the store already holds. The start time is read once and clipping i is dated i
    // seconds later, so three clippings get distinct texts and the dates t, t + 1 s and t + 2 s. A
    // count of zero skips its loop.
    void addHistory(int clippings, int groups) {
        const QDateTime at = clock.now();
        for (int i = 0; i < clippings; ++i)
            controller->store().captureSavedSeparately(
                {.content = ClipContent::text(QStringLiteral("clipping %1").arg(i)), .date = at.addSecs(i)});
        for (int i = 0; i < groups; ++i)
            controller->store().createPinboardSeparately(QStringLiteral("group %1").arg(i), 0xFF29ABE2);
    }

    // Waits until the running backup or restore has reported.
    void waitForArchive() {
        // qWaitFor runs the event loop, which lets a result from another thread reach the
        // controller, and it returns at once when nothing is running. A timeout ends only this
        // helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->archiveRunning(); }, 20000));
    }

    QString folder(const QString& name) {
        const QString path = QDir(temporary.path()).filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Removed together with the fixture. An archive made in one fixture and restored in another
    // needs the first fixture to stay alive.
    QTemporaryDir temporary;
};

} // namespace

// Both ways of backing out are tried on the same controller, so the dialog counts carry over from
// the first to the second.
TEST(HistoryBackup, ACancelledChoiceOrReplaceDoesNothing) {
    ArchiveFixture fixture;
    fixture.addHistory(2, 0);
    // No folder has been given to the dialogs, so the chooser counts as cancelled. The choice is
    // recorded, but no run starts and no alert appears.
    fixture.controller->backUpHistory();
    ASSERT_EQ(fixture.dialogs.choices.size(), 1u);
    EXPECT_EQ(fixture.dialogs.choices[0].prompt, QStringLiteral("Back Up"));
    EXPECT_EQ(fixture.dialogs.choices[0].message,
              QStringLiteral(
                  "Choose a folder to save Pandelworth's history to. An archive already there is replaced."));
    EXPECT_TRUE(fixture.dialogs.choices[0].canCreateFolders);
    EXPECT_FALSE(fixture.controller->archiveRunning());
    EXPECT_TRUE(fixture.dialogs.alerts.empty());

    // A folder that already holds an archive: "Cancel", the default, keeps it.
    const QString folder = fixture.folder(QStringLiteral("Old Backup"));
    {
        // The file's name alone makes the folder count as holding an archive; its contents need
        // not be a valid store. The block closes the file, so its bytes are on disk before the
        // controller looks.
        QFile archive(QDir(folder).filePath(HistoryArchive::storeName));
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        archive.write("the old archive");
    }
    fixture.dialogs.folders = {folder};
    fixture.controller->backUpHistory();
    ASSERT_EQ(fixture.dialogs.alerts.size(), 1u);
    const Dialogs::Alert& ask = fixture.dialogs.alerts[0];
    EXPECT_EQ(ask.message, QStringLiteral("Replace the archive in Old Backup?"));
    EXPECT_EQ(ask.informativeText,
              QStringLiteral("This folder already contains a backup. Replace it with your "
                             "current history? To keep both, choose another folder."));
    EXPECT_EQ(ask.buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Replace")}));
    // An index into the buttons above: 1 is "Replace", while the default checked next is 0,
    // "Cancel".
    EXPECT_EQ(ask.destructiveButton, 1);
    EXPECT_EQ(Dialogs::defaultButton(ask), 0) << "Return cancels";
    EXPECT_EQ(ask.style, Dialogs::Style::warning);
    EXPECT_FALSE(fixture.controller->archiveRunning());
    // Reading the same bytes back shows that the file was neither replaced nor emptied before the
    // question was answered.
    QFile archive(QDir(folder).filePath(HistoryArchive::storeName));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    EXPECT_EQ(archive.readAll(), QByteArray("the old archive"));
}

TEST(HistoryBackup, BacksUpOffTheMainThreadAndARestoreTwiceSkipsEverything) {
    ArchiveFixture source;
    source.addHistory(3, 2);
    const QString folder = source.folder(QStringLiteral("Backup"));
    source.dialogs.folders = {folder};
    QList<bool> running;
    // Connected before the backup starts, so that the change to true is recorded as well as the
    // change back.
    QObject::connect(source.controller.get(), &AppController::archiveRunningChanged,
                     [&](bool value) { running << value; });
    source.controller->backUpHistory();
    // The flag and the progress are checked before any event is processed: both must be set by the
    // time the call returns.
    EXPECT_TRUE(source.controller->archiveRunning());
    EXPECT_TRUE(source.controller->archiveProgress().isRunning());
    // A second request while the first runs is ignored, whichever it is.
    source.controller->backUpHistory();
    source.controller->restoreHistory();
    // The ignored requests stop before their folder chooser, so the count stays at one. They do
    // not signal either: the list below holds a single true and a single false.
    EXPECT_EQ(source.dialogs.choices.size(), 1u);
    source.waitForArchive();
    EXPECT_EQ(running, (QList<bool>{true, false}));
    EXPECT_FALSE(source.controller->archiveProgress().isRunning());
    ASSERT_EQ(source.dialogs.alerts.size(), 1u);
    EXPECT_EQ(source.dialogs.alerts[0].message, QStringLiteral("Backup complete"));
    EXPECT_EQ(source.dialogs.alerts[0].informativeText,
              QStringLiteral("Saved 3 clippings and 2 clip groups to %1.").arg(folder));

    // A second store, empty at first. The source stays in scope because its temporary directory
    // holds the archive.
    ArchiveFixture destination;
    destination.addHistory(0, 0);
    // The same folder twice, one for each restore.
    destination.dialogs.folders = {folder, folder};
    destination.controller->restoreHistory();
    ASSERT_EQ(destination.dialogs.choices.size(), 1u);
    EXPECT_EQ(destination.dialogs.choices[0].prompt, QStringLiteral("Restore"));
    EXPECT_FALSE(destination.dialogs.choices[0].canCreateFolders);
    destination.waitForArchive();
    // Started only after the first restore has ended; while that was running, this request would
    // have been ignored.
    destination.controller->restoreHistory();
    destination.waitForArchive();
    ASSERT_EQ(destination.dialogs.alerts.size(), 2u);
    EXPECT_EQ(destination.dialogs.alerts[0].message, QStringLiteral("Restore complete"));
    EXPECT_EQ(
        destination.dialogs.alerts[0].informativeText,
        QStringLiteral("Added 3 clippings and 2 clip groups. 0 were already present and were skipped."));
    // The skipped number counts clippings only: the second run finds 3 clippings and 2 groups
    // already there and reports 3, not 5.
    EXPECT_EQ(
        destination.dialogs.alerts[1].informativeText,
        QStringLiteral("Added 0 clippings and 0 clip groups. 3 were already present and were skipped."));
    EXPECT_EQ(destination.controller->store().history().size(), 3);
}

TEST(HistoryBackup, FailuresAreLoggedAndShownUnderTheOperationsTitle) {
    ArchiveFixture fixture;
    LogCapture log;
    const QString empty = fixture.folder(QStringLiteral("Empty"));
    fixture.dialogs.folders = {empty};
    // The store has no clippings and the folder no archive, so no replace question comes first and
    // the failure is the only alert.
    fixture.controller->backUpHistory();
    fixture.waitForArchive();
    ASSERT_EQ(fixture.dialogs.alerts.size(), 1u);
    EXPECT_EQ(fixture.dialogs.alerts[0].message, QStringLiteral("Backup failed"));
    EXPECT_EQ(fixture.dialogs.alerts[0].style, Dialogs::Style::warning);
    EXPECT_EQ(fixture.dialogs.alerts[0].informativeText,
              (HistoryArchive::Failure{HistoryArchive::Failure::nothingToExport, empty}.errorDescription()));
    EXPECT_TRUE(log.contains(QStringLiteral("Brovik: Backup failed (BrovikCore.HistoryArchive.Failure, 4)")));

    fixture.dialogs.folders = {empty};
    fixture.controller->restoreHistory();
    fixture.waitForArchive();
    // The alerts add up over the test, so the restore's message is the second one.
    ASSERT_EQ(fixture.dialogs.alerts.size(), 2u);
    EXPECT_EQ(fixture.dialogs.alerts[1].message, QStringLiteral("Restore failed"));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Brovik: Restore failed (BrovikCore.HistoryArchive.Failure, 0)")));
}

TEST(HistoryBackup, TheProgressWindowShowsOnlyForRunsLongerThanASecond) {
    ManualClock clock;
    ArchiveProgress progress(clock);
    progress.begin(ArchiveProgress::Operation::restore);
    EXPECT_TRUE(progress.isRunning());
    EXPECT_FALSE(progress.isShown());
    // Counts that arrive while the window is still hidden are kept, and show in the detail once it
    // opens.
    progress.update({.created = 200, .skipped = 5, .boards = 2});
    // The limit is exact: hidden at 999 ms, shown at 1000 ms.
    clock.advance(999ms);
    EXPECT_FALSE(progress.isShown());
    clock.advance(1ms);
    EXPECT_TRUE(progress.isShown());
    EXPECT_EQ(progress.title(), QStringLiteral("Restoring History"));
    EXPECT_EQ(progress.detail(),
              QStringLiteral("200 clippings and 2 clip groups so far. 5 were already present."));
    // Each number picks its own singular or plural, the verb after the skipped count included.
    progress.update({.created = 1, .skipped = 1, .boards = 1});
    EXPECT_EQ(progress.detail(),
              QStringLiteral("1 clipping and 1 clip group so far. 1 was already present."));
    progress.finish();
    EXPECT_FALSE(progress.isShown());

    // A short run is over before the window is due.
    progress.begin(ArchiveProgress::Operation::backup);
    // Finishing also has to call off the pending showing, or the two seconds that follow would
    // open a window for a run already over.
    progress.finish();
    clock.advance(2s);
    EXPECT_FALSE(progress.isShown());
}
