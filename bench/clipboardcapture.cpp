// The interface thread while other programs' copies are read and saved, through
// the application's own wiring: an AppController over a history store on disk
// (opened as the application opens it with sync off, with its journal) and the X11 clipboard,
// told of the clipboard's changes as the application tells it. Runs on an X
// server of its own; the large copies come from another process (xclip), so
// that only the application's memory is counted.
//   capture_stall_ms             the longest time the main thread's event loop
//                                did not run while a 3 MB text, then a 3 MB PNG,
//                                were copied and captured (the larger of the two;
//                                each is also given: capture_stall_text_ms, _png_ms),
//                                less the time the thread only waited for a
//                                processor held by other programs; each stall
//                                is also given by the clock alone (_wall_ms)
//   capture_100mb_text_stall_ms  the same while a 100 MB text is copied and saved
//   capture_100mb_text_peak_mb   the process's peak resident memory meanwhile
//                                (with _before_mb and _after_mb: resident memory
//                                before the copy and once it is saved)
//   halfhung_owner_stall_ms      the same while an owner that lists its targets
//                                but never sends its data holds the clipboard,
//                                through the wait for it and the passes after
#include "app/shell/AppController.h"
#include "bench/support/PrivateX11Display.h"
#include "bench/support/ProcessStatus.h"
#include "bench/support/StallMeter.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/support/Memory.h"
#include "core/sync/SyncStartup.h"
#include "platform/x11/X11Clipboard.h"
#include "tests/support/ScriptedSelectionOwner.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace brovik;
using brovik::bench::StallMeter;
using brovik::testing::ScriptedSelectionOwner;

namespace {

const bool privateDisplay = [] {
    memory::returnLargeFreedBlocks(); // as the application's main does
    return bench::usePrivateX11Display();
}();

constexpr double megabyte = 1024.0 * 1024.0;

// Runs the event loop until `done` holds or the time is up.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The application's controller over a store on disk, watching the X11 clipboard.
struct Road {
    QTemporaryDir folder;
    UserDefaults defaults;
    x11::X11Clipboard clipboard;
    std::unique_ptr<AppController> controller;
    // Runs of saves that ended with nothing left to save.
    int savedRuns = 0;

    Road() {
        AppController::Environment environment;
        environment.defaults = &defaults;
        environment.pasteboard = &clipboard;
        environment.pasteboardWriter = &clipboard;
        environment.watchClipboardChanges = [this](QObject* context, std::function<void()> changed) {
            QObject::connect(&clipboard, &x11::X11Clipboard::changeCountChanged, context,
                             [changed = std::move(changed)] { changed(); });
        };
        environment.watchSystemWake = false;
        // The live store as the application opens it with sync off.
        controller = std::make_unique<AppController>(
            SyncStartup::open(folder.filePath("Brovik/Brovik.sqlite"), false, false), std::move(environment));
        QObject::connect(controller.get(), &AppController::pendingCapturesChanged,
                         [this](qsizetype pending) { savedRuns += pending == 0 ? 1 : 0; });
        controller->start();
    }

    int historySize() { return int(controller->store().history().size()); }

