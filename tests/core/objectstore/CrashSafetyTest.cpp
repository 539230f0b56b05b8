// A process killed at any moment leaves a consistent store that holds every save
// it reported. The child is this test program itself, running the disabled test
// below on request.
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <cstdio>

namespace brovik::testing {
namespace {

const char* const storeVariable = "BROVIK_CRASH_TEST_STORE";

// Child: saves captures in a loop and prints the id of each one after its save returned.
TEST(CrashSafetyChild, DISABLED_SavesCapturesUntilKilled) {
    const QString path = qEnvironmentVariable(storeVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by CrashSafetyTest only";
    auto container = openContainer(path);
    auto& context = *container->viewContext();
    QRandomGenerator random(quint32(QCoreApplication::applicationPid()));
    for (int n = 0;; ++n) {
        const QUuid id = QUuid::createUuid();
        ManagedObject* clipping = context.insertNewObject(u"Clipping");
        clipping->setValue(u"id", id);
        clipping->setValue(u"createdAt", QDateTime::currentDateTimeUtc());
        clipping->setValue(u"textContent", QStringLiteral("capture %1").arg(n));
        if (n % 4 == 0) // larger transactions widen the window for a kill mid-write
            clipping->setValue(u"binaryContent", QByteArray(int(random.bounded(64 * 1024, 512 * 1024)), 'x'));
        context.save();
        std::printf("saved %s\n", qPrintable(id.toString(QUuid::WithoutBraces)));
        std::fflush(stdout);
        if (n % 32 == 31)
            context.reset();
    }
}

TEST(CrashSafetyTest, EveryReportedSaveSurvivesSigkill) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brovik.sqlite"));
    QSet<QUuid> reported;
    QRandomGenerator random(7);
    for (int round = 0; round < 20; ++round) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(storeVariable), path);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=CrashSafetyChild.DISABLED_SavesCapturesUntilKilled"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Wait until the child has reported a save (its first lines are the test
        // runner's banner), then kill it at a random moment.
        QByteArray output;
        for (int waited = 0; !output.contains("\nsaved ") && waited < 300; ++waited) {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
            ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        }
        ASSERT_TRUE(output.contains("\nsaved ")) << "round " << round << ": the child never saved";
        QThread::msleep(random.bounded(0, 250));
        child.kill(); // SIGKILL
        child.waitForFinished(10000);
        output += child.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("saved ") && line.size() == 6 + 36)
                reported.insert(QUuid::fromString(QString::fromLatin1(line.mid(6))));
        }

        // The store opens, is consistent and holds every reported save.
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            sqlite3_stmt* check = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
            ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok")
                << "round " << round;
            sqlite3_finalize(check);
            sqlite3_close(db);
        }
        auto container = openContainer(path);
        FetchRequest request(QStringLiteral("Clipping"));
        request.propertiesToFetch = {QStringLiteral("id")};
        QSet<QUuid> stored;
        for (const QVariantMap& row : container->viewContext()->fetchDictionaries(request))
            stored.insert(row.value(QStringLiteral("id")).toUuid());
        for (const QUuid& id : std::as_const(reported))
            ASSERT_TRUE(stored.contains(id)) << "round " << round << ": lost " << qPrintable(id.toString());
    }
    EXPECT_GE(reported.size(), 20);
}

} // namespace
} // namespace brovik::testing
