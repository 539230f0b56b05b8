// Copy in a pinned window showing a 6000 x 4000 picture with 20 marks, as the
// bar opens it: the window's Copy button pressed, until the X11 clipboard holds
// the PNG and the history has the marked-up picture.
//
//   pinned_copy_24mp_stall_ms   the interface thread's longest stall from the
//                               press until the clipboard holds the PNG
//                               (without the time it only waited for a
//                               processor that other programs held)
//   pinned_copy_24mp_ms         from the press until the clipboard holds it
#include "app/markup/MarkupControlsModel.h"
#include "app/markup/PinnedImageAnnotation.h"
#include "app/markup/PinnedImageDocument.h"
#include "app/pinned/PinnedClippingController.h"
#include "app/pinned/PinnedClippingPanel.h"
#include "bench/support/PrivateX11Display.h"
#include "core/model/AppSettings.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/services/PasteService.h"
#include "core/support/Memory.h"
#include "platform/x11/X11Clipboard.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace brovik;

namespace {

const bool privateDisplay = [] {
    memory::returnLargeFreedBlocks(); // as the application's main does
    return bench::usePrivateX11Display("1920x1080x24");
}();

// The time this thread has waited for a processor while it was ready to run,
// in nanoseconds; 0 where not kept.
qint64 runQueueWaitNs() {
    static const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char line[128] = {};
    if (file < 0 || ::pread(file, line, sizeof line - 1, 0) <= 0)
        return 0;
    qint64 running = 0;
    qint64 waiting = 0;
    return std::sscanf(line, "%lld %lld", &running, &waiting) == 2 ? waiting : 0;
}

// The longest time the event loop of this thread went without running, less
// the time it only waited for a processor.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        waited_ = runQueueWaitNs();
        clock_.start();
        timer_.start();
    }
    double longestBusyMs() const { return double(longestBusy_) / 1e6; }

private:
    void tick() {
        const qint64 elapsed = clock_.nsecsElapsed();
        const qint64 waited = runQueueWaitNs();
        longestBusy_ = std::max(longestBusy_, elapsed - std::clamp<qint64>(waited - waited_, 0, elapsed));
        waited_ = waited;
        clock_.restart();
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longestBusy_ = 0;
    qint64 waited_ = 0;
};

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// A photo-like 6000 x 4000 picture: gradients and shapes, so PNG has work to do.
QByteArray picture() {
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(230, 190, 120));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i)
        painter.fillRect((i * 397) % 5800, (i * 211) % 3800, 120 + i % 80, 60 + i % 50,
                         QColor((i * 37) % 256, (i * 71) % 256, (i * 13) % 256));
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

void pinnedCopy24mp(benchmark::State& state) {
    if (!privateDisplay) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    QTemporaryDir dir;
    PersistenceController::Options options;
    options.storeAt = dir.filePath(QStringLiteral("Brovik.sqlite"));
    PersistenceController persistence(options);
    ClippingStore store(persistence.viewContext(), std::make_shared<ImageTextIndex>());
    Clipping* clipping = store.captureSavedSeparately(
        {.content = ClipContent::image(picture()), .date = QDateTime::currentDateTimeUtc()});
    if (!clipping) {
        state.SkipWithError("the picture could not be stored");
        return;
    }
    UserDefaults defaults;
    AppSettings settings(defaults);
    PasteService paste(
        settings, nullptr, [] { return false; }, [] {});
    x11::X11Clipboard clipboard;

    double stallMs = 0;
    double copyMs = 0;
    for (auto _ : state) {
        // The window as the bar makes it: a marked-up copy is a clipping of its own.
        PinnedClippingController::Setup setup;
        setup.clipping = clipping;
        setup.pasteService = &paste;
        setup.settings = &settings;
        setup.pasteboard = &clipboard;
        setup.onCopyToHistory = [&store](const ClipContent& content, bool hasEdits) {
            if (hasEdits)
                store.captureSavedSeparately({.content = content, .date = QDateTime::currentDateTimeUtc()});
        };
        setup.onCopyToHistoryInBackground =
            [capture = store.backgroundCapture()](const ClipContent& content, bool) -> std::function<void()> {
            capture({.content = content, .date = QDateTime::currentDateTimeUtc()});
            return {};
        };
        std::unique_ptr<PinnedClippingController> pinned = PinnedClippingController::make(setup);
        auto* panel = static_cast<PinnedClippingPanel*>(pinned->panel());
        const MarkupControlsModel* controls = panel->findChild<MarkupControlsModel*>();
        PinnedImageDocument* document = controls ? controls->document() : nullptr;
        panel->show();
        runUntil([] { return false; }, 300);
        state.PauseTiming();
        if (!document) {
            state.SkipWithError("the window shows no picture");
            return;
        }
        for (int i = 0; i < 20; ++i) {
            PinnedImageAnnotation mark;
            mark.tool = i % 2 ? PinnedImageTool::rectangle : PinnedImageTool::arrow;
            mark.points = {QPointF(200 + i * 250, 300 + i * 150), QPointF(600 + i * 250, 900 + i * 150)};
            mark.color = QColor(255, 40, 40);
            mark.width = 12;
            document->addAnnotation(mark);
        }
        runUntil([] { return false; }, 200);
        state.ResumeTiming();

        const qint64 before = clipboard.changeCount();
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        panel->header()->copyButton()->click();
        const bool copied = runUntil([&] { return clipboard.changeCount() != before; }, 120000);
        copyMs = double(clock.nsecsElapsed()) / 1e6;
        stallMs = meter.longestBusyMs();
        if (!copied) {
            state.SkipWithError("the clipboard never held the copy");
            return;
        }
        state.PauseTiming();
        pinned.reset();
        runUntil([] { return false; }, 200);
        state.ResumeTiming();
    }
    state.counters["pinned_copy_24mp_stall_ms"] = stallMs;
    state.counters["pinned_copy_24mp_ms"] = copyMs;
}

} // namespace

BENCHMARK(pinnedCopy24mp)->Unit(benchmark::kMillisecond)->Iterations(3);
