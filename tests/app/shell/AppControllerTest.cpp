/*
 * Drives the application controller from construction through start() and checks what its services
 * do then: clipboard capture, hot keys, retention, thumbnails, sync driver, image text index and
 * card image cache. A test first prepares the fixture's defaults, fakes or environment, since
 * make() builds the controller from them, then attaches its signal spies and calls start(), which
 * sets the work going. Copies travel from the fake pasteboard through the watcher to a capture
 * queue and into the store. The throttling intervals follow the fixture's manual clock, while work
 * on other threads is awaited through the event loop.
 */
#include "app/shell/AppController.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "tests/app/shell/ShellFixture.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace brovik;
using namespace brovik::testing;
using namespace std::chrono_literals;

namespace {

// The QFile destructor closes the file on return, so the bytes are written out before a caller
// uses the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

TEST(AppController, KeepsTheImageTextIndexBesideTheStoreFileAndInMemoryForAnInMemoryStore) {
    ControllerFixture inMemory;
    // An in-memory store has no folder, so its index has no path either. make() alone is enough
    // here: the path is settled before start().
    EXPECT_EQ(inMemory.make().store().imageTextIndex()->filePath(), std::nullopt);

    QTemporaryDir folder;
    PersistenceController::Options options;
    options.storeAt = folder.filePath(QStringLiteral("Brovik.sqlite"));
    ControllerFixture onDisk(std::make_unique<PersistenceController>(options));
    // The index takes the store's folder but a name of its own, not one derived from
    // Brovik.sqlite.
    EXPECT_EQ(onDisk.make().store().imageTextIndex()->filePath(),
              folder.filePath(QStringLiteral("ImageTextIndex.json")));
    // This author marks the application's own saves, which is how saves made elsewhere are told
    // apart from them.
    EXPECT_EQ(onDisk.controller->persistence().viewContext()->transactionAuthor(),
              QStringLiteral("Brovik.local"));
}

// The index file is read on a worker thread; the indexer starts once it has
// been, so it never takes the images the file knows for unrecognised ones.
TEST(AppController, ReadsTheImageTextIndexOffTheInterfaceThreadBeforeTheIndexerStarts) {
    // Does nothing, because what matters is the moment it is made and the state the index has
    // then.
    struct Indexer : ImageTextIndexing {
        void requestPass() override {}
        void schedule() override {}
    };
    QTemporaryDir folder;
    // The file maps an image's checksum to its recognised text, and has to exist before the
    // controller starts reading.
    writeFile(folder, QStringLiteral("ImageTextIndex.json"), R"({"sum-1":"quokka on a beach"})");
    PersistenceController::Options options;
    options.storeAt = folder.filePath(QStringLiteral("Brovik.sqlite"));
    ControllerFixture fixture(std::make_unique<PersistenceController>(options));
    // Unset until the factory runs, which keeps "not made yet" apart from "made too early", when
    // it would hold false.
    std::optional<bool> loadedWhenMade;
    std::optional<QString> textWhenMade;
    AppController::Environment environment = fixture.environment();
    environment.makeImageTextIndexer = [&](ClippingStore& store, std::function<void()>) {
        loadedWhenMade = store.imageTextIndex()->isLoaded();
        textWhenMade = store.imageTextIndex()->text(QStringLiteral("sum-1"));
        return std::make_unique<Indexer>();
    };
    AppController& controller = fixture.make(std::move(environment));
    QSignalSpy reload(&controller, &AppController::historyReloadRequested);
    controller.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadedWhenMade.has_value(); }, 10000));
    EXPECT_TRUE(*loadedWhenMade);
    EXPECT_EQ(textWhenMade, QStringLiteral("quokka on a beach"));
    // The search ignores case: QUOKKA finds the stored quokka.
    EXPECT_EQ(controller.store().imageTextIndex()->matchingChecksums(QStringLiteral("QUOKKA")),
              QStringList{QStringLiteral("sum-1")});
    EXPECT_GE(reload.size(), 1) << "searches are asked again once the index is read";
}

