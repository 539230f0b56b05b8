// The clipboard watcher's cost while nothing is copied: it polls four times a
// second for as long as the application runs.
//   poll_idle_us        one poll() of an unchanged clipboard, in microseconds
//   idle_core_percent   CPU time of the whole process while the watcher polls
//                       an unchanged clipboard, as a percentage of one core
#include "core/services/ClipboardWatcher.h"
#include "core/model/UserDefaults.h"
#include "platform/x11/X11Clipboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace brovik;

namespace {

struct Setup {
    x11::X11Clipboard clipboard;
    UserDefaults defaults;
    AppSettings settings{defaults};
    int captures = 0;
    ClipboardWatcher watcher{clipboard,
                             settings,
                             [] { return ClipboardWatcher::FrontmostApp{}; },
                             nullptr,
                             [] { return QDateTime::currentDateTimeUtc(); },
                             [this](const ClipContent&, const std::optional<QString>&,
                                    const std::optional<QString>&, const std::optional<QByteArray>&,
                                    const std::optional<QString>&) { ++captures; }};

    Setup() {
        // One real capture first, so the idle passes follow a change as in use.
        clipboard.write(PasteboardContents{.string = QStringLiteral("copied once")});
        QCoreApplication::processEvents();
        watcher.poll();
    }
};

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_PollIdle(benchmark::State& state) {
    Setup setup;
    for (auto _ : state)
        setup.watcher.poll();
    if (setup.captures != 1)
        state.SkipWithError("an idle poll captured something");
    QElapsedTimer timer;
    constexpr int passes = 100000;
    timer.start();
    for (int i = 0; i < passes; ++i)
        setup.watcher.poll();
    state.counters["poll_idle_us"] = double(timer.nsecsElapsed()) / 1000.0 / passes;
}
BENCHMARK(BM_PollIdle);

void BM_IdleProcessWhilePolling(benchmark::State& state) {
    Setup setup;
    double percent = 0;
    for (auto _ : state) {
        setup.watcher.start();
        {
            // Settle first: start-up work of the event loop is not idle cost.
            QEventLoop settle;
            QTimer::singleShot(1000, &settle, &QEventLoop::quit);
            settle.exec();
        }
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        percent = (processCpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9) * 100.0;
        setup.watcher.stop();
    }
    state.counters["idle_core_percent"] = percent;
}
BENCHMARK(BM_IdleProcessWhilePolling)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
