// The preview of a 12-megapixel JPEG photo at the size the app stores (1024 pixels,
// quality 0.85): decoding scaled, encoding the preview.
#include "core/model/ThumbnailService.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

QByteArray photo() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 180, 90));
    painter.fillRect(image.rect(), gradient);
    // The fixed seed repeats the same number sequence on every run, so timings are taken on a
    // comparable picture.
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        painter.setBrush(QColor::fromRgb(random() & 0xffffff));
        // Width and height range from 20 to 219 pixels; shapes that reach past the right or bottom
        // edge are clipped.
        painter.drawEllipse(int(random() % 4000), int(random() % 3000), 20 + int(random() % 200),
                            20 + int(random() % 200));
    }
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return buffer.data();
}

void thumbnail4000x3000(benchmark::State& state) {
    // Built once ahead of the loop, so drawing and encoding the photo stay out of the measured
    // time.
    const QByteArray bytes = photo();
    std::vector<double> milliseconds;
    for (auto _ : state) {
        // Each pass is also timed by hand, because the median below needs the single durations.
        const auto start = std::chrono::steady_clock::now();
        auto preview = brovik::ThumbnailService::thumbnailFrom(bytes, 1024, 0.85);
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!preview)
            state.SkipWithError("no preview");
        benchmark::DoNotOptimize(preview);
    }
    // The median needs sorted values: with 4 samples index 2 picks the third smallest, the upper
    // of the two middle ones.
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["thumbnail_4000x3000_ms"] =
        milliseconds.empty() ? 0 : milliseconds[milliseconds.size() / 2];
}

} // namespace

BENCHMARK(thumbnail4000x3000)->Unit(benchmark::kMillisecond);
