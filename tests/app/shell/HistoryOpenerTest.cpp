/*
 * Opens a history in a temporary folder and checks what the worker hands back. A test sets its
 * defaults first, because openAndWait passes them to a new HistoryOpener, and then runs the event
 * loop until the outcome arrives. One test expects a persistence controller in the outcome, the
 * other an error and no controller.
 */
#include "app/shell/HistoryOpener.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/objectstore/PersistentStoreCoordinator.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncMigration.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

struct OpenerFixture {
    OpenerFixture() {
        legacyPath = QDir(folder.path()).filePath(QStringLiteral("Brovik/Brovik.sqlite"));
        QDir().mkpath(QFileInfo(legacyPath).path());
    }

    HistoryOpening::Outcome openAndWait() {
        HistoryOpener opener(defaults, legacyPath);
        std::optional<HistoryOpening::Outcome> result;
        Qt::HANDLE deliveredOn = nullptr;
        // The callback writes to locals of this function, which therefore waits for it, up to 20
        // seconds.
        opener.open([&](HistoryOpening::Outcome outcome) {
            deliveredOn = QThread::currentThreadId();
            result = std::move(outcome);
        });
        // A result at this point would mean that the callback ran inside open() itself.
        EXPECT_FALSE(result) << "the open runs on a worker";
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        EXPECT_EQ(deliveredOn, QThread::currentThreadId());
        return result ? std::move(*result) : HistoryOpening::Outcome{};
    }

    QTemporaryDir folder;
    QString legacyPath;
    UserDefaults defaults;
};

} // namespace

TEST(HistoryOpener, OpensTheLocalHistoryOnAWorkerAndHandsItToTheMainThread) {
    OpenerFixture fixture;
    fixture.defaults.set(QStringLiteral("iCloudSync"), false);
    fixture.defaults.set(QStringLiteral("welcomeCompleted"), true);
    HistoryOpening::Outcome outcome = fixture.openAndWait();
    ASSERT_TRUE(outcome.persistence) << qPrintable(outcome.error ? outcome.error->localizedDescription()
                                                                 : QString());
    // Qt objects belong to a thread, so those made on the worker must have been moved to the main
    // thread before it uses them.
    EXPECT_EQ(outcome.persistence->container().coordinator()->thread(), QThread::currentThread());
    EXPECT_EQ(outcome.persistence->viewContext()->thread(), QThread::currentThread());
    EXPECT_TRUE(
        QFileInfo::exists(QDir(SyncMigration::directory(fixture.legacyPath)).filePath("activation.json")));
    EXPECT_TRUE(
        QFileInfo::exists(QDir(SyncMigration::directory(fixture.legacyPath)).filePath("Brovik.sqlite")));
}

TEST(HistoryOpener, WithSyncOnAndNoSyncServiceTheOpenFailsWithTheStorageMessage) {
    OpenerFixture fixture;
    fixture.defaults.set(QStringLiteral("welcomeCompleted"), true); // sync on by default
    HistoryOpening::Outcome outcome = fixture.openAndWait();
    EXPECT_FALSE(outcome.persistence);
    ASSERT_TRUE(outcome.error);
    // The failure is recognised by its kind and not by its wording, which only has to be
    // non-empty.
    EXPECT_TRUE(SyncFailureError::matches(*outcome.error, SyncFailure::migrationRequired));
    EXPECT_FALSE(outcome.error->localizedDescription().isEmpty());
}
