/*
 * Checks the cache that holds the scaled pictures of clipping cards. Encoded bytes are decoded to
 * fit 500 pixels a side, and the result, or the fact that there is none, is kept under a key taken
 * from the clipping. Pictures are read directly, stored as thumbnails, or requested with a
 * callback that is answered later through the event loop. The inputs are built in memory,
 * including damaged and oversized ones, and the clippings live in an in-memory store.
 */
#include "app/cards/CardImageCache.h"

#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image));
    return buffer.data();
}

QImage solid(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A JPEG whose EXIF orientation says "turn 90 degrees clockwise to show it":
// the stored picture is wide with a red left half, so upright it is tall with a
// red top half.
QByteArray sidewaysJpeg() {
    QImage stored = solid(80, 40, Qt::blue);
    QPainter(&stored).fillRect(0, 0, 40, 40, Qt::red);
    QByteArray jpeg = encoded(stored, "jpeg");
    // APP1 "Exif": a big-endian TIFF header and one IFD entry, Orientation (0x0112) = 6.
    const QByteArray tiff = QByteArray("MM\x00\x2A\x00\x00\x00\x08", 8) + QByteArray("\x00\x01", 2) +
                            QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12) +
                            QByteArray("\x00\x00\x00\x00", 4);
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker: 6 + 26 bytes of payload +
    // 2 = 34, written high byte first as 0x00 0x22.
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    jpeg.insert(2, app1); // right after the start-of-image marker
    return jpeg;
}

