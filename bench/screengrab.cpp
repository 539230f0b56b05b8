// Screen grabs on X11 through shared memory, under a private Xvfb of 5760 x 2160
// started here: one 1920 x 1080 picture, one 3840 x 2160 picture, and freezing two
// 1920 x 1080 displays at once.
#include "app/capture/screens/DisplayFreezing.h"
#include "app/capture/screens/ScreenCaptureCatalog.h"
#include "app/capture/screens/ScreenCaptureSource.h"
#include "platform/x11/X11ScreenGrabber.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace brovik;
using Clock = std::chrono::steady_clock;

// One Xvfb for the whole program, stopped at exit.
class BenchDisplay {
public:
    // The display is made at the first call, so the server starts when a benchmark first needs it,
    // and the later ones reuse it. Callers must check the grabber, which is null if the server
    // didn't come up.
    static BenchDisplay& get() {
        static BenchDisplay display;
        return display;
    }
    std::shared_ptr<x11::X11ScreenGrabber> grabber;

    ~BenchDisplay() {
        // The grabber goes before the server it is connected to. The members follow in reverse
        // order, the process before the folder that holds its display file.
        grabber.reset();
        server_.terminate();
        server_.waitForFinished(5000);
    }

private:
    BenchDisplay() {
        const QString file = folder_.filePath(QStringLiteral("display"));
        // Xvfb picks a free display itself and writes its number to descriptor 3, which the shell
        // directs into the file. Because of exec, Xvfb takes the shell's place and terminate()
        // reaches the server itself.
        server_.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp -screen 0 5760x2160x24 3>'%1' 2>/dev/null")
                 .arg(file)});
        QElapsedTimer clock;
        clock.start();
        // Looks every 20 ms for up to 10 seconds. The shell creates the file before the number is
        // written, so an empty file means keep waiting. The first readAll() leaves the position at
        // the end, hence the seek; a file holding "7" and a newline gives ":7".
        while (clock.elapsed() < 10000) {
            QFile display(file);
            if (display.open(QIODevice::ReadOnly) && !display.readAll().trimmed().isEmpty()) {
                display.seek(0);
                grabber = x11::X11ScreenGrabber::open(":" + display.readAll().trimmed());
                return;
            }
            QThread::msleep(20);
        }
    }
    QTemporaryDir folder_;
    QProcess server_;
};

double milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Taken by value, since sorting reorders it. For an even count this is the upper of the two middle
// values: index 25 of 50.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void grab(benchmark::State& state) {
    auto& grabber = BenchDisplay::get().grabber;
    if (!grabber || !grabber->usesSharedMemory()) {
        state.SkipWithError("no Xvfb with shared memory");
        return;
    }
    // Both registered sizes fit the 5760 x 2160 screen from its origin.
    const QRect area(0, 0, int(state.range(0)), int(state.range(1)));
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        QImage picture = grabber->grab(area);
        const double elapsed = milliseconds(start);
        // Manual time is given in seconds, while the samples are kept in milliseconds.
        state.SetIterationTime(elapsed / 1000);
        times.push_back(elapsed);
        benchmark::DoNotOptimize(picture);
    }
    state.counters[state.range(0) == 1920 ? "grab_1080p_ms" : "grab_4k_ms"] = median(times);
}

void freezeTwoScreens(benchmark::State& state) {
    auto& grabber = BenchDisplay::get().grabber;
    if (!grabber) {
        state.SkipWithError("no Xvfb");
        return;
    }
    ScreenContent content;
    // The displays lie side by side, x = 0 to 1919 and 1920 to 3839, both within the server's
    // screen.
    content.monitors = {ScreenMonitor{1, QStringLiteral("left"), QRect(0, 0, 1920, 1080), true},
                        ScreenMonitor{2, QStringLiteral("right"), QRect(1920, 0, 1920, 1080), false}};
    // The catalog is given this fixed content through a copy, so no real monitor list is asked
    // for.
    ScreenCaptureCatalog catalog([content] { return content; }, [] { return false; });
    // Captures the catalog and grabber by reference; both outlive the freezeDisplays calls below.
    const MakeScreenImageSource make = [&](const CaptureRegion& region, ScreenCaptureKind,
                                           std::stop_token stop) {
        return ScreenCaptureSource::make(region, catalog, grabber, stop);
    };
    // The ids match the monitors above. The first rectangle places the display on the whole
    // screen, and the second starts at 0, 0 for both.
    const QList<CaptureRegion> regions = {
        CaptureRegion{1, QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1},
        CaptureRegion{2, QRectF(1920, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1}};
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        FrozenDisplays frozen = freezeDisplays(regions, make);
        const double elapsed = milliseconds(start);
        state.SetIterationTime(elapsed / 1000);
        times.push_back(elapsed);
        if (frozen.size() != 2)
            state.SkipWithError("not two pictures");
    }
    state.counters["freeze_two_screens_ms"] = median(times);
}

} // namespace

BENCHMARK(grab)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(freezeTwoScreens)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
