// The real application as a user runs it, in a private X session of its own
// (Xvfb, a tray host and a session bus), with a fresh home folder.
//   app_start_ms          process start until the history (100,000 clippings) is
//                         open and the tray icon is shown; median of the runs
//   app_idle_rss_mb       resident memory once started and idle, with an empty
//                         history and with 100,000 clippings
//   app_idle_cpu_percent  processor time over 60 s of idle running, as a
//                         percentage of one core
//   quit_during_purge_ms  SIGTERM to the application while its start-up purge
//                         deletes 900,000 clippings older than the retention (a
//                         month) of 910,000, until the process has ended; median
//                         of the runs. The history is made once and kept in the
//                         build folder ("bench-fixtures"), a copy for each run.
//   quit_purge_left       the expired clippings that copy still held after the
//                         quit (0 would mean the purge had ended before it)
//   purge_main_thread_cpu_percent  the interface thread's processor time over
//                         the 2 s before the quit, as a percentage of one core
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/AppPaths.h"
#include "core/sync/SyncStartup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace brovik;

namespace {

constexpr int largeHistory = 100'000;
constexpr int idleSeconds = 60;

QString appExecutable() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../app/pandelworth"));
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Xvfb on a free display, a tray host on it, and a session bus.
class DesktopSession {
public:
    DesktopSession() {
        for (int number = 90; number < 200 && display_.isEmpty(); ++number) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            xvfb_.start(QStringLiteral("Xvfb"),
                        {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1920x1080x24")});
            if (xvfb_.waitForStarted(5000) &&
                waitFor([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); },
                        5000))
                display_ = QStringLiteral(":%1").arg(number);
        }
        if (display_.isEmpty())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        tray_.setProcessEnvironment(environment);
        tray_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                               QStringLiteral("--align"), QStringLiteral("right")});
        tray_.waitForStarted(5000);
        bus_.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        if (bus_.waitForStarted(5000) && bus_.waitForReadyRead(5000))
            busAddress_ = QString::fromLocal8Bit(bus_.readLine()).trimmed();
    }
    ~DesktopSession() {
        for (QProcess* process : {&bus_, &tray_, &xvfb_}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(3000);
        }
    }

    bool ready() const { return !display_.isEmpty() && !busAddress_.isEmpty(); }
    const QString& display() const { return display_; }
    const QString& busAddress() const { return busAddress_; }

private:
    QProcess xvfb_;
    QProcess tray_;
    QProcess bus_;
    QString display_;
    QString busAddress_;
};

DesktopSession& session() {
    static DesktopSession instance;
    return instance;
}

// A home folder whose live history holds `count` clippings, set up as a user
// who finished the welcome with the history kept on this computer.
class Home {
public:
    explicit Home(int count) {
        QDir().mkpath(dir_.filePath(QStringLiteral(".config/Brovik")));
        QFile defaults(dir_.filePath(QStringLiteral(".config/Brovik/defaults.json")));
        defaults.open(QIODevice::WriteOnly);
        defaults.write(R"({"welcomeCompleted": true, "iCloudSync": false, "didRunThumbnailBackfill": true})");
        defaults.close();

        AppPaths::setDataRootOverride(dir_.filePath(QStringLiteral(".local/share")));
        {
            std::unique_ptr<PersistenceController> persistence =
                SyncStartup::openLocal(PersistenceController::storeURL());
            ManagedObjectContext& context = *persistence->viewContext();
            const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-qint64(count) * 20);
            for (int i = 0; i < count; ++i) {
                Clipping* clipping = Clipping::create(context);
                clipping->setId(QUuid::createUuid());
                clipping->setCreatedAt(start.addSecs(qint64(i) * 20));
                clipping->setSourceAppName(QStringLiteral("Editor"));
                clipping->populate(ClipContent::text(
                    QStringLiteral("Clipping number %1 with a line of ordinary text to find again").arg(i)));
                if (i % 1000 == 999) {
                    context.save();
                    context.reset();
                }
            }
            context.save();
        }
        AppPaths::setDataRootOverride({});
    }

    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// A home folder whose live history holds 900,000 clippings from 231 to 32 days