TEST(AppController, TurnsEachCopyIntoOneClippingOnlyOnceStarted) {
    ControllerFixture fixture;
    AppController& controller = fixture.make();
    EXPECT_FALSE(controller.watcher().isRunning()) << "nothing is watched until started";
    EXPECT_FALSE(controller.captureRetryTimer().isActive());

    QSignalSpy pending(&controller, &AppController::pendingCapturesChanged);
    controller.start();
    EXPECT_TRUE(controller.watcher().isRunning());
    fixture.pasteboard.setText(QStringLiteral("hello"));
    controller.watcher().poll();
    // The second poll finds the change already taken and adds nothing, so the history ends with 2
    // clippings and not 3.
    controller.watcher().poll();
    EXPECT_TRUE(controller.store().history().isEmpty()) << "saved on the queue's worker";
    fixture.settleCaptures();
    // Without a step of the clock both clippings would carry the same date and their order in the
    // history would be open.
    fixture.clock.advance(1s);
    fixture.pasteboard.set({.png = pngBytes()});
    controller.watcher().poll();
    fixture.settleCaptures();

    const QList<Clipping*> history = controller.store().history();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.at(0)->clipType(), ClipType::image);
    EXPECT_EQ(history.at(1)->textContent(), QStringLiteral("hello"));
    EXPECT_EQ(history.at(1)->createdAt(), fixture.clock.now().addSecs(-1));
    // Two copies gave two signals, which carry the number of captures still waiting; the last one
    // says 0.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending.last().at(0).value<qsizetype>(), 0);
    EXPECT_EQ(controller.clipboardCaptures().pendingCount(), 0);
    // The interval is in milliseconds, so 10 s. The timer runs although nothing is waiting.
    EXPECT_EQ(controller.captureRetryTimer().interval(), 10000);
    EXPECT_TRUE(controller.captureRetryTimer().isActive());
}

TEST(AppController, RegistersItsHotKeysADisabledOneCountingAsRegistered) {
    ControllerFixture fixture;
    // Written before make(), since start() registers the keys by the settings.
    fixture.defaults.set(QStringLiteral("captureAreaShortcutEnabled"), false);
    AppController& controller = fixture.make();
    controller.start();

    EXPECT_TRUE(controller.hotkeyRegistered());
    // The flag is true though the key is not held: it says that registration did not fail, and a
    // shortcut switched off has nothing to fail. Whether the key is really held is asked of the
    // hot key facility below.
    EXPECT_TRUE(controller.captureAreaHotkeyRegistered());
    EXPECT_TRUE(controller.repeatAreaHotkeyRegistered());
    EXPECT_TRUE(controller.colorPickerHotkeyRegistered());
    EXPECT_TRUE(fixture.hotkeys.isRegistered(AppController::mainHotkey));
    EXPECT_FALSE(fixture.hotkeys.isRegistered(AppController::captureAreaHotkey));
    EXPECT_TRUE(fixture.hotkeys.isRegistered(AppController::repeatAreaHotkey));
    EXPECT_TRUE(fixture.hotkeys.isRegistered(AppController::colorPickerHotkey));

    fixture.hotkeys.press(AppController::mainHotkey);
    EXPECT_EQ(fixture.barToggles, 1);

    // Switching it on in the settings and registering again takes the key.
    controller.settings().setCaptureAreaShortcutEnabled(true);
    // The call follows the setting as it is now: on takes the key, off releases it, and both
    // return true.
    EXPECT_TRUE(controller.registerCaptureAreaHotkey());
    EXPECT_TRUE(fixture.hotkeys.isRegistered(AppController::captureAreaHotkey));
    controller.settings().setCaptureAreaShortcutEnabled(false);
    EXPECT_TRUE(controller.registerCaptureAreaHotkey());
    EXPECT_FALSE(fixture.hotkeys.isRegistered(AppController::captureAreaHotkey));
}

