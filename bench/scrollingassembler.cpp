// The scrolling image assembler over a text page scrolled in steps, as a scrolling
// capture feeds it: the time to place one frame at three screen sizes, the live preview
// of a tall capture, and the PNG of a capture at the 40-megapixel budget with the peak
// memory it takes.
#include "core/capture/ScrollingImageAssembler.h"

#include <QFile>
#include <QFont>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

using brovik::ScrollingImageAssembler;
using Clock = std::chrono::steady_clock;

// Counted in pixels, so the rows it allows depend on the width: 27,777 at 1440 wide and 13,888 at
// 2880.
constexpr qint64 captureBudget = 40'000'000;

// A page of text lines four frames tall, repeated endlessly below itself: shifts of up to
// three quarters of a frame always have one true match.
class TextPage {
public:
    // Sizes are scaled from a width of 1440: text is 14 pixels high there and 28 at 2880. The
    // generator is seeded with the width, so a given width draws the same words and gaps in each
    // run.
    TextPage(int width, int frameHeight)
        : tile_(width, frameHeight * 4, QImage::Format_RGB32) {
        static const char* const words[] = {"clipping", "history", "paste",   "the",    "of",     "scroll",
                                            "image",    "frame",   "stitch",  "a",      "window", "row",
                                            "page",     "capture", "search",  "group",  "pinned", "and",
                                            "to",       "colour",  "quartz",  "jumps",  "over",   "lazy",
                                            "dog",      "42",      "2026-12", "résumé", "{x: 1}", "function"};
        const double scale = width / 1440.0;
        std::mt19937 random(width);
        tile_.fill(Qt::white);
        QPainter painter(&tile_);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(int(14 * scale));
        painter.setFont(font);
        const int lineHeight = int(20 * scale);
        // Paragraphs of 1 to 8 lines with 4 to 23 words each, then a gap of 8 to 31 scaled pixels.
        // The uneven lengths and gaps keep stretches of the page from looking alike. A line is
        // drawn only if it fits above the tile's end, so none is cut where the page repeats.
        for (int y = int(8 * scale); y + lineHeight < tile_.height();) {
            const int lines = 1 + int(random() % 8);
            for (int line = 0; line < lines && y + lineHeight < tile_.height(); ++line) {
                QString text;
                for (int w = 0, count = 4 + int(random() % 20); w < count; ++w)
                    text += QString::fromUtf8(words[random() % std::size(words)]) + QLatin1Char(' ');
                painter.drawText(QRect(int(40 * scale), y, width - int(80 * scale), lineHeight),
                                 Qt::AlignLeft | Qt::AlignVCenter, text);
                y += lineHeight;
            }
            y += int((8 + random() % 24) * scale);
        }
    }

    // Copies whole rows and wraps at the tile's end: with a tile of 3600 rows, a frame of 900 from
    // top 3500 takes rows 3500 to 3599, then 0 to 799. The top must not be negative, or the
    // remainder would be too. Equal width and format give both images the same row length.
    QImage frame(qint64 top, int height) const {
        QImage frame(tile_.width(), height, QImage::Format_RGB32);
        const std::size_t rowBytes = std::size_t(tile_.bytesPerLine());
        for (int y = 0; y < height; ++y)
            std::memcpy(frame.scanLine(y), tile_.constScanLine(int((top + y) % tile_.height())), rowBytes);
        return frame;
    }

private:
    QImage tile_;
};

double milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Fills an assembler with frames scrolled by `step` rows until it holds `rows` rows or
// refuses more.
void fill(ScrollingImageAssembler& assembler, const TextPage& page, int frameHeight, int step, qint64 rows) {
    // The top moves by the step, and the last move is shortened to the rows still lacking. From
    // 1800 rows towards 13,888 in steps of 240, that is 50 full steps and one of 88, if each frame
    // adds what it was scrolled by. A refused frame ends the loop, so callers compare the height
    // reached with the one they wanted.
    qint64 top = 0;
    assembler.append(page.frame(top, frameHeight));
    while (assembler.height() < rows) {
        top += std::min<qint64>(step, rows - assembler.height());
        if (assembler.append(page.frame(top, frameHeight)) != ScrollingImageAssembler::Result::added)
            break;
    }
}

// Resident memory of this process, current and peak since the last reset, in bytes.
qint64 statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The field name includes its colon. The kernel gives the value in kB: "VmRSS: 2048 kB"
        // becomes 2048 * 1024 bytes. A field that isn't found gives 0.
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return 0;
}