// old and 10,000 of the last days: made once in the build folder, then copied.
class PurgeHome {
public:
    static constexpr int expired = 900'000;
    static constexpr int recent = 10'000;

    PurgeHome() {
        const QString kept = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("../bench-fixtures/quit-during-purge-1"));
        if (!QFileInfo::exists(kept + QStringLiteral("/complete")))
            make(kept);
        copyTree(kept + QStringLiteral("/home"), dir_.path());
    }

    QString path() const { return dir_.path(); }

    // The history clippings older than a month, read from the store as it is now.
    qint64 expiredLeft() const {
        const QString store = dir_.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));
        sqlite3* db = nullptr;
        qint64 count = -1;
        if (sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            // Dates are kept as milliseconds since 1970.
            const QByteArray sql =
                "SELECT count(*) FROM \"Clipping\" WHERE \"pinboard\" IS NULL AND \"createdAt\" < " +
                QByteArray::number((QDateTime::currentSecsSinceEpoch() - 2'678'400) * 1000);
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }

private:
    static void copyTree(const QString& from, const QString& to) {
        QDirIterator files(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString target = to + file.mid(from.size());
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(file, target);
        }
    }

    static void make(const QString& kept) {
        QDir(kept).removeRecursively();
        const QString home = kept + QStringLiteral("/home");
        QDir().mkpath(home + QStringLiteral("/.config/Brovik"));
        QFile defaults(home + QStringLiteral("/.config/Brovik/defaults.json"));
        defaults.open(QIODevice::WriteOnly);
        defaults.write(R"({"welcomeCompleted": true, "iCloudSync": false, "didRunThumbnailBackfill": true})");
        defaults.close();
        AppPaths::setDataRootOverride(home + QStringLiteral("/.local/share"));
        {
            std::unique_ptr<PersistenceController> persistence =
                SyncStartup::openLocal(PersistenceController::storeURL());
            ManagedObjectContext& context = *persistence->viewContext();
            const QDateTime now = QDateTime::currentDateTimeUtc();
            const qint64 oldest = 231 * 86'400;
            const qint64 newest = 32 * 86'400;
            QRandomGenerator random(9);
            for (int i = 0; i < expired + recent; ++i) {
                Clipping* clipping = Clipping::create(context);
                clipping->setId(QUuid::createUuid());
                const qint64 age = i < expired ? oldest - (oldest - newest) * i / expired
                                               : qint64(recent - (i - expired)) * 20;
                clipping->setCreatedAt(now.addSecs(-age));
                clipping->setSourceAppName(QStringLiteral("Editor"));
                clipping->populate(ClipContent::text(
                    QStringLiteral("Clipping number %1 with a line of ordinary text, %2 to find again")
                        .arg(i)
                        .arg(random.generate())));
                if (i % 1000 == 999) {
                    context.save();
                    context.reset();
                }
            }
            context.save();
        }
        AppPaths::setDataRootOverride({});
        QFile complete(kept + QStringLiteral("/complete"));
        complete.open(QIODevice::WriteOnly);
    }

    QTemporaryDir dir_;
};

// One run of the application until it reports that it runs.
class RunningApp {
public:
    template <typename H> RunningApp(const H& home, const DesktopSession& desktop) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "BROVIK_DATA_HOME",
                                 "BROVIK_CONFIG_HOME", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("DISPLAY"), desktop.display());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop.busAddress());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("Brovik.Startup.debug=true"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        process_.start(appExecutable(), {});
        QString log;
        const bool started = waitFor(
            [&] {
                process_.waitForReadyRead(5);
                log += QString::fromLocal8Bit(process_.readAllStandardError());
                return log.contains(QStringLiteral("Brovik: running")) ||
                       process_.state() == QProcess::NotRunning;
            },
            60000);
        if (started && process_.state() == QProcess::Running)
            startMs_ = double(timer.nsecsElapsed()) / 1e6;
    }
    ~RunningApp() {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    std::optional<double> startMs() const { return startMs_; }

    // Sends SIGTERM and answers the milliseconds until the process ended, or
    // nothing when it did not end within a minute.
    std::optional<double> terminateMs() {
        QElapsedTimer timer;
        timer.start();
        process_.terminate();
        if (!process_.waitForFinished(60000))
            return std::nullopt;
        return double(timer.nsecsElapsed()) / 1e6;
    }

    // The process's resident memory, in MiB.
    double residentMb() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
        return 0;
    }

    // User and system processor time so far, in seconds: of the whole process,
    // or with `mainThread` of its main thread alone.
    double cpuSeconds(bool mainThread = false) const {
        const qint64 pid = process_.processId();
        QFile stat(mainThread ? QStringLiteral("/proc/%1/task/%1/stat").arg(pid)
                              : QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command.
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }

private:
    QProcess process_;
    std::optional<double> startMs_;
};