TEST(AppController, ReportsAMainHotKeyHeldElsewhereAndAFailedOptionalOneOnlyInItsFlag) {
    ControllerFixture fixture;
    fixture.hotkeys.taken = {{9, 0x300}, {8, 0x900}}; // the bar's and the colour picker's defaults
    LogCapture log;
    AppController& controller = fixture.make();
    controller.start();

    EXPECT_FALSE(controller.hotkeyRegistered());
    EXPECT_FALSE(controller.colorPickerHotkeyRegistered());
    // A key held elsewhere does not stop the others from being registered.
    EXPECT_TRUE(controller.captureAreaHotkeyRegistered());
    EXPECT_TRUE(log.contains(QStringLiteral("Brovik: hotkey registration failed")));
}

TEST(AppController, TellsOnceWhichHotKeysCannotBeUsedAndRegistersThemWhenTheKeyboardChanges) {
    ControllerFixture fixture;
    fixture.hotkeys.taken = {{9, 0x300}, {8, 0x900}}; // the bar's and the colour picker's defaults
    AppController& controller = fixture.make();
    controller.start();
    // A turn of the event loop lets the message out; both failed keys are named in a single alert.
    QCoreApplication::processEvents();
    ASSERT_EQ(fixture.dialogs.alerts.size(), 1u);
    EXPECT_EQ(fixture.dialogs.alerts[0].message,
              QStringLiteral("The shortcuts Super+Shift+V, Super+Alt+C can't be used"));

    // Still held elsewhere after a layout change: nothing new is said.
    fixture.hotkeys.changeKeyboard();
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.hotkeyRegistered());
    EXPECT_EQ(fixture.dialogs.alerts.size(), 1u);

    // The new layout has the keys: both register, and work.
    fixture.hotkeys.taken.clear();
    // Registration is repeated within this call: the flags are right at once, before the event
    // loop has run.
    fixture.hotkeys.changeKeyboard();
    EXPECT_TRUE(controller.hotkeyRegistered());
    EXPECT_TRUE(controller.colorPickerHotkeyRegistered());
    EXPECT_TRUE(fixture.hotkeys.press(AppController::mainHotkey));
    EXPECT_EQ(fixture.barToggles, 1);
    // Gives a queued message its chance, otherwise the unchanged count would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.dialogs.alerts.size(), 1u);
}

TEST(AppController, WithoutAHotKeyFacilityNothingRegistersAndTheAppStillRuns) {
    ControllerFixture fixture;
    AppController::Environment environment = fixture.environment();
    // Having no facility is a permitted state. Unlike a disabled shortcut, which counts as
    // registered, it leaves the flags false.
    environment.hotkeys = nullptr;
    AppController& controller = fixture.make(std::move(environment));
    controller.start();
    EXPECT_FALSE(controller.hotkeyRegistered());
    EXPECT_FALSE(controller.captureAreaHotkeyRegistered());
    EXPECT_TRUE(controller.watcher().isRunning());
}

