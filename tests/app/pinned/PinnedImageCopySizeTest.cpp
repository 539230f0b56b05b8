/*
 * Checks the sizes a picture can be copied at: which are offered, their pixel dimensions, their
 * estimated byte labels and the resized data itself. The size and label functions are pure
 * arithmetic and are tested with tables of numbers, while the data functions get small pictures
 * encoded in memory. Full size passes the data through untouched; a reduced size decodes it,
 * scales it and answers a PNG, unless the picture is already small enough. Only that reducing path
 * can throw on unreadable data.
 */
#include "app/pinned/PinnedImageCopySize.h"
#include "core/support/Error.h"
#include "tests/support/TestImages.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::PinnedImageCopySizes;

namespace {

// The format is a QImage writer name. Asking for JPEG lets a test tell a re-encoded PNG from bytes
// passed through.
QByteArray encoded(int width, int height, const char* format = "PNG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// Reads the stored dimensions without decoding the pixels; an orientation tag is not applied to
// them.
QSize decodedSize(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// One table row; targets holds the expected dimensions for the entry of offered at the same
// position.
struct SizesCase {
    int width, height;
    QList<PinnedImageCopySize> offered;
    QList<PixelSize> targets;
};

TEST(PinnedImageCopySize, OfferedSizesAndTheirTargets) {
    using enum PinnedImageCopySize;
    // Large and Medium appear only when the longer side is above 2560 or 1280. The other side is
    // rounded: 2000 × 1280 / 3000 is 853.3, giving 853. For 5000 × 1, Medium works out at 0.26,
    // which is raised to 1.
    const SizesCase cases[] = {
        {4000, 3000, {full, large, medium, small}, {{4000, 3000}, {2560, 1920}, {1280, 960}, {640, 480}}},
        {3000, 2000, {full, large, medium, small}, {{3000, 2000}, {2560, 1707}, {1280, 853}, {640, 427}}},
        {1280, 1280, {full, small}, {{1280, 1280}, {640, 640}}},
        {2000, 1000, {full, medium, small}, {{2000, 1000}, {1280, 640}, {640, 320}}},
        // Portrait: the longer side is the height.
        {1000, 3000, {full, large, medium, small}, {{1000, 3000}, {853, 2560}, {427, 1280}, {213, 640}}},
        // Exactly at a limit is not above it; a small image keeps its size.
        {2560, 100, {full, medium, small}, {{2560, 100}, {1280, 50}, {640, 25}}},
        {300, 200, {full, small}, {{300, 200}, {300, 200}}},
        // A sliver never scales below one pixel.
        {5000, 1, {full, large, medium, small}, {{5000, 1}, {2560, 1}, {1280, 1}, {640, 1}}},
        {10000, 1, {full, large, medium, small}, {{10000, 1}, {2560, 1}, {1280, 1}, {640, 1}}},
    };
    for (const SizesCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(available(c.width, c.height), c.offered);
        QList<PixelSize> targets;
        for (const PinnedImageCopySize size : c.offered)
            targets.append(pixelSize(size, c.width, c.height));
        EXPECT_EQ(targets, c.targets);
    }
    // The order is largest first, and the offered sizes keep it.
    EXPECT_EQ(all(), (QList<PinnedImageCopySize>{full, large, medium, small}));
}

TEST(PinnedImageCopySize, EstimatedSizeLabels) {
    using enum PinnedImageCopySize;
    struct Case {
        qint64 bytes;
        PinnedImageCopySize size;
        int width, height;
        QString label;
    };
    // The byte count is scaled by the ratio of areas: 12,000,000 bytes at 4000 × 3000 become
    // 12,000,000 × (640 × 480) / (4000 × 3000) = 307,200 for Small, so "~307 KB". The unit is
    // chosen before rounding, which is why 999,999 reads as 1000 KB and not 1.0 MB.
    const Case cases[] = {
        {999'499, full, 100, 100, "~999 KB"},
        {999'999, full, 100, 100, "~1000 KB"}, // still below a million bytes
        {1'000'000, full, 100, 100, "~1.0 MB"},
        {12'345'678, full, 100, 100, "~12.3 MB"},
        {0, full, 100, 100, "~1 KB"},   // never below one
        {1'500, full, 10, 10, "~2 KB"}, // halves round up
        {12'000'000, small, 4000, 3000, "~307 KB"},
        {2'000'000, full, 3000, 2000, "~2.0 MB"},
        {2'000'000, small, 3000, 2000, "~91 KB"},
        {12'000'000, large, 4000, 3000, "~4.9 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(estimatedSizeLabel(c.bytes, c.size, c.width, c.height), c.label);
    }
}

TEST(PinnedImageCopySize, ReadsThePixelSizeFromTheHeaderOnly) {
    EXPECT_EQ(imagePixelSize(encoded(64, 48)), (PixelSize{64, 48}));
    EXPECT_EQ(imagePixelSize(encoded(64, 48, "JPEG")), (PixelSize{64, 48}));
    // Unreadable and empty data give no size instead of an error.
    EXPECT_FALSE(imagePixelSize(QByteArrayLiteral("not an image")));
    EXPECT_FALSE(imagePixelSize(QByteArray()));
}

TEST(PinnedImageCopySize, ResizedDataIsAReducedPngOrTheDataUnchanged) {
    const QByteArray big = encoded(3000, 1500, "JPEG");
    EXPECT_EQ(resizedImageData(big, PinnedImageCopySize::full), big);

    const QByteArray medium = resizedImageData(big, PinnedImageCopySize::medium);
    // The source is a JPEG, so the PNG signature shows that the data was encoded anew.
    EXPECT_TRUE(medium.startsWith("\x89PNG"));
    EXPECT_EQ(decodedSize(medium), QSize(1280, 640));

    // Already small enough: the bytes as they were, whatever their format.
    const QByteArray small = encoded(500, 300, "JPEG");
    EXPECT_EQ(resizedImageData(small, PinnedImageCopySize::small), small);

    // A photo stored sideways with an orientation tag comes out upright.
    QImage sideways(1400, 700, QImage::Format_RGB32);
    sideways.fill(Qt::blue);
    // Red on the left, blue on the right, so the turn can be seen in the result. The temporary
    // painter ends with this statement, before the image is encoded.
    QPainter(&sideways).fillRect(0, 0, 700, 700, Qt::red);
    const QImage upright = QImage::fromData(
        resizedImageData(testimages::jpegTurnedClockwise(sideways), PinnedImageCopySize::small));
    // Upright, the picture is 700 × 1400, and its longer side goes to 640. A clockwise turn brings
    // the left half to the top, so red is expected above blue.
    ASSERT_EQ(upright.size(), QSize(320, 640));
    // The tolerance allows for JPEG's loss of colour accuracy.
    EXPECT_TRUE(testimages::closeTo(upright.pixelColor(160, 100), Qt::red, 24));
    EXPECT_TRUE(testimages::closeTo(upright.pixelColor(160, 540), Qt::blue, 24));

    try {
        resizedImageData(QByteArrayLiteral("garbage"), PinnedImageCopySize::small);
        // Reached only when nothing was thrown. FAIL also returns from the test, so the check
        // after the catch is then skipped.
        FAIL() << "undecodable data must throw";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain, CocoaError::domain);
    }
    // Full size never decodes, so it cannot fail.
    EXPECT_EQ(resizedImageData(QByteArrayLiteral("garbage"), PinnedImageCopySize::full), "garbage");
}

} // namespace
