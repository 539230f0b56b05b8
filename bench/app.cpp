// The real application as a user runs it, in a private X session of its own
// (Xvfb, a tray host and a session bus), with a fresh home folder.
//   app_start_ms          process start until the history (100,000 clippings) is
//                         open and the tray icon is shown; median of the runs
//   app_idle_rss_mb       resident memory once started and idle, with an empty
//                         history and with 100,000 clippings
//   app_idle_cpu_percent  processor time over 60 s of idle running, as a
//                         percentage of one core
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/AppPaths.h"
#include "core/sync/SyncStartup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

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

// One run of the application until it reports that it runs.
class RunningApp {
public:
    RunningApp(const Home& home, const DesktopSession& desktop) {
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

    // User and system processor time so far, in seconds.
    double cpuSeconds() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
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

} // namespace