Home& homeWith(int count) {
    static std::map<int, std::unique_ptr<Home>> homes;
    auto& home = homes[count];
    if (!home)
        home = std::make_unique<Home>(count);
    return *home;
}

void BM_AppStart(benchmark::State& state) {
    if (!session().ready()) {
        state.SkipWithError("no Xvfb, tray host or session bus");
        return;
    }
    Home& home = homeWith(largeHistory);
    std::vector<double> times;
    for (auto _ : state) {
        RunningApp app(home, session());
        if (!app.startMs()) {
            state.SkipWithError("the application did not start");
            return;
        }
        times.push_back(*app.startMs());
        state.SetIterationTime(*app.startMs() / 1000.0);
    }
    std::sort(times.begin(), times.end());
    state.counters["app_start_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_AppStart)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_AppIdleMemory(benchmark::State& state) {
    if (!session().ready()) {
        state.SkipWithError("no Xvfb, tray host or session bus");
        return;
    }
    Home& home = homeWith(int(state.range(0)));
    double rss = 0;
    for (auto _ : state) {
        RunningApp app(home, session());
        if (!app.startMs()) {
            state.SkipWithError("the application did not start");
            return;
        }
        QThread::sleep(3); // settled and idle
        rss = app.residentMb();
    }
    state.counters["app_idle_rss_mb"] = rss;
}
BENCHMARK(BM_AppIdleMemory)->Arg(0)->Arg(largeHistory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AppIdleCpu(benchmark::State& state) {
    if (!session().ready()) {
        state.SkipWithError("no Xvfb, tray host or session bus");
        return;
    }
    Home& home = homeWith(largeHistory);
    double percent = 0;
    for (auto _ : state) {
        RunningApp app(home, session());
        if (!app.startMs()) {
            state.SkipWithError("the application did not start");
            return;
        }
        QThread::sleep(2); // past the start-up work
        const double before = app.cpuSeconds();
        QThread::sleep(idleSeconds);
        percent = (app.cpuSeconds() - before) / idleSeconds * 100.0;
    }
    state.counters["app_idle_cpu_percent"] = percent;
}
BENCHMARK(BM_AppIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AppQuitDuringPurge(benchmark::State& state) {
    if (!session().ready()) {
        state.SkipWithError("no Xvfb, tray host or session bus");
        return;
    }
    std::vector<double> times;
    qint64 left = 0;
    double mainThreadPercent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PurgeHome home;
        state.ResumeTiming();
        std::optional<double> quitMs;
        {
            RunningApp app(home, session());
            if (!app.startMs()) {
                state.SkipWithError("the application did not start");
                return;
            }
            // The purge is under way: what the interface thread spends meanwhile.
            QThread::msleep(500);
            const double before = app.cpuSeconds(true);
            QThread::msleep(2000);
            mainThreadPercent = (app.cpuSeconds(true) - before) / 2.0 * 100.0;
            quitMs = app.terminateMs();
        }
        if (!quitMs) {
            state.SkipWithError("the application did not end within a minute of SIGTERM");
            return;
        }
        times.push_back(*quitMs);
        state.SetIterationTime(*quitMs / 1000.0);
        left = home.expiredLeft();
    }
    std::sort(times.begin(), times.end());
    state.counters["quit_during_purge_ms"] = times[times.size() / 2];
    state.counters["quit_purge_left"] = double(left);
    state.counters["purge_main_thread_cpu_percent"] = mainThreadPercent;
}
BENCHMARK(BM_AppQuitDuringPurge)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
