// Giant copies: a 10 MB text and a 50-megapixel image captured into a live
// store (sync journal on, on disk, 2,000 clippings already in it) the way the
// capture queue saves them.
//   capture_10mb_text_s         wall time of the text capture (target: at most 2)
//   capture_10mb_text_peak_mb   peak resident memory during it, above the
//                               resident memory just before (target: at most 150)
//   capture_50mp_image_s        wall time of the image capture
//   capture_50mp_image_peak_mb  the same peak for the image (target: at most 600)
#include "bench/support/ProcessStatus.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>

using namespace brovik;
using brovik::bench::statusBytes;

namespace {

struct Measured {
    double seconds = 0;
    double peakMb = 0;
};

template <typename F> Measured measure(F&& work) {
    malloc_trim(0);
    const qint64 before = statusBytes("VmRSS");
    // The kernel sets the high-water mark back to the current resident size.
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
    QElapsedTimer timer;
    timer.start();
    work();
    Measured measured;
    measured.seconds = double(timer.nsecsElapsed()) / 1e9;
    measured.peakMb = double(statusBytes("VmHWM") - before) / (1024.0 * 1024.0);
    return measured;
}

std::unique_ptr<PersistenceController> liveStore(const QString& folder) {
    PersistenceController::Options options;
    options.storeAt = QDir(folder).filePath(QStringLiteral("Brovik.sqlite"));
    options.syncEngine = true;
    auto controller = std::make_unique<PersistenceController>(options);
    ManagedObjectContext& context = *controller->viewContext();
    QRandomGenerator random(2000);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < 2000; ++i) {
        Clipping* clipping = Clipping::create(context);
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(start.addSecs(i));
        clipping->populate(ClipContent::text(QStringLiteral("clipping %1 %2").arg(i).arg(random.generate())));
    }
    context.saveAndRelease();
    return controller;
}

// About 10 MB of prose-like text: words of 2 to 9 letters, a line break every
// dozen words.
QString giantText() {
    QRandomGenerator random(10);
    QString text;
    text.reserve(10'000'000 + 16);
    int words = 0;
    while (text.size() < 10'000'000) {
        const int length = 2 + int(random.bounded(8));
        for (int i = 0; i < length; ++i)
            text += QChar(u'a' + random.bounded(26));
        text += ++words % 12 == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

// A 10,000 × 5,000 PNG: smooth colours with fine noise, like a photograph.
QByteArray giantImage() {
    QImage image(10'000, 5'000, QImage::Format_RGB32);
    QRandomGenerator random(50);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(8));
            line[x] = qRgb((x / 40 + noise) & 0xFF, (y / 20 + noise) & 0xFF, ((x + y) / 60) & 0xFF);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 50);
    return bytes;
}

void BM_CaptureGiantCopies(benchmark::State& state) {
    QTemporaryDir dir;
    auto live = liveStore(dir.path());
    ClippingStore store(live->viewContext());
    const std::optional<QString> none;

    for (auto _ : state) {
        Measured text;
        {
            ClipContent content = ClipContent::text(giantText());
            text = measure([&] {
                if (!store.captureSavedSeparately({.content = content,
                                                   .sourceAppName = QStringLiteral("Editor"),
                                                   .sourceBundleID = QStringLiteral("editor"),
                                                   .date = QDateTime::currentDateTimeUtc()}))
                    state.SkipWithError("the text was not captured");
            });
        }
        live->viewContext()->reset();

        Measured image;
        {
            ClipContent content = ClipContent::image(giantImage());
            image = measure([&] {
                if (!store.captureSavedSeparately({.content = content,
                                                   .sourceAppName = QStringLiteral("Viewer"),
                                                   .sourceBundleID = QStringLiteral("viewer"),
                                                   .date = QDateTime::currentDateTimeUtc()}))
                    state.SkipWithError("the image was not captured");
            });
        }
        state.counters["capture_10mb_text_s"] = text.seconds;
        state.counters["capture_10mb_text_peak_mb"] = text.peakMb;
        state.counters["capture_50mp_image_s"] = image.seconds;
        state.counters["capture_50mp_image_peak_mb"] = image.peakMb;
    }
}
BENCHMARK(BM_CaptureGiantCopies)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
