// The interface thread while other programs' copies are read and saved: the
// watcher polls as in the application, the clipboard reads each copy on its
// reading thread, and the capture queue saves it on its worker into a history
// store on disk (with the sync journal, as the application opens it). Runs on an
// X server of its own.
//   capture_stall_ms          the longest time the main thread's event loop did
//                             not run while a 3 MB text, then a 3 MB PNG, were
//                             copied and captured (the larger of the two; each
//                             is also given: capture_stall_text_ms, _png_ms)
//   halfhung_owner_stall_ms   the same while an owner that lists its targets but
//                             never sends its data holds the clipboard, through
//                             the wait for it and the watcher's passes after
#include "bench/support/PrivateX11Display.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/services/ClipboardCaptureQueue.h"
#include "core/services/ClipboardWatcher.h"
#include "platform/x11/X11Clipboard.h"
#include "tests/support/ScriptedSelectionOwner.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace brovik;
using brovik::testing::ScriptedSelectionOwner;

namespace {

const bool privateDisplay = bench::usePrivateX11Display();

// The longest time the event loop of this thread went without running.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.nsecsElapsed());
            clock_.restart();
        });
        clock_.start();
        timer_.start();
    }
    double longestMs() const { return double(std::max(longest_, clock_.nsecsElapsed())) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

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

struct Road {
    QTemporaryDir folder;
    PersistenceController controller{[this] {
        PersistenceController::Options options;
        options.storeAt = folder.filePath("Brovik.sqlite");
        options.syncEngine = true;
        return options;
    }()};
    ClippingStore store{controller.viewContext()};
    ClipboardCaptureQueue queue{store.backgroundCapture(), ClipboardCaptureQueue::SaveThread::worker};
    x11::X11Clipboard clipboard;
    UserDefaults defaults;
    AppSettings settings{defaults};
    int captures = 0;
    ClipboardWatcher watcher{clipboard,
                             settings,
                             [] { return ClipboardWatcher::FrontmostApp{}; },
                             nullptr,
                             [] { return QDateTime::currentDateTimeUtc(); },
                             [this](const ClipContent& content, const std::optional<QString>& name,
                                    const std::optional<QString>& bundleID,
                                    const std::optional<QByteArray>& rtf,
                                    const std::optional<QString>& title) {
                                 ++captures;
                                 queue.enqueue({.content = content,
                                                .sourceAppName = name,
                                                .sourceBundleID = bundleID,
                                                .rtfData = rtf,
                                                .suggestedTitle = title});
                             }};

    Road() { watcher.start(); }

    // Copies in another program and waits until the copy is saved; the longest
    // stall of this thread meanwhile, or a negative value when it was not saved.
    double stallWhileCaptured(std::vector<std::pair<QByteArray, QByteArray>> targets) {
        const int before = captures;
        StallMeter meter;
        ScriptedSelectionOwner owner(std::move(targets));
        const bool saved = runUntil([&] { return captures > before && queue.pendingCount() == 0; }, 60000);
        runUntil([] { return false; }, 300); // the merge into the interface's context, a pass or two
        return saved ? meter.longestMs() : -1;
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

void BM_CaptureStall(benchmark::State& state) {
    if (!privateDisplay) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    const QByteArray png = noisePng(880, 880); // about 3 MB: noise does not compress
    QByteArray text;
    text.reserve(3 * 1024 * 1024);
    while (text.size() < 3 * 1024 * 1024)
        text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit — ünïcødé 😀\n";
    double textStall = 0;
    double pngStall = 0;
    for (auto _ : state) {
        Road road;
        runUntil([] { return false; }, 500); // settle
        textStall = road.stallWhileCaptured({{"UTF8_STRING", text}, {"text/plain;charset=utf-8", text}});
        pngStall = road.stallWhileCaptured({{"image/png", png}});
    }
    if (textStall < 0 || pngStall < 0)
        state.SkipWithError("a copy was not saved");
    state.counters["capture_stall_text_ms"] = textStall;
    state.counters["capture_stall_png_ms"] = pngStall;
    state.counters["capture_stall_ms"] = std::max(textStall, pngStall);
    state.counters["png_bytes"] = double(png.size());
}
BENCHMARK(BM_CaptureStall)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HalfHungOwnerStall(benchmark::State& state) {
    if (!privateDisplay) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    double stall = 0;
    for (auto _ : state) {
        Road road;
        runUntil([] { return false; }, 500); // settle
        StallMeter meter;
        const qint64 count = road.clipboard.changeCount();
        ScriptedSelectionOwner owner({{"UTF8_STRING", "never sent"}, {"image/png", "never sent"}},
                                     ScriptedSelectionOwner::Behaviour::listsButNeverSends);
        // The read gives up after a second; the watcher goes on polling after it.
        runUntil([&] { return road.clipboard.changeCount() != count; }, 10000);
        runUntil([] { return false; }, 1000);
        stall = meter.longestMs();
        if (road.captures != 0)
            state.SkipWithError("the half-hung owner's copy was captured");
    }
    state.counters["halfhung_owner_stall_ms"] = stall;
}
BENCHMARK(BM_HalfHungOwnerStall)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