    // Waits until a copy made by `copy` is saved; the longest stall of this
    // thread meanwhile (busy, and by the clock), negative when it was not saved.
    struct Stall {
        double busyMs = -1;
        double wallMs = -1;
    };
    template <typename Copy> Stall stallWhileCaptured(Copy copy) {
        const int before = savedRuns;
        StallMeter meter;
        auto owner = copy();
        const bool saved = runUntil([&] { return savedRuns > before; }, 120000);
        runUntil([] { return false; }, 300); // the merge into the interface's context, a pass or two
        return saved ? Stall{meter.longestBusyMs(), meter.longestMs()} : Stall{};
    }
};

QByteArray noisePng(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return bytes;
}

QByteArray textOfSize(qsizetype size) {
    QByteArray text;
    text.reserve(size + 100);
    while (text.size() < size)
        text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit — ünïcødé 😀\n";
    return text;
}

void BM_CaptureStall(benchmark::State& state) {
    if (!privateDisplay) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    const QByteArray png = noisePng(880, 880); // about 3 MB: noise does not compress
    const QByteArray text = textOfSize(3 * 1024 * 1024);
    Road::Stall textStall;
    Road::Stall pngStall;
    for (auto _ : state) {
        Road road;
        runUntil([] { return false; }, 500); // settle
        textStall = road.stallWhileCaptured([&] {
            return std::make_unique<ScriptedSelectionOwner>(std::vector<std::pair<QByteArray, QByteArray>>{
                {"UTF8_STRING", text}, {"text/plain;charset=utf-8", text}});
        });
        pngStall = road.stallWhileCaptured([&] {
            return std::make_unique<ScriptedSelectionOwner>(
                std::vector<std::pair<QByteArray, QByteArray>>{{"image/png", png}});
        });
        if (road.historySize() != 2)
            state.SkipWithError("the copies were not both kept");
    }
    if (textStall.wallMs < 0 || pngStall.wallMs < 0)
        state.SkipWithError("a copy was not saved");
    state.counters["capture_stall_text_ms"] = textStall.busyMs;
    state.counters["capture_stall_png_ms"] = pngStall.busyMs;
    state.counters["capture_stall_ms"] = std::max(textStall.busyMs, pngStall.busyMs);
    state.counters["capture_stall_wall_ms"] = std::max(textStall.wallMs, pngStall.wallMs);
    state.counters["png_bytes"] = double(png.size());
}
BENCHMARK(BM_CaptureStall)->Iterations(1)->Unit(benchmark::kMillisecond);

// Another program (xclip) holding a copy of a file's bytes as UTF-8 text until
// it is stopped.
class XclipOwner {
public:
    explicit XclipOwner(const QString& file) {
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("xclip"),
                       {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                        QStringLiteral("-t"), QStringLiteral("UTF8_STRING"), QStringLiteral("-i"), file});
        process_.waitForStarted(5000);
    }
    ~XclipOwner() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

void BM_Capture100MbText(benchmark::State& state) {
    if (!privateDisplay) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("large.txt"));
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(textOfSize(100 * 1000 * 1000));
    }
    Road::Stall stall;
    double before = 0;
    double peak = 0;
    double after = 0;
    for (auto _ : state) {
        Road road;
        runUntil([] { return false; }, 1000); // settle
        memory::releaseFreedMemory();
        before = double(bench::statusBytes("VmRSS")) / megabyte;
        // The peak from here on.
        if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly))
            clear.write("5");
        stall = road.stallWhileCaptured([&] { return std::make_unique<XclipOwner>(file); });
        peak = double(bench::statusBytes("VmHWM")) / megabyte;
        runUntil([] { return false; }, 1000); // the memory given back after the save
        after = double(bench::statusBytes("VmRSS")) / megabyte;
        if (road.historySize() != 1)
            state.SkipWithError("the copy was not kept");
    }
    if (stall.wallMs < 0)
        state.SkipWithError("the copy was not saved");
    state.counters["capture_100mb_text_stall_ms"] = stall.busyMs;
    state.counters["capture_100mb_text_stall_wall_ms"] = stall.wallMs;
    state.counters["capture_100mb_text_peak_mb"] = peak;
    state.counters["capture_100mb_text_before_mb"] = before;
    state.counters["capture_100mb_text_after_mb"] = after;
}
BENCHMARK(BM_Capture100MbText)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HalfHungOwnerStall(benchmark::State& state) {
    if (!privateDisplay) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    double stall = 0;
    double wall = 0;
    for (auto _ : state) {
        Road road;
        runUntil([] { return false; }, 500); // settle
        StallMeter meter;
        const qint64 count = road.clipboard.changeCount();
        ScriptedSelectionOwner owner({{"UTF8_STRING", "never sent"}, {"image/png", "never sent"}},
                                     ScriptedSelectionOwner::Behaviour::listsButNeverSends);
        // The read gives up after a second; the watcher goes on after it.
        runUntil([&] { return road.clipboard.changeCount() != count; }, 10000);
        runUntil([] { return false; }, 1000);
        stall = meter.longestBusyMs();
        wall = meter.longestMs();
        if (road.historySize() != 0)
            state.SkipWithError("the half-hung owner's copy was captured");
    }
    state.counters["halfhung_owner_stall_ms"] = stall;
    state.counters["halfhung_owner_stall_wall_ms"] = wall;
}
BENCHMARK(BM_HalfHungOwnerStall)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