// A stored value that names no period keeps everything, as unlimited does.
TEST(AppController, PurgesByRetentionAndUnlimitedOrUnreadableDeletesNothingButKeepsTheTimer) {
    // A name for the trace and the stored value. -1 and 1e20 are numbers that name no period, and
    // 1e20 does not even fit a signed 64-bit integer, whose limit is about 9.2e18.
    const std::vector<std::pair<const char*, QVariant>> retentions = {
        {"month", qint64(2)},     {"unlimited", qint64(3)}, {"a string", QStringLiteral("forever")},
        {"negative", qint64(-1)}, {"huge", 1e20},
    };
    for (const auto& [name, retention] : retentions) {
        SCOPED_TRACE(name);
        // Of these rows the first alone names a period that deletes.
        const bool unlimited = retention != QVariant(qint64(2));
        ControllerFixture fixture;
        fixture.defaults.set(QStringLiteral("retention"), retention);
        AppController& controller = fixture.make();
        const QDateTime now = fixture.clock.now();
        // Both clippings must be stored before start(), which sets off the first purge. At 40 days
        // the old one is past a month, at 1 day the new one is not.
        ASSERT_NE(controller.store().captureSavedSeparately(
                      {.content = ClipContent::text(QStringLiteral("old")), .date = now.addDays(-40)}),
                  nullptr);
        ASSERT_NE(controller.store().captureSavedSeparately(
                      {.content = ClipContent::text(QStringLiteral("new")), .date = now.addDays(-1)}),
                  nullptr);

        QSignalSpy purged(&controller, &AppController::retentionPurged);
        controller.start();
        // A purge is announced, so it can be waited for; one that must not happen has no signal,
        // and 100 ms are allowed for it to show up.
        if (!unlimited)
            ASSERT_TRUE(purged.wait(5000));
        else
            QTest::qWait(100);

        EXPECT_EQ(purged.size(), unlimited ? 0 : 1);
        EXPECT_EQ(controller.store().history().size(), unlimited ? 2 : 1);
        // The timer runs even where nothing is deleted. 21600 s are 6 h, given in milliseconds.
        EXPECT_TRUE(controller.retentionTimer().isActive());
        EXPECT_EQ(controller.retentionTimer().interval(), 21600 * 1000);
    }
}

TEST(AppController, EmptiesTheCardImageCacheAtMostEveryFiveSecondsWithOneTrailingRun) {
    ControllerFixture fixture;
    AppController& controller = fixture.make();
    controller.start();

    // The 20 changes fall at 0, 50 and so on up to 950 ms, and the clock stands at 1000 ms
    // afterwards. The first empties the cache; the other 19 come within its 5 s.
    for (int i = 0; i < 20; ++i) {
        controller.invalidateCardAssets();
        fixture.clock.advance(50ms);
    }
    EXPECT_EQ(fixture.cacheEmptied, 1) << "the first change empties it at once";
    EXPECT_EQ(fixture.clock.pendingCount(), 1u) << "the rest share one trailing run";

    fixture.clock.advance(3999ms); // 4999 ms after the first emptying
    EXPECT_EQ(fixture.cacheEmptied, 1);
    fixture.clock.advance(1ms);
    EXPECT_EQ(fixture.cacheEmptied, 2) << "5 s after the previous emptying";
    // A long quiet time shows that the trailing run does not repeat itself.
    fixture.clock.advance(60s);
    EXPECT_EQ(fixture.cacheEmptied, 2);

    controller.invalidateCardAssets();
    EXPECT_EQ(fixture.cacheEmptied, 3) << "a change after a quiet spell empties it at once";
}

TEST(AppController, OnlySavesMadeElsewhereInvalidateTheCardImages) {
    ControllerFixture fixture;
    AppController& controller = fixture.make();
    controller.start();
    // A baseline, as starting may already have emptied the cache.
    const int before = fixture.cacheEmptied;

    // The application's own capture.
    fixture.pasteboard.setText(QStringLiteral("local"));
    controller.watcher().poll();
    // Real time for the save and its notice to arrive, since an emptying that must not happen
    // cannot be awaited.
    QTest::qWait(50);
    EXPECT_EQ(fixture.cacheEmptied, before);

    // A save by another author, as the sync engine makes them.
    auto context = controller.persistence().container().newBackgroundContext();
    // The author is what marks this save as foreign, so it is set before the capture.
    context->setTransactionAuthor(QStringLiteral("Brovik.CKSyncEngine"));
    context->performAndWait([&] {
        ClippingStore store(context);
        store.capture({.content = ClipContent::text(QStringLiteral("remote")), .date = fixture.clock.now()});
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.cacheEmptied == before + 1; }, 5000));
}

