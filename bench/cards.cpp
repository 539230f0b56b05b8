// The card image cache:
//   card_image_decode_ms  median of decoding a 4000 x 3000 JPEG photo to its
//                         500-pixel card image;
//   card_cache_hit_ms     median of reading a card image the cache holds;
//   card_cache_mb         the most memory the cache's images held while 1,000
//                         image cards (1600 x 1200 JPEGs) were visited in order.
// The clipping card:
//   card_bind_paint_ms    median of binding a reused card to another clipping and
//                         painting it at zoom 1 (offscreen), for texts of 2,000
//                         characters and for images the card image cache holds.
#include "app/cards/CardImageCache.h"
#include "app/cards/ClippingCard.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace brovik;

namespace {

// Something like a photo: smooth gradients with fine noise, so the JPEG has a
// realistic size and the decoder real work.
QByteArray photoJpeg(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(230, 180, 120));
    painter.fillRect(image.rect(), sky);
    painter.end();
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(24)) - 12;
            row[x] = qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255),
                          std::clamp(qBlue(row[x]) + n, 0, 255));
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(image);
    return buffer.data();
}

template <typename F> double medianMs(int rounds, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Store {
    std::unique_ptr<PersistenceController> controller;
    Store() {
        PersistenceController::Options options;
        options.inMemory = true;
        controller = std::make_unique<PersistenceController>(options);
    }
    Clipping* addImage(const QByteArray& data) {
        Clipping* clipping = Clipping::create(*controller->viewContext());
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(QDateTime::currentDateTimeUtc());
        clipping->populate(ClipContent::image(data));
        return clipping;
    }
};

void BM_cardImageDecode(benchmark::State& state) {
    const QByteArray jpeg = photoJpeg(4000, 3000, 1);
    QSize size;
    double ms = 0;
    for (auto _ : state)
        ms = medianMs(15, [&] { size = CardImageCache::decodeClippingImage(jpeg)->size(); });
    state.counters["jpeg_kb"] = double(jpeg.size()) / 1024.0;
    state.counters["width"] = size.width();
    state.counters["card_image_decode_ms"] = ms;
}
BENCHMARK(BM_cardImageDecode)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_cardCacheHit(benchmark::State& state) {
    Store store;
    Clipping* clipping = store.addImage(photoJpeg(1600, 1200, 2));
    store.controller->viewContext()->save();
    CardImageCache cache;
    cache.cachedClippingImage(*clipping);
    double ms = 0;
    for (auto _ : state) {
        // Timed in batches: one hit is far below the timer's resolution.
        ms = medianMs(21,
                      [&] {
                          for (int i = 0; i < 1000; ++i)
                              benchmark::DoNotOptimize(cache.cachedClippingImage(*clipping));
                      }) /
             1000.0;
    }
    state.counters["card_cache_hit_ms"] = ms;
}
BENCHMARK(BM_cardCacheHit)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_cardCacheBound(benchmark::State& state) {
    Store store;
    // A handful of distinct photos, each stored by many clippings: decoding cost
    // and memory per card are those of distinct images.
    QList<QByteArray> photos;
    for (quint32 i = 0; i < 8; ++i)
        photos.append(photoJpeg(1600, 1200, 10 + i));
    QList<Clipping*> clippings;
    for (int i = 0; i < 1000; ++i)
        clippings.append(store.addImage(photos[i % photos.size()]));
    store.controller->viewContext()->save();
    qsizetype most = 0;
    for (auto _ : state) {
        CardImageCache cache;
        for (Clipping* clipping : std::as_const(clippings)) {
            benchmark::DoNotOptimize(cache.cachedClippingImage(*clipping));
            most = std::max(most, cache.totalBytes());
        }
    }
    state.counters["cards"] = double(clippings.size());
    state.counters["card_cache_mb"] = double(most) / (1024.0 * 1024.0);
}
BENCHMARK(BM_cardCacheBound)->Iterations(1)->Unit(benchmark::kMillisecond);

// Binding a reused card to another clipping and painting it at zoom 1, as the
// strip does for each card that scrolls into view.
void bindAndPaint(benchmark::State& state, bool image) {
    Store store;
    QList<Clipping*> clippings;
    const QByteArray photo = photoJpeg(1600, 1200, 3);
    QRandomGenerator random(4);
    // As many images as the cache holds at once (16 of 500 x 375 pixels).
    const int count = image ? 16 : 64;
    for (int i = 0; i < count; ++i) {
        if (image) {
            clippings.append(store.addImage(photo));
        } else {
            QString text;
            while (text.size() < 2000)
                text += QStringLiteral("meeting notes %1 for the budget review ").arg(random.bounded(1000));
            text.truncate(2000);
            Clipping* clipping = Clipping::create(*store.controller->viewContext());
            clipping->setId(QUuid::createUuid());
            clipping->setCreatedAt(QDateTime::currentDateTimeUtc());
            clipping->populate(ClipContent::text(text));
            clipping->setSourceBundleID(QStringLiteral("org.example.Editor"));
            clippings.append(clipping);
        }
    }
    store.controller->viewContext()->save();
    if (image) {
        for (Clipping* clipping : std::as_const(clippings))
            CardImageCache::shared().cachedClippingImage(*clipping);
    }
    ClippingCard card;
    card.setZoom(1);
    card.show();
    QImage target(card.size(), QImage::Format_ARGB32_Premultiplied);
    int next = 0;
    // Warm up: fonts and the header's icon and colour are worked out once.
    for (int i = 0; i < 8; ++i) {
        card.setClipping(clippings[next++ % clippings.size()]);
        card.render(&target);
    }
    double ms = 0;
    for (auto _ : state) {
        ms = medianMs(101, [&] {
            card.setClipping(clippings[next++ % clippings.size()]);
            card.render(&target);
        });
    }
    card.setClipping(nullptr);
    CardImageCache::shared().removeAll();
    state.counters["card_bind_paint_ms"] = ms;
}

void BM_cardBindPaintText(benchmark::State& state) {
    bindAndPaint(state, false);
}
BENCHMARK(BM_cardBindPaintText)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_cardBindPaintImage(benchmark::State& state) {
    bindAndPaint(state, true);
}
BENCHMARK(BM_cardBindPaintImage)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