// A PNG whose header claims 100,000 x 100,000 pixels, with valid checksums.
QByteArray hugePngHeader() {
    auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xFFFFFFFF;
        for (const char byte : bytes) {
            crc ^= quint8(byte);
            // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the
            // polynomial is applied just when the bit shifted out is 1.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
        return ~crc;
    };
    auto be32 = [](quint32 value) {
        QByteArray out(4, 0);
        for (int i = 0; i < 4; ++i)
            out[i] = char(value >> (24 - 8 * i));
        return out;
    };
    // Holds the chunk type together with its 13 data bytes (4 + 4 + 5), because a PNG checksum
    // covers the type while the length written before it counts the data alone. The size claimed
    // is 10^10 pixels, about 40 GB at 4 bytes each, from a file of 45 bytes.
    const QByteArray ihdr =
        QByteArray("IHDR") + be32(100'000) + be32(100'000) + QByteArray("\x08\x06\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += be32(13) + ihdr + be32(crc32(ihdr));
    png += be32(0) + QByteArray("IEND") + be32(crc32("IEND"));
    return png;
}

class CardImageCacheTest : public ::testing::Test {
protected:
    std::unique_ptr<PersistenceController> controller;
    CardImageCache cache;

    CardImageCacheTest() {
        PersistenceController::Options options;
        options.inMemory = true;
        controller = std::make_unique<PersistenceController>(options);
    }
    Clipping* add(const ClipContent& content) {
        Clipping* clipping = Clipping::create(*controller->viewContext());
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(QDateTime::currentDateTimeUtc());
        clipping->populate(content);
        controller->viewContext()->save();
        return clipping;
    }
    Clipping* addImage(const QByteArray& data) { return add(ClipContent::image(data)); }
    Clipping* addFile() {
        return add(ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/x.png"))}));
    }
};

TEST_F(CardImageCacheTest, DecodesDownToFiveHundredPixelsUpright) {
    struct Case {
        const char* what;
        QByteArray data;
        std::optional<QSize> expected;
    };
    // The longer side sets the scale: 4000 x 3000 shrinks by 8 to 500 x 375, and 300 x 1200
    // becomes 125 x 500. Smaller pictures are not enlarged. The sideways picture is stored as 80 x
    // 40, so 40 x 80 shows that the turn was made.
    const Case cases[] = {
        {"a wide JPEG", encoded(solid(4000, 3000, Qt::darkGreen), "jpeg"), QSize(500, 375)},
        {"a tall PNG", encoded(solid(300, 1200, Qt::yellow), "png"), QSize(125, 500)},
        {"a small image keeps its size", encoded(solid(40, 30, Qt::cyan), "png"), QSize(40, 30)},
        {"a sideways JPEG turned upright", sidewaysJpeg(), QSize(40, 80)},
        {"not an image", QByteArray("definitely not an image"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"a header naming too many pixels", hugePngHeader(), std::nullopt},
        {"a truncated JPEG", encoded(solid(64, 64, Qt::red), "jpeg").left(20), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto image = CardImageCache::decodeClippingImage(c.data);
        EXPECT_EQ(image ? std::optional(image->size()) : std::nullopt, c.expected) << c.what;
    }
    const auto upright = CardImageCache::decodeClippingImage(sidewaysJpeg());
    ASSERT_TRUE(upright);
    // The colours meet at row 40, and rows 10 and 70 lie well away from it, where JPEG blurs the
    // edge. The limit of 200 instead of 255 allows for lossy colours.
    EXPECT_GT(upright->pixelColor(20, 10).red(), 200); // red on top
    EXPECT_GT(upright->pixelColor(20, 70).blue(), 200);
}

TEST_F(CardImageCacheTest, ANoImageEntryIsNeverReadAgain) {
    Clipping* broken = addImage(QByteArray("not an image"));
    EXPECT_FALSE(cache.cachedClippingImage(*broken));
    EXPECT_EQ(cache.lookup(CardImageCache::key(*broken)), CardImageCache::Lookup::noImage);
    // Even once the data would decode, the entry answers until it is removed.
    broken->setBinaryContent(encoded(solid(10, 10, Qt::red), "png"));
    EXPECT_FALSE(cache.cachedClippingImage(*broken));
    // New bytes in a clipping do not reach the cache by themselves, so code that changes them has
    // to remove the entry as well.
    cache.remove(CardImageCache::key(*broken));
    EXPECT_TRUE(cache.cachedClippingImage(*broken));
}

TEST_F(CardImageCacheTest, AStoredThumbnailReplacesTheNoImageEntryAndBadDataChangesNothing) {
    Clipping* file = addFile();
    EXPECT_FALSE(cache.cachedClippingThumbnail(*file));
    EXPECT_FALSE(cache.storeClippingThumbnail(QByteArray("junk"), *file));
    EXPECT_EQ(cache.lookup(CardImageCache::key(*file)), CardImageCache::Lookup::noImage);

    const auto stored = cache.storeClippingThumbnail(encoded(solid(800, 400, Qt::blue), "jpeg"), *file);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), QSize(500, 250));
    EXPECT_EQ(cache.cachedClippingThumbnail(*file)->size(), QSize(500, 250));
    // The image read shares the key: whichever filled it first is what both give.
    EXPECT_EQ(cache.cachedClippingImage(*file)->size(), QSize(500, 250));

    // Undecodable data leaves a good picture in place, just as it left the "no image" entry in
    // place above.
    EXPECT_FALSE(cache.storeClippingThumbnail(QByteArray("junk"), *file));
    EXPECT_EQ(cache.cachedClippingThumbnail(*file)->size(), QSize(500, 250));
}

TEST_F(CardImageCacheTest, StaysWithinItsByteBudget) {
    // Room for exactly three results: 1000 x 750 is decoded to 500 x 375, which at 4 bytes a pixel
    // is 750,000 bytes, and the budget is 2,250,000. A cache that is exactly full is within its
    // budget, hence the count of 3 after six pictures.
    CardImageCache small(3 * 500 * 375 * 4);
    QList<Clipping*> clippings;
    for (int i = 0; i < 6; ++i) {
        clippings.append(addImage(encoded(solid(1000, 750, QColor(i * 40, 0, 0)), "png")));
        ASSERT_TRUE(small.cachedClippingImage(*clippings.back()));
        EXPECT_LE(small.totalBytes(), small.maxBytes());
    }
    EXPECT_EQ(small.count(), 3);
    // The oldest went first; the newest are kept.
    EXPECT_EQ(small.lookup(CardImageCache::key(*clippings.front())), CardImageCache::Lookup::miss);
    EXPECT_EQ(small.lookup(CardImageCache::key(*clippings.back())), CardImageCache::Lookup::image);
    small.removeAll();
    EXPECT_EQ(small.count(), 0);
}

// Runs this thread's events while it waits, because a requested answer is delivered through them;
// a plain sleep would hold it back. After ten seconds it gives up, and the last call of done()
// decides the result.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST_F(CardImageCacheTest, RequestsDecodeOffTheMainThreadOncePerKey) {
    Clipping* clipping = addImage(encoded(solid(2000, 1000, Qt::magenta), "png"));
    QObject receiver;
    QList<QSize> answers;
    auto record = [&](const std::optional<QImage>& image) {
        answers.append(image ? image->size() : QSize());
    };
    // Both requests are made before any event is processed, so the second meets the first still
    // under way. Each caller must still get its own answer.
    cache.requestClippingImage(*clipping, &receiver, record);
    cache.requestClippingImage(*clipping, &receiver, record);
    EXPECT_TRUE(answers.isEmpty()); // nothing decoded on the calling thread
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (QList<QSize>{QSize(500, 250), QSize(500, 250)}));
    // Now a hit answers at once.
    cache.requestClippingImage(*clipping, &receiver, record);
    EXPECT_EQ(answers.size(), 3);

    // A receiver gone before the answer hears nothing; the entry is still filled.
    Clipping* other = addImage(encoded(solid(600, 600, Qt::gray), "png"));
    auto gone = std::make_unique<QObject>();
    bool heard = false;
    cache.requestClippingImage(*other, gone.get(), [&](const auto&) { heard = true; });
    gone.reset();
    // No callback is left to signal the end, so the entry itself is watched until it is no longer
    // a miss.
    ASSERT_TRUE(
        waitFor([&] { return cache.lookup(CardImageCache::key(*other)) != CardImageCache::Lookup::miss; }));
    EXPECT_FALSE(heard);
}

TEST_F(CardImageCacheTest, AnEntryRemovedDuringItsDecodeIsNotFilledByIt) {
    Clipping* clipping = addImage(encoded(solid(1500, 1500, Qt::darkBlue), "png"));
    QObject receiver;
    int answers = 0;
    cache.requestClippingImage(*clipping, &receiver, [&](const auto& image) { answers += image ? 1 : 0; });
    // Called before the decode can report back. The finished picture goes to the caller who asked
    // for it but not into the cache, as it could otherwise bring back a picture that was meant to
    // be dropped.
    cache.removeAll();
    ASSERT_TRUE(waitFor([&] { return answers == 1; })); // the request made before still gets its answer
    EXPECT_EQ(cache.lookup(CardImageCache::key(*clipping)), CardImageCache::Lookup::miss);

    // A file clipping without a stored thumbnail has no bytes to decode, so the callback runs
    // inside the request itself and the absence is remembered.
    Clipping* empty = addFile();
    bool none = false;
    cache.requestClippingThumbnail(*empty, &receiver, [&](const auto& image) { none = !image; });
    EXPECT_TRUE(none); // nothing to decode: answered at once
    EXPECT_EQ(cache.lookup(CardImageCache::key(*empty)), CardImageCache::Lookup::noImage);
}

} // namespace
