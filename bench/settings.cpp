// The settings window opening from the tray's "Settings…" item until the window
// is painted, in a private X server, over the application controller and the
// tray menu as the application builds them.
//   settings_open_ms   first: the first open of the process, which builds the
//                      window and its six pages; again: later opens of the
//                      closed window (median)
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppController.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/StatusMenu.h"
#include "app/shell/StatusMenuContent.h"
#include "bench/support/PrivateX11Display.h"
#include "core/model/ClipContent.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "tests/support/FakePasteboard.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace brovik;

const bool privateDisplay = bench::usePrivateX11Display("1920x1080x24");

// The controller, the tray menu and its updater, as the running application has them.
struct Application {
    Application() {
        PersistenceController::Options options;
        options.inMemory = true;
        AppController::Environment environment;
        environment.defaults = &defaults;
        environment.pasteboard = &pasteboard;
        environment.pasteboardWriter = &pasteboard;
        environment.watchSystemWake = false;
        controller = std::make_unique<AppController>(std::make_unique<PersistenceController>(options),
                                                     std::move(environment));
        controller->start();
        for (int i = 0; i < 200; ++i)
            controller->store().captureSavedSeparately(
                {.content = ClipContent::text(QStringLiteral("clipping %1").arg(i))});
        menu = std::make_unique<StatusMenu>(*controller, updater, StatusMenu::Environment{});
    }

    // Chooses "Settings…" and waits until the window has painted; the time in milliseconds.
    double open() {
        QEventLoop loop;
        QMetaObject::Connection painted;
        QElapsedTimer timer;
        bool done = false;
        QTimer::singleShot(0, [&] {
            timer.start();
            menu->trigger(StatusMenuContent::Action::openSettings, {});
            painted = QObject::connect(&controller->settingsWindow(), &SettingsWindow::painted, &loop, [&] {
                done = true;
                loop.quit();
            });
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        QObject::disconnect(painted);
        return done ? elapsed : -1;
    }

    void close() {
        controller->settingsWindow().hide();
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }

    UserDefaults defaults;
    testing::FakePasteboard pasteboard;
    AppUpdater updater{SoftwareUpdater::packageManaged()};
    std::unique_ptr<AppController> controller;
    std::unique_ptr<StatusMenu> menu;
};

bool haveDisplay(benchmark::State& state) {
    if (privateDisplay && QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    state.SkipWithError("no private X server");
    return false;
}

void settingsOpenFirst(benchmark::State& state) {
    if (!haveDisplay(state))
        return;
    Application application;
    double first = 0;
    for (auto _ : state)
        first = application.open();
    if (first < 0)
        state.SkipWithError("the window did not paint");
    state.counters["settings_open_ms"] = first;
    application.close();
}

void settingsOpenAgain(benchmark::State& state) {
    if (!haveDisplay(state))
        return;
    Application application;
    application.open();
    application.close();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        application.close();
        state.ResumeTiming();
        times.push_back(application.open());
    }
    std::sort(times.begin(), times.end());
    if (times.empty() || times.front() < 0)
        state.SkipWithError("the window did not paint");
    else
        state.counters["settings_open_ms"] = times[times.size() / 2];
}

} // namespace

// The first open happens once per process: this benchmark runs first.
BENCHMARK(settingsOpenFirst)->Name("settings_open/first")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(settingsOpenAgain)->Name("settings_open/again")->Iterations(20)->Unit(benchmark::kMillisecond);