TEST(AppController, GivesACopiedSingleImageFileAPreviewAndNothingElse) {
    QTemporaryDir dir;
    const QString photo = writeFile(dir, QStringLiteral("photo.png"), pngBytes(800, 600));
    const QString second = writeFile(dir, QStringLiteral("second.png"), pngBytes(20, 20));
    const QString notes = writeFile(dir, QStringLiteral("notes.txt"), "plain text");

    ControllerFixture fixture;
    QStringList asked;
    AppController::Environment environment = fixture.environment();
    environment.fileThumbnail = [&asked](const QString& path) {
        asked << path; // read on a worker: the test only reads it after the signal
        return std::optional<QByteArray>("thumbnail of " + path.toUtf8());
    };
    AppController& controller = fixture.make(std::move(environment));
    controller.start();
    QSignalSpy done(&controller, &AppController::capturedFileThumbnailDone);

    // Three copies follow: two images together, a text file, a single image. The last alone
    // qualifies for a preview.
    fixture.pasteboard.set({.fileURLs = {QUrl::fromLocalFile(photo), QUrl::fromLocalFile(second)}});
    controller.watcher().poll();
    // Distinct dates keep the history in copy order, which the indexes below depend on.
    fixture.clock.advance(1s);
    fixture.pasteboard.set({.fileURLs = {QUrl::fromLocalFile(notes)}});
    controller.watcher().poll();
    fixture.clock.advance(1s);
    fixture.pasteboard.set({.fileURLs = {QUrl::fromLocalFile(photo)}});
    controller.watcher().poll();

    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(done.first().at(0).toBool(), true);
    // The thumbnail maker was not even asked about the first two copies: they were ruled out
    // beforehand and did not fail.
    EXPECT_EQ(asked, QStringList{photo});

    const QList<Clipping*> history = controller.store().history();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history.at(0)->thumbnailData(), std::optional<QByteArray>("thumbnail of " + photo.toUtf8()));
    EXPECT_EQ(history.at(1)->thumbnailData(), std::nullopt);
    EXPECT_EQ(history.at(2)->thumbnailData(), std::nullopt);
    // A single card's image is dropped, found by the clipping's object ID, and not those of the
    // other two clippings.
    EXPECT_EQ(fixture.cacheEntriesRemoved, QStringList{history.at(0)->objectID().uriString()});
}

TEST(AppController, MakesTheRealPreviewOfACopiedImageFile) {
    QTemporaryDir dir;
    const QString photo = writeFile(dir, QStringLiteral("photo.png"), pngBytes(2048, 1024));
    ControllerFixture fixture;
    AppController& controller = fixture.make();
    controller.start();
    QSignalSpy done(&controller, &AppController::capturedFileThumbnailDone);
    fixture.pasteboard.set({.fileURLs = {QUrl::fromLocalFile(photo)}});
    controller.watcher().poll();
    ASSERT_TRUE(done.wait(30000));
    const std::optional<QByteArray> thumbnail = controller.store().history().first()->thumbnailData();
    ASSERT_TRUE(thumbnail);
    // The test puts no thumbnail maker of its own into the environment. 2048 x 1024 comes back as
    // 1024 x 512: the longer side is halved and the 2:1 ratio kept.
    EXPECT_EQ(QImage::fromData(*thumbnail).size(), QSize(1024, 512));
}

