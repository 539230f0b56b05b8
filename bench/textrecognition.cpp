// Text recognition through the gate with Tesseract's module, as the application
// wires it: one rendered line of 12 pt text with a warm engine, a 1920x1080
// screenshot of a 60-line text page, the CPU time of indexing that screenshot in
// the background (its PNG bytes, the background kind), the first request of a
// process (engine initialisation included), the memory of four user requests at
// once, and the longest stretch the interface thread is busy while the background
// indexer reads five such screenshots of a history. A failed recognition ends its
// benchmark with the error, never the program.
#include "app/capture/flow/DesktopCaptureController.h"
#include "app/capture/flow/ScreenCaptureController.h"
#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/textrecognition/ImageTextIndexer.h"
#include "app/textrecognition/TextRecognitionGate.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "platform/tesseract/TesseractModule.h"
#include "platform/x11/X11Clipboard.h"

#include "bench/support/CaptureBenchDesktop.h"
#include "bench/support/PrivateX11Display.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace brovik;

namespace {

// OpenMP limited as the application's main does it (TesseractModule::limitThreads),
// after OpenMP has read the environment: the recogniser applies the limit itself.
const bool openMPLimited = [] {
    TesseractModule::limitThreads();
    return true;
}();

// Capture Text writes to the X11 clipboard: an X server of this program's own.
const bool privateDisplay = bench::usePrivateX11Display("1920x1080x24");

const QString words = QStringLiteral(
    "the quick brown fox jumps over a lazy dog while seven wizards quietly judge boxing matches in "
    "the harbour near the old lighthouse and every morning the ferry brings letters parcels and news "
    "from the mainland to the islands where people read them slowly over coffee");

// 12 pt at 96 dots per inch: 16 pixels.
QFont textFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    return font;
}

QImage line() {
    QImage image(900, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(textFont());
    painter.setPen(Qt::black);
    painter.drawText(10, 26, QStringLiteral("The quick brown fox jumps over the lazy dog 1234"));
    return image;
}

QImage screen(int shift = 0) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.setFont(textFont());
    painter.setPen(QColor(20, 20, 20));
    const QStringList all = words.split(QLatin1Char(' '));
    int next = shift;
    for (int row = 0; row < 60; ++row) {
        QString text;
        while (text.size() < 110) {
            text += all[next % all.size()] + QLatin1Char(' ');
            ++next;
        }
        painter.drawText(40, 16 + row * 17 + 12, text.trimmed());
    }
    return image;
}

// A gate over the module's recogniser, as the application makes it (a fresh
// recogniser: no engine yet).
std::shared_ptr<TextRecognitionGate> tesseractGate() {
    return TextRecognitionGate::make(TesseractModule::recognizer());
}

QByteArray png(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return buffer.data();
}

// The text, or none after ending the benchmark with the recognition's error.
std::optional<QString> recognize(benchmark::State& state, TextRecognitionGate& gate, const QImage& image,
                                 TextRecognitionKind kind = TextRecognitionKind::user) {
    std::promise<TextRecognitionGate::Outcome> promise;
    auto future = promise.get_future();
    const auto done = [&promise](TextRecognitionGate::Outcome outcome) {
        promise.set_value(std::move(outcome));
    };
    if (kind == TextRecognitionKind::background)
        gate.recognizeData(png(image), kind, nullptr, done);
    else
        gate.recognize(image, kind, nullptr, done);
    const auto outcome = future.get();
    if (const Error* error = std::get_if<Error>(&outcome)) {
        state.SkipWithError(qPrintable(QStringLiteral("recognition failed: %1").arg(error->what())));
        return std::nullopt;
    }
    return std::get<QString>(outcome);
}