// Writing 5 to this file makes Linux set the peak, VmHWM, back to the present resident size.
// Without it the peak would reach back over the earlier benchmarks of the process.
void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void appendFrame(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const TextPage page(width, height);
    // A fixed seed, so each run scrolls by the same sequence of distances.
    std::mt19937 random(1);
    std::unique_ptr<ScrollingImageAssembler> assembler;
    qint64 top = 0;
    std::vector<double> times;
    for (auto _ : state) {
        // Starts a new capture before a frame could pass the budget. A third of a frame is more
        // than the longest scroll below, so the frame to be timed still has room. The new
        // assembler and its first frame fall outside the measured time.
        if (!assembler || assembler->height() + height / 3 > captureBudget / width) {
            assembler = std::make_unique<ScrollingImageAssembler>(captureBudget);
            top = 0;
            assembler->append(page.frame(top, height));
        }
        // Scrolls by a twentieth of a frame plus up to a quarter: 45 to 269 rows for a height of
        // 900, which leaves at least 631 rows shared with the frame before.
        top += height / 20 + int(random() % std::uint32_t(height / 4));
        // The frame is copied from the page before the clock starts, so only the placing is timed.
        const QImage frame = page.frame(top, height);
        const auto start = Clock::now();
        const auto result = assembler->append(frame);
        const double elapsed = milliseconds(start);
        state.SetIterationTime(elapsed / 1000);
        times.push_back(elapsed);
        if (result != ScrollingImageAssembler::Result::added)
            state.SkipWithError("a scrolled frame was not placed");
    }
    state.counters["assembler_append_ms"] = median(times);
}

void previewOfTallCapture(benchmark::State& state) {
    const qint64 rows = state.range(0);
    const int width = 1280;
    const int height = 800;
    const TextPage page(width, height);
    ScrollingImageAssembler assembler(captureBudget);
    // Filled once, before the loop. At 1280 wide the budget allows 31,250 rows, so the largest
    // registered height, 30,000, fits. Steps of 100 from the first 800 rows meet all three heights
    // exactly.
    fill(assembler, page, height, 100, rows);
    if (assembler.height() != rows)
        state.SkipWithError("the capture did not reach its height");
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto preview = assembler.preview(QSizeF(480, 1200));
        const double elapsed = milliseconds(start);
        state.SetIterationTime(elapsed / 1000);
        times.push_back(elapsed);
        benchmark::DoNotOptimize(preview);
    }
    state.counters["assembler_preview_ms"] = median(times);
}

void pngAtTheBudget(benchmark::State& state) {
    const int width = 2880;
    const int height = 1800;
    const TextPage page(width, height);
    std::vector<double> seconds;
    qint64 peak = 0;
    qint64 pngBytes = 0;
    for (auto _ : state) {
        malloc_trim(0); // free memory of earlier runs no longer counts as resident
        // Read while the page already exists, so the page's own memory is taken off the peak
        // later.
        const qint64 baseline = statusBytes("VmRSS:");
        resetPeakMemory();
        {
            // The block destroys the assembler and the PNG at its end, before the next run trims
            // the heap and reads its baseline.
            ScrollingImageAssembler assembler(captureBudget);
            fill(assembler, page, height, 240, captureBudget / width);
            if (assembler.height() != captureBudget / width)
                state.SkipWithError("the capture did not reach the budget");
            // Only the PNG is timed, but the peak was reset before the filling and so covers both.
            const auto start = Clock::now();
            const QByteArray png = assembler.pngData();
            const double elapsed = milliseconds(start) / 1000;
            state.SetIterationTime(elapsed);
            seconds.push_back(elapsed);
            pngBytes = png.size();
            // The largest rise over the baseline among the runs is kept, not the median as for the
            // time.
            peak = std::max(peak, statusBytes("VmHWM:") - baseline);
        }
    }
    state.counters["assembler_png_s"] = median(seconds);
    // The peak is reported beside its bound, not checked against it. The bound comes to 13,888 *
    // 2880 * 4 bytes, about 152.6 MB, plus 19.8 MB for one frame and the PNG's size.
    state.counters["assembler_peak_mb"] = double(peak) / (1024 * 1024);
    // What the peak may reach: the budget's pixels at 4 bytes, one frame and the PNG itself.
    state.counters["assembler_peak_bound_mb"] =
        double(captureBudget / width * width * 4 + qint64(width) * height * 4 + pngBytes) / (1024 * 1024);
    state.counters["assembler_png_mb"] = double(pngBytes) / (1024 * 1024);
}

} // namespace

// The iterations are fixed because the time given by hand leaves out the frame copies and new
// assemblers, which would otherwise stretch the real run far beyond the measured time.
BENCHMARK(appendFrame)
    ->Args({1440, 900})
    ->Args({2880, 1800})
    ->Args({3840, 2160})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(previewOfTallCapture)
    ->Arg(5000)
    ->Arg(15000)
    ->Arg(30000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(pngAtTheBudget)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
