// The settings window opening from the tray's "Settings…" item until the window
// is painted, in a private X server, over the application controller and the
// tray menu as the application builds them; and a switch of the window turned
// over a settings file of 10 MB.
//   settings_open_ms           first: the first open of the process, which builds
//                              the window and its six pages; again: later opens
//                              of the closed window (median)
//   settings_toggle_stall_ms   the longest time the interface thread's event loop
//                              went without running while "Plain text only" was
//                              turned 20 times (each followed by 300 ms of the
//                              loop, in which the file is written), the file's
//                              excluded apps holding 200,000 entries; without
//                              the time the thread only waited for a processor
//                              other programs held
#include "app/settings/GeneralSettingsPage.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppController.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/StatusMenu.h"
#include "app/shell/StatusMenuContent.h"
#include "bench/support/PrivateX11Display.h"
#include "bench/support/StallMeter.h"
#include "core/model/ClipContent.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "tests/support/FakePasteboard.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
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
    // Over in-memory settings, or the settings file at `settingsFile`.
    explicit Application(const QString& settingsFile = {})
        : defaults(settingsFile.isEmpty() ? std::make_unique<UserDefaults>()
                                          : std::make_unique<UserDefaults>(settingsFile)) {
        PersistenceController::Options options;
        options.inMemory = true;
        AppController::Environment environment;
        environment.defaults = defaults.get();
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

    std::unique_ptr<UserDefaults> defaults;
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

// Runs the event loop for `milliseconds`.
void runLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void settingsToggle(benchmark::State& state) {
    if (!haveDisplay(state))
        return;
    // A settings file of about 10 MB: an excluded-apps list of 200,000 entries.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Brovik/defaults.json"));
    {
        UserDefaults writing(path);
        QStringList excluded;
        excluded.reserve(200000);
        for (int i = 0; i < 200000; ++i)
            excluded.append(
                QStringLiteral("org.example.application-number-%1.desktop").arg(i, 6, 10, QLatin1Char('0')));
        writing.set(QStringLiteral("ignoredBundleIDs"), excluded);
    }
    const qint64 fileSize = QFileInfo(path).size();
    Application application(path);
    if (application.open() < 0) {
        state.SkipWithError("the window did not paint");
        return;
    }
    SettingsToggleRow* row = application.controller->settingsWindow().generalPage().plainTextRow();
    double longest = 0;
    double longestWall = 0;
    for (auto _ : state) {
        bench::StallMeter meter;
        runLoop(20);
        row->toggle()->click();
        runLoop(300);
        longest = std::max(longest, meter.longestBusyMs());
        longestWall = std::max(longestWall, meter.longestMs());
    }
    application.defaults->flush();
    state.counters["settings_toggle_stall_ms"] = longest;
    state.counters["settings_toggle_stall_wall_ms"] = longestWall;
    state.counters["settings_file_mb"] = double(fileSize) / (1024.0 * 1024.0);
    application.close();
}

} // namespace

// The first open happens once per process: this benchmark runs first.
BENCHMARK(settingsOpenFirst)->Name("settings_open/first")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(settingsOpenAgain)->Name("settings_open/again")->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(settingsToggle)->Name("settings_toggle")->Iterations(20)->Unit(benchmark::kMillisecond);