TEST(AppController, RunsTheThumbnailBackfillOnceAndRemembersOnlyASuccess) {
    QTemporaryDir dir;
    const QString photo = writeFile(dir, QStringLiteral("photo.png"), pngBytes());
    ControllerFixture fixture;
    AppController& controller = fixture.make();
    // A file clipping without a preview, as older versions stored them.
    controller.store().captureSavedSeparately(
        {.content = ClipContent::files({QUrl::fromLocalFile(photo)}), .date = fixture.clock.now()});
    LogCapture log;
    QSignalSpy finished(&controller, &AppController::thumbnailBackfillFinished);
    controller.start();
    // The flag is up as soon as start() returns, while the result comes later through the signal.
    EXPECT_TRUE(controller.thumbnailBackfillRunning());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.first().at(0).toBool());
    EXPECT_FALSE(controller.thumbnailBackfillRunning());
    // The mark is set in the settings once the run has succeeded; it is what makes the call at the
    // end return without a new run.
    EXPECT_TRUE(controller.settings().didRunThumbnailBackfill());
    EXPECT_EQ(fixture.cacheEmptied, 1) << "a filled preview empties the card image cache";
    EXPECT_TRUE(log.contains(
        QStringLiteral("Brovik: thumbnail backfill filled 1, 0 files missing, 0 skipped, 0 unreadable")));

    // Later launches skip it.
    controller.runThumbnailBackfill(false, false);
    EXPECT_FALSE(controller.thumbnailBackfillRunning());
}

TEST(AppController, AsksForASyncDriverWithTheSettingAndRunsWithoutOneWhenItFails) {
    for (const bool fails : {false, true}) {
        ControllerFixture fixture;
        fixture.defaults.set(QStringLiteral("iCloudSync"), false);
        // Unset means never asked. The factory has to be called with false even though sync is
        // off, and the optional tells the two apart.
        std::optional<bool> askedEnabled;
        AppController::Environment environment = fixture.environment();
        environment.makeSyncDriver = [&](PersistenceController&, bool enabled,
                                         const QString&) -> std::unique_ptr<CloudSyncDriving> {
            askedEnabled = enabled;
            // A factory that throws and one that returns nothing lead to the same state, an
            // application without sync. The log line sets them apart: it must be missing when
            // nothing was thrown.
            if (fails)
                throw Error(QStringLiteral("BrovikCore.SyncFailure"), 5,
                            QStringLiteral("activation unreadable"));
            return nullptr;
        };
        LogCapture log;
        AppController& controller = fixture.make(std::move(environment));
        controller.start();
        EXPECT_EQ(askedEnabled, false);
        EXPECT_EQ(controller.cloudSync(), nullptr);
        EXPECT_EQ(
            log.contains(QStringLiteral("Brovik: cannot start Pandelworth Sync (BrovikCore.SyncFailure, 5)")),
            fails);
        EXPECT_TRUE(controller.watcher().isRunning());
    }
}

TEST(AppController, RelaysTheSyncDriversChanges) {
    // Keeps the handler it is given and otherwise does nothing.
    struct Driver : CloudSyncDriving {
        void request() override {}
        void setEnabled(bool) override {}
        void setChangeHandler(std::function<void()> handler) override { changed = std::move(handler); }
        CloudSyncStatus status() const override { return {}; }
        std::shared_ptr<CloudSyncCoordinating> coordinator() override { return nullptr; }
        std::function<void()> changed;
    };
    ControllerFixture fixture;
    Driver* driver = nullptr;
    AppController::Environment environment = fixture.environment();
    environment.makeSyncDriver = [&](PersistenceController&, bool, const QString&) {
        auto made = std::make_unique<Driver>();
        driver = made.get();
        return made;
    };
    AppController& controller = fixture.make(std::move(environment));
    controller.start();
    ASSERT_NE(driver, nullptr);
    QSignalSpy changed(&controller, &AppController::changed);
    // Calls the handler the controller installed; had it installed none, the empty std::function
    // would throw.
    driver->changed();
    EXPECT_EQ(changed.size(), 1);
}