// CPU seconds of the whole process (every thread), user and system.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Resident and peak resident memory of the process, in MB.
double statusMB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& row : status.readAll().split('\n')) {
        if (row.startsWith(field))
            return row.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void ocrFirst(benchmark::State& state) {
    const QImage image = line();
    std::vector<double> times;
    for (auto _ : state) {
        auto gate = tesseractGate(); // a fresh engine pool, as at start-up
        const auto start = std::chrono::steady_clock::now();
        if (!recognize(state, *gate, image))
            return;
        times.push_back(milliseconds(start));
    }
    state.counters["ocr_first_ms"] = median(times);
}

void ocrLine(benchmark::State& state) {
    const QImage image = line();
    auto gate = tesseractGate();
    const std::optional<QString> text = recognize(state, *gate, image); // warms the engine
    if (!text)
        return;
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!recognize(state, *gate, image))
            return;
        times.push_back(milliseconds(start));
    }
    state.counters["ocr_line_ms"] = median(times);
    state.SetLabel(text->toStdString());
}

void ocrScreen(benchmark::State& state) {
    const QImage image = screen();
    auto gate = tesseractGate();
    if (!recognize(state, *gate, line()))
        return;
    std::vector<double> times;
    qsizetype lines = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<QString> text = recognize(state, *gate, image);
        if (!text)
            return;
        times.push_back(milliseconds(start));
        lines = text->count(QLatin1Char('\n')) + 1;
    }
    state.counters["ocr_screen_ms"] = median(times);
    state.counters["ocr_screen_lines"] = double(lines);
}

// The CPU time (every thread of the process) of indexing one 1920x1080
// screenshot of text as the indexer asks for it: its PNG bytes, background kind.
void ocrBackground(benchmark::State& state) {
    const QImage image = screen();
    auto gate = tesseractGate();
    if (!recognize(state, *gate, line(), TextRecognitionKind::background)) // the engine, as after start-up
        return;
    std::vector<double> seconds;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        if (!recognize(state, *gate, image, TextRecognitionKind::background))
            return;
        seconds.push_back(processCpuSeconds() - before);
    }
    state.counters["ocr_background_cpu_s_per_1080p"] = median(seconds);
}

void ocrPeakRss(benchmark::State& state) {
    const QImage image = screen();
    for (auto _ : state) {
        auto gate = tesseractGate();
        if (!recognize(state, *gate, line())) // the app's steady state: one warm engine
            return;
        const double idle = statusMB("VmRSS:");
        resetPeak();
        std::vector<std::future<std::optional<QString>>> runs;
        for (int i = 0; i < 4; ++i)
            runs.push_back(std::async(std::launch::async, [&] { return recognize(state, *gate, image); }));
        for (auto& run : runs) {
            if (!run.get())
                return;
        }
        const double peak = statusMB("VmHWM:");
        std::this_thread::sleep_for(std::chrono::seconds(60));
        state.counters["ocr_peak_rss_mb"] = peak - idle;
        state.counters["ocr_rss_after_60s_mb"] = statusMB("VmRSS:") - idle;
    }
}

// The longest stretch of CPU time a thread spends without sleeping, watched
// from a thread of its own: every half millisecond it reads the thread's state
// (running, or waiting for something) and its CPU clock; a stretch's CPU time
// counts from the last moment it was seen waiting. Watched from outside, so that
// timers and socket notifiers count too (an event dispatcher's awake and
// aboutToBlock signals leave out some of them). Two stretches with a wait too
// short to be seen between them count as one: the figure errs on the long side.
class BusyWatch {
public:
    BusyWatch()
        : statPath_(QStringLiteral("/proc/self/task/%1/stat").arg(gettid()).toStdString()) {
        pthread_getcpuclockid(pthread_self(), &clock_);
        watcher_ = std::thread([this] { watch(); });
    }
    ~BusyWatch() {
        stop_ = true;
        watcher_.join();
    }
    BusyWatch(const BusyWatch&) = delete;
    BusyWatch& operator=(const BusyWatch&) = delete;

