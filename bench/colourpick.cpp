// The colour picker opening on a 1920 x 1080 screen of a private X server: from the
// colour hot key's action to the sampler's overlay shown with the screen's still
// picture. The picker first pauses 0.15 s so that the bar can go away before the
// screen is photographed; that fixed pause is reported apart.
//   colour_pick_open_ms         the picker's own work: photographing the screen and
//                               putting up the overlay, after the pause
//   colour_pick_open_total_ms   the whole time from the hot key, pause included
//   colour_pick_pause_ms        the pause
#include "app/capture/picker/CaptureSelectionPanel.h"
#include "app/shell/ColorPickerController.h"
#include "app/shell/ScreenColorSampler.h"
#include "bench/support/PrivateX11Display.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace brovik;
using Clock = std::chrono::steady_clock;

const bool privateDisplay = bench::usePrivateX11Display("1920x1080x24");

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void colourPickOpen(benchmark::State& state) {
    if (!privateDisplay || QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("no private X server");
        return;
    }
    ScreenColorSampler sampler;
    Clock::time_point sampleStarted;
    Clock::time_point shownAt;
    QEventLoop loop;
    bool answered = false;
    ColorPickerController picker(
        [&](ColorPickerController::Answer answer) {
            sampleStarted = Clock::now();
            sampler.sample(std::move(answer));
        },
        [] {}, [](const PickedColor&) {});
    QObject::connect(&picker, &ColorPickerController::pickingChanged, [&](bool picking) {
        if (!picking) {
            answered = true;
            loop.quit();
        }
    });
    QObject::connect(&sampler, &ScreenColorSampler::shown, [&] {
        shownAt = Clock::now();
        loop.quit();
    });

    std::vector<double> open;
    std::vector<double> total;
    for (auto _ : state) {
        answered = false;
        const Clock::time_point pressed = Clock::now();
        picker.start();
        loop.exec();
        if (answered) {
            state.SkipWithError("the sampler did not open");
            return;
        }
        open.push_back(milliseconds(sampleStarted, shownAt));
        total.push_back(milliseconds(pressed, shownAt));
        state.PauseTiming();
        sampler.cancel();
        // The overlays go before the next round.
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        state.ResumeTiming();
    }
    state.counters["colour_pick_open_ms"] = median(open);
    state.counters["colour_pick_open_total_ms"] = median(total);
    state.counters["colour_pick_pause_ms"] = double(ColorPickerController::pause.count());
}
BENCHMARK(colourPickOpen)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