TEST(AppController, StartsTheImageTextIndexerAndAsksItForAPassOnEveryHistoryChange) {
    // Counts the calls: schedule() is expected once at start, requestPass() after a change of the
    // history.
    struct Indexer : ImageTextIndexing {
        void requestPass() override { ++passes; }
        void schedule() override { ++schedules; }
        int passes = 0;
        int schedules = 0;
    };
    ControllerFixture fixture;
    Indexer* indexer = nullptr;
    std::function<void()> indexerChanged;
    AppController::Environment environment = fixture.environment();
    environment.makeImageTextIndexer = [&](ClippingStore&, std::function<void()> changed) {
        auto made = std::make_unique<Indexer>();
        indexer = made.get();
        // Kept so that the test can act as an indexer that has found new text.
        indexerChanged = std::move(changed);
        return made;
    };
    AppController& controller = fixture.make(std::move(environment));
    controller.start();
    // With an in-memory store there is no index file to read first, so the indexer exists when
    // start() returns. With a store on disk it has to be waited for.
    ASSERT_NE(indexer, nullptr);
    EXPECT_EQ(indexer->schedules, 1);

    fixture.pasteboard.setText(QStringLiteral("a change"));
    controller.watcher().poll();
    fixture.settleCaptures();
    // A minimum, as one capture may change the history more than once.
    EXPECT_GE(indexer->passes, 1);

    QSignalSpy reload(&controller, &AppController::historyReloadRequested);
    indexerChanged();
    EXPECT_EQ(reload.size(), 1);
}

TEST(AppController, ReadsTheClipboardOncePerReportedChangeInsteadOfPolling) {
    ControllerFixture fixture;
    std::function<void()> changed;
    AppController::Environment environment = fixture.environment();
    // Takes the place of a system notice: the controller hands over notify, and calling it reports
    // one change. With this in the environment the poll timer stays off.
    environment.watchClipboardChanges = [&](QObject*, std::function<void()> notify) {
        changed = std::move(notify);
    };
    AppController& controller = fixture.make(std::move(environment));
    controller.start();
    ASSERT_TRUE(changed);
    // isRunning() speaks of the poll timer, so whether the clipboard is watched is asked
    // separately.
    EXPECT_FALSE(controller.watcher().isRunning()) << "no poll timer";
    EXPECT_TRUE(controller.watchesClipboard());

    fixture.pasteboard.setText(QStringLiteral("first"));
    changed();
    fixture.pasteboard.setText(QStringLiteral("second"));
    changed(); // two changes before the pass: one capture, of what is there now
    EXPECT_TRUE(controller.store().history().isEmpty()) << "the pass runs from the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.store().history().isEmpty(); }, 5000));
    QTest::qWait(50);
    const QList<Clipping*> history = controller.store().history();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first()->textContent(), QStringLiteral("second"));

    // One second of the manual clock is past the 250 ms limit, so the next change is read without
    // any further advance.
    fixture.clock.advance(1s);
    fixture.pasteboard.setText(QStringLiteral("third"));
    changed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.store().history().size() == 2; }, 1000));

    // Changes come faster than the poll interval: one pass when the interval is up,
    // of the burst's last state.
    fixture.clock.advance(100ms);
    for (const char* text : {"burst 1", "burst 2", "burst 3"}) {
        fixture.pasteboard.setText(QString::fromUtf8(text));
        changed();
        // Real time for the event loop between the changes, so a pass that ignored the limit would
        // have captured burst 1 or 2.
        QTest::qWait(5);
    }
    // The clock stood 100 ms after the last pass; 149 ms more make 249, one short of the limit.
    fixture.clock.advance(149ms);
    QTest::qWait(50);
    EXPECT_EQ(controller.store().history().size(), 2) << "not before 250 ms since the last pass";
    fixture.clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.store().history().size() == 3; }, 1000));
    EXPECT_EQ(controller.store().history().first()->textContent(), QStringLiteral("burst 3"));
    QTest::qWait(50);
    // A further second past the limit would bring out a pass left over from the first two changes
    // of the burst.
    fixture.clock.advance(1s);
    EXPECT_EQ(controller.store().history().size(), 3) << "one pass for the burst";
}