    double longestMilliseconds() const { return longest_.load(); }

private:
    // 'R' while the thread runs or is ready to, another letter while it waits.
    char threadState() const {
        std::ifstream file(statPath_);
        std::string line;
        std::getline(file, line);
        const std::size_t name = line.rfind(')');
        return name == std::string::npos || name + 2 >= line.size() ? '?' : line[name + 2];
    }
    double cpuMilliseconds() const {
        timespec time{};
        clock_gettime(clock_, &time);
        return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
    }
    void watch() {
        double lastWaiting = cpuMilliseconds();
        while (!stop_) {
            const char state = threadState();
            const double now = cpuMilliseconds();
            if (state == 'R')
                longest_ = std::max(longest_.load(), now - lastWaiting);
            else
                lastWaiting = now;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    const std::string statPath_;
    clockid_t clock_{};
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::thread watcher_;
};

// The interface thread while the background indexer reads five 1920x1080
// screenshots of text from a history store on disk, as the application wires it
// (the shared gate, the module's recogniser, the indexer's own pauses): the longest
// stretch of CPU time the thread spends without waiting. CPU time, not wall
// time, so that other programs' load does not count.
void ocrIndexingInterfaceThread(benchmark::State& state) {
    constexpr int images = 5;
    for (auto _ : state) {
        QTemporaryDir folder;
        PersistenceController::Options options;
        options.storeAt = folder.filePath(QStringLiteral("Brovik.sqlite"));
        PersistenceController controller(options);
        auto index = std::make_shared<ImageTextIndex>(ImageTextIndex::fileLocation(*options.storeAt));
        ClippingStore store(controller.viewContext(), index);
        for (int i = 0; i < images; ++i) {
            Clipping* clipping = Clipping::create(*controller.viewContext());
            clipping->setId(QUuid::createUuid());
            clipping->setCreatedAt(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC));
            clipping->populate(ClipContent::image(png(screen(i * 7))),
                               QStringLiteral("screenshot-%1").arg(i));
        }
        store.save();

        int recorded = 0;
        ImageTextIndexer indexer(store, [&] { ++recorded; });
        QElapsedTimer elapsed;
        elapsed.start();
        BusyWatch busy;
        indexer.schedule();
        // An event loop that sleeps between events, as the application's does
        // (processEvents with a time limit never waits, so it would spin).
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (recorded >= images || elapsed.elapsed() >= 600'000)
                loop.quit();
        });
        check.start(100);
        loop.exec();
        const double longest = busy.longestMilliseconds();
        // Background recognition runs at idle priority: on a busy machine it may index
        // fewer screenshots in the time; the interface thread's figure holds for
        // those it did.
        if (recorded == 0) {
            state.SkipWithError(qPrintable(QStringLiteral("0 of %1 screenshots indexed").arg(images)));
            return;
        }
        state.counters["indexing_ui_thread_busy_max_ms"] = longest;
        state.counters["indexing_screenshots_indexed"] = recorded;
        state.counters["indexing_wall_s"] = double(elapsed.elapsed()) / 1000;
    }
}

// An 800x600 area of text on a 1920x1080 desktop: 28 lines of words in 16-pixel
// type, and the lines as drawn.
struct TextArea {
    QImage desktop;
    QRect area;
    QStringList lines;
};

TextArea textArea() {
    TextArea text;
    text.area = QRect(400, 200, 800, 600);
    text.desktop = QImage(1920, 1080, QImage::Format_RGB32);
    text.desktop.fill(QColor(38, 50, 56));
    QPainter painter(&text.desktop);
    painter.fillRect(text.area, Qt::white);
    painter.setFont(textFont());
    painter.setPen(Qt::black);
    const QStringList all = words.split(QLatin1Char(' '));
    for (int row = 0; row < 28; ++row) {
        QStringList line;
        for (int word = 0; word < 9; ++word)
            line.append(all[(row * 9 + word * 5) % all.size()]);
        text.lines.append(line.join(QLatin1Char(' ')));
        painter.drawText(text.area.left() + 12, text.area.top() + 24 + row * 21, text.lines.back());
    }
    return text;
}

