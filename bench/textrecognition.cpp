// Text recognition through the gate with Tesseract: one rendered line of 12 pt
// text with a warm engine, a 1920x1080 screenshot of a 60-line text page, the
// first request of a process (engine initialisation included), and the memory of
// four user requests at once.
#include "app/textrecognition/TextRecognitionGate.h"
#include "platform/tesseract/TesseractRecognizer.h"

#include <QFile>
#include <QFont>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace brovik;

namespace {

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

QImage screen() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.setFont(textFont());
    painter.setPen(QColor(20, 20, 20));
    const QStringList all = words.split(QLatin1Char(' '));
    int next = 0;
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

std::shared_ptr<TextRecognitionGate> tesseractGate() {
    auto tesseract = std::make_shared<TesseractRecognizer>([] { return QStringLiteral("eng"); });
    return TextRecognitionGate::make([tesseract](const QImage& image, TextRecognitionRequest& request) {
        return tesseract->recognize(image, request);
    });
}

QString recognize(TextRecognitionGate& gate, const QImage& image) {
    std::promise<TextRecognitionGate::Outcome> promise;
    auto future = promise.get_future();
    gate.recognize(
        image, TextRecognitionKind::user, nullptr,
        [&promise](TextRecognitionGate::Outcome outcome) { promise.set_value(std::move(outcome)); });
    const auto outcome = future.get();
    if (const Error* error = std::get_if<Error>(&outcome))
        throw std::runtime_error(error->what());
    return std::get<QString>(outcome);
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
        benchmark::DoNotOptimize(recognize(*gate, image));
        times.push_back(milliseconds(start));
    }
    state.counters["ocr_first_ms"] = median(times);
}

void ocrLine(benchmark::State& state) {
    const QImage image = line();
    auto gate = tesseractGate();
    const QString text = recognize(*gate, image); // warms the engine
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(recognize(*gate, image));
        times.push_back(milliseconds(start));
    }
    state.counters["ocr_line_ms"] = median(times);
    state.SetLabel(text.toStdString());
}

void ocrScreen(benchmark::State& state) {
    const QImage image = screen();
    auto gate = tesseractGate();
    recognize(*gate, line());
    std::vector<double> times;
    qsizetype lines = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QString text = recognize(*gate, image);
        times.push_back(milliseconds(start));
        lines = text.count(QLatin1Char('\n')) + 1;
    }
    state.counters["ocr_screen_ms"] = median(times);
    state.counters["ocr_screen_lines"] = double(lines);
}

void ocrPeakRss(benchmark::State& state) {
    const QImage image = screen();
    for (auto _ : state) {
        auto gate = tesseractGate();
        recognize(*gate, line()); // the app's steady state: one warm engine
        const double idle = statusMB("VmRSS:");
        resetPeak();
        std::vector<std::future<QString>> runs;
        for (int i = 0; i < 4; ++i)
            runs.push_back(std::async(std::launch::async, [&] { return recognize(*gate, image); }));
        for (auto& run : runs)
            benchmark::DoNotOptimize(run.get());
        const double peak = statusMB("VmHWM:");
        std::this_thread::sleep_for(std::chrono::seconds(60));
        state.counters["ocr_peak_rss_mb"] = peak - idle;
        state.counters["ocr_rss_after_60s_mb"] = statusMB("VmRSS:") - idle;
    }
}

} // namespace

BENCHMARK(ocrFirst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ocrLine)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ocrScreen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ocrPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1);