// Capture Text of an 800x600 area of text, from the mouse release in the area picker
// to its text on the clipboard, through the objects the application builds for it:
// the capture controller (the picture cut from the displays frozen before the picker
// opened), the recognition callback of the application's capture controller (a user
// request to a gate over the module's recogniser, on the gate's threads), the answer
// delivered to the interface thread's event loop and written to the X11 clipboard as
// the application writes it. Argument 0: a fresh gate and recogniser for each capture
// (no engine yet, as after start-up); 1: one gate, its engines warm from the capture
// before.
void captureText(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    if (!privateDisplay) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    const TextArea text = textArea();
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    bench::BenchCaptureDesktop desktop;
    x11::X11Clipboard clipboard;
    std::shared_ptr<TextRecognitionGate> gate;

    // One capture: the milliseconds from the release to the clipboard, or none after
    // ending the benchmark with what went wrong.
    const auto capture = [&]() -> std::optional<double> {
        std::optional<QString> copied;
        std::chrono::steady_clock::time_point copiedAt;
        bool ended = false;
        QEventLoop loop;
        ScreenCaptureController::Callbacks callbacks;
        callbacks.requestAccess = [] { return true; };
        callbacks.makeSource = [&text](const CaptureRegion&, ScreenCaptureKind, std::stop_token) {
            return std::make_unique<bench::StillPictureSource>(text.desktop);
        };
        callbacks.recognizeText = gateTextRecognition(gate);
        callbacks.saveText = [&](const QString& read, const std::optional<QString>&,
                                 const std::optional<QString>&) {
            clipboard.write(PasteboardContents{.string = read});
            copiedAt = std::chrono::steady_clock::now();
            copied = read;
        };
        callbacks.ended = [&] {
            ended = true;
            loop.quit();
        };
        ScreenCaptureController::Environment environment;
        environment.desktop = &desktop;
        environment.defaults = &defaults;
        ScreenCaptureController controller(std::move(callbacks), std::move(environment));
        controller.start(ScreenCaptureKind::text, 0);
        while (!controller.picker() || !controller.picker()->isSelecting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        const auto released = std::chrono::steady_clock::now();
        // (The picker's rectangle has its origin at the screen's bottom-left corner.)
        const QRectF selected(text.area.left(), text.desktop.height() - text.area.bottom() - 1,
                              text.area.width(), text.area.height());
        controller.picker()->finish(
            CaptureSelection{*CaptureRegion::make(bench::benchScreen, selected), ScreenCaptureKind::text, 0});
        if (!ended)
            loop.exec();
        if (!copied) {
            state.SkipWithError("the capture put no text on the clipboard");
            return std::nullopt;
        }
        int linesRead = 0;
        for (const QString& line : text.lines)
            linesRead += copied->contains(line) ? 1 : 0;
        state.counters["capture_text_800x600_lines_read"] = linesRead;
        if (!copied->contains(text.lines.front()) || !copied->contains(text.lines.back())) {
            state.SkipWithError(qPrintable(QStringLiteral("the area's text was not read: %1").arg(*copied)));
            return std::nullopt;
        }
        return std::chrono::duration<double, std::milli>(copiedAt - released).count();
    };

    if (warm) {
        gate = tesseractGate();
        if (!capture()) // the engines, made by a capture before
            return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        if (!warm) {
            if (gate)
                gate->shutDown(std::chrono::seconds(10)); // the last one's threads end first
            gate = tesseractGate();                       // a fresh engine pool, as after start-up
        }
        const std::optional<double> time = capture();
        if (!time)
            return;
        times.push_back(*time);
    }
    state.counters[warm ? "capture_text_800x600_warm_ms" : "capture_text_800x600_ms"] = median(times);
}

} // namespace

BENCHMARK(ocrFirst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ocrLine)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ocrScreen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ocrBackground)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ocrPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(captureText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ocrIndexingInterfaceThread)->Unit(benchmark::kMillisecond)->Iterations(1);
