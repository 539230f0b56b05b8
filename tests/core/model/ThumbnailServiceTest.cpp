/*
 * Checks the JPEG previews made from image bytes or from image files. Most tests draw a picture in
 * memory, encode it, pass it to `ThumbnailService` and decode the result to compare its size and a
 * few pixels. The red and blue halves of the test picture show whether scaling or turning moved
 * the content. The remaining tests cover input that must give no preview: damaged or empty data,
 * unsuitable URLs, and files that could block or never end.
 */
#include "core/model/ThumbnailService.h"
#include "tests/support/HostileFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

using namespace brovik;

namespace {

// A picture whose left half is red and right half blue, so any turn shows.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // The two rectangles cover the whole image, which `QImage` leaves uninitialised. The right one
    // takes the remainder, so a width of 5 gives 2 red and 3 blue columns.
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A failed write is reported but does not stop the caller, which then gets whatever reached
    // the buffer.
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return buffer.data();
}

// JPEG bytes with an Exif segment whose orientation tag holds `orientation`,
// placed right after the start-of-image marker.
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation) {
    const QByteArray jpeg = encoded(image, "jpeg");
    // The lengths are passed explicitly because these literals contain zero bytes, and without a
    // length each would end at its first zero.
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);   // big-endian header, first directory at 8
    tiff.append("\0\x01", 2);                   // one entry
    tiff.append("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, count 1
    // A SHORT fills only the first two bytes of the four-byte value field. Orientation 6 is
    // therefore written as 00 06 00 00.
    tiff.append(char(orientation >> 8)).append(char(orientation & 0xff)).append("\0\0", 2);
    tiff.append("\0\0\0\0", 4); // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // A JPEG segment length counts its own two bytes but not the marker. The TIFF part is 26 bytes
    // and the Exif prefix 6, so the payload is 32 and the length 34.
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// No bytes give a null image, so a missing preview fails the caller's size check instead of
// dereferencing an empty optional.
QImage decodedJpeg(const std::optional<QByteArray>& bytes) {
    if (!bytes)
        return {};
    EXPECT_TRUE(bytes->startsWith("\xff\xd8")) << "not JPEG";
    return QImage::fromData(*bytes, "jpeg");
}

// JPEG is lossy, so the colour checks use wide thresholds rather than exact values.
bool reddish(QRgb c) {
    return qRed(c) > 180 && qBlue(c) < 80;
}
bool bluish(QRgb c) {
    return qBlue(c) > 180 && qRed(c) < 80;
}

// The file is closed when `file` goes out of scope, so its content is complete before the URL is
// used. The URL is valid only as long as `dir` exists.
QUrl writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(file.fileName());
}

} // namespace

TEST(ThumbnailService, SupportsTheTenExtensionsInAnyCase) {
    EXPECT_EQ(ThumbnailService::supportedExtensions().size(), 10);
    struct Case {
        const char* path;
        bool supported;
    };
    // Only the last extension counts: `a.b.webp` is supported and `photo.jpg.txt` is not. A
    // trailing dot is the same as having no extension.
    for (const Case& c : std::vector<Case>{
             {"/pics/PHOTO.JPG", true},
             {"/pics/scan.Tif", true},
             {"/pics/a.b.webp", true},
             {"/pics/x.heic", true},
             {"/pics/photo.svg", false},
             {"/pics/photo", false},
             {"/pics/photo.", false},
             {"/pics/photo.jpg.txt", false},
         }) {
        EXPECT_EQ(ThumbnailService::isSupportedImage(QUrl::fromLocalFile(QString::fromUtf8(c.path))),
                  c.supported)
            << c.path;
    }
}

TEST(ThumbnailService, ALargePhotoIsDecodedScaledDownToTheLimit) {
    const QByteArray photo = encoded(halves(4000, 3000), "jpeg");
    // A full decode of 4000 x 3000 needs 48 MB; allow far less, so only a decode
    // at a fraction of the size can succeed.
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(20);
    const auto thumbnail = ThumbnailService::thumbnailFrom(photo, 1024, 0.85);
    // The allocation limit applies to the whole process, so it is put back before any check can
    // leave the test and affect later ones.
    QImageReader::setAllocationLimit(previousLimit);

    const QImage image = decodedJpeg(thumbnail);
    // The longer side is brought down to 1024 and the other follows: 3000 * 1024 / 4000 = 768.
    EXPECT_EQ(image.size(), QSize(1024, 768));
    EXPECT_TRUE(reddish(image.pixel(100, 384)));
    EXPECT_TRUE(bluish(image.pixel(900, 384)));
}

TEST(ThumbnailService, TheOrientationTagTurnsThePreviewUpright) {
    // Stored 400 x 300, left half red. Where the red half must end up once turned:
    // 1 as stored, 3 turned half round, 6 a quarter clockwise, 8 a quarter anticlockwise.
    struct Case {
        quint16 orientation;
        QSize size;
        QPoint red;
        QPoint blue;
    };
    // The limit of 200 applies to the longer side, so 400 x 300 becomes 200 x 150, and
    // orientations 6 and 8 swap that to 150 x 200. With 6, the stored left edge becomes the top,
    // which puts red at (75, 50) and blue at (75, 150).
    for (const Case& c : std::vector<Case>{
             {1, {200, 150}, {50, 75}, {150, 75}},
             {3, {200, 150}, {150, 75}, {50, 75}},
             {6, {150, 200}, {75, 50}, {75, 150}},
             {8, {150, 200}, {75, 150}, {75, 50}},
         }) {
        const QByteArray photo = jpegWithOrientation(halves(400, 300), c.orientation);
        const QImage image = decodedJpeg(ThumbnailService::thumbnailFrom(photo, 200, 0.9));
        EXPECT_EQ(image.size(), c.size) << "orientation " << c.orientation;
        EXPECT_TRUE(reddish(image.pixel(c.red))) << "orientation " << c.orientation;
        EXPECT_TRUE(bluish(image.pixel(c.blue))) << "orientation " << c.orientation;
    }

    // The same through a file, whose extension case does not matter.
    QTemporaryDir dir;
    const QUrl file = writeFile(dir, QStringLiteral("PHOTO.JPG"), jpegWithOrientation(halves(400, 300), 6));
    const QImage fromFile = decodedJpeg(ThumbnailService::thumbnailForImageAt(file, 1024, 0.85));
    EXPECT_EQ(fromFile.size(), QSize(300, 400)); // never enlarged, only turned
    EXPECT_TRUE(reddish(fromFile.pixel(150, 50)));
}

TEST(ThumbnailService, ReadsEveryFormatThePlatformDecodes) {
    // 2 x 1 pixels, red then blue, as GIF (Qt writes no GIF).
    const QByteArray gif = QByteArray::fromHex("47494638396102000100910000ff00000000ff000000000000"
                                               "2c00000000020001000002"
                                               "02440a003b");
    struct Case {
        QString name;
        QByteArray bytes;
        QSize size;
    };
    const QImage picture = halves(600, 300);
    // The 600 x 300 pictures are halved to fit the limit of 300, while the tiny GIF keeps its
    // size. The JPEG named `.png` shows that the content decides the decoder, not the extension.
    const std::vector<Case> cases = {
        {QStringLiteral("a.png"), encoded(picture, "png"), {300, 150}},
        {QStringLiteral("a.jpeg"), encoded(picture, "jpeg"), {300, 150}},
        {QStringLiteral("a.bmp"), encoded(picture, "bmp"), {300, 150}},
        {QStringLiteral("a.tif"), encoded(picture, "tiff"), {300, 150}},
        {QStringLiteral("a.webp"), encoded(picture, "webp"), {300, 150}},
        {QStringLiteral("named-wrongly.png"), encoded(picture, "jpeg"), {300, 150}},
        {QStringLiteral("a.gif"), gif, {2, 1}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QUrl file = writeFile(dir, c.name, c.bytes);
        const QImage image = decodedJpeg(ThumbnailService::thumbnailForImageAt(file, 300, 0.85));
        EXPECT_EQ(image.size(), c.size) << c.name.toStdString();
        // The sample points lie outside the 2 x 1 GIF, so only its size is checked.
        if (c.size.width() == 300) {
            EXPECT_TRUE(reddish(image.pixel(50, 75))) << c.name.toStdString();
            EXPECT_TRUE(bluish(image.pixel(250, 75))) << c.name.toStdString();
        }
        // The same bytes without a file name must give the same size, so decoding cannot depend on
        // the extension.
        EXPECT_EQ(decodedJpeg(ThumbnailService::thumbnailFrom(c.bytes, 300, 0.85)).size(), c.size);
    }
}

TEST(ThumbnailService, TransparencyFlattensToBlackAndQualityIsApplied) {
    QImage clear(64, 64, QImage::Format_ARGB32);
    // The hidden colour is white, so dropping the alpha channel without blending would give a
    // bright preview and fail the grey check.
    clear.fill(QColor(255, 255, 255, 0)); // white, but fully transparent
    const QImage flattened = decodedJpeg(ThumbnailService::thumbnailFrom(encoded(clear, "png"), 64, 0.85));
    ASSERT_EQ(flattened.size(), QSize(64, 64));
    EXPECT_LT(qGray(flattened.pixel(32, 32)), 10);

    QImage noise(256, 256, QImage::Format_RGB32);
    // A busy pattern makes the encoded size depend strongly on quality. A flat picture would
    // compress to almost nothing at either setting.
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
    }
    const QByteArray source = encoded(noise, "png");
    const auto low = ThumbnailService::thumbnailFrom(source, 256, 0.1);
    const auto high = ThumbnailService::thumbnailFrom(source, 256, 1.0);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->size() * 2, high->size());
}

TEST(ThumbnailService, AnythingThatIsNotAnImageGivesNone) {
    const QByteArray png = encoded(halves(20, 10), "png");
    EXPECT_FALSE(ThumbnailService::thumbnailFrom(QByteArray(), 1024, 0.85));
    EXPECT_FALSE(ThumbnailService::thumbnailFrom("this is not an image", 1024, 0.85));
    EXPECT_FALSE(ThumbnailService::thumbnailFrom(QByteArray(4096, '\0'), 1024, 0.85));
    // Half a PNG followed by junk has a valid header but broken pixel data, so recognising the
    // format is not enough.
    EXPECT_FALSE(ThumbnailService::thumbnailFrom(png.left(png.size() / 2) + QByteArray(64, 'x'), 1024, 0.85));
    // A limit of 0 gives no preview even for a good image, while 1 is accepted. There the height
    // of a 20 x 10 picture would scale to half a pixel, yet a preview must still come out.
    EXPECT_FALSE(ThumbnailService::thumbnailFrom(png, 0, 0.85));
    EXPECT_TRUE(ThumbnailService::thumbnailFrom(png, 1, 0.85));

    QTemporaryDir dir;
    // The remaining cases fail for different reasons: text behind an image extension, a file that
    // does not exist, a folder, and a URL that is not a local file.
    EXPECT_FALSE(ThumbnailService::thumbnailForImageAt(
        writeFile(dir, QStringLiteral("notes.png"), "plain text"), 1024, 0.85));
    EXPECT_FALSE(ThumbnailService::thumbnailForImageAt(
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png"))), 1024, 0.85));
    EXPECT_FALSE(ThumbnailService::thumbnailForImageAt(QUrl::fromLocalFile(dir.path()), 1024, 0.85));
    EXPECT_FALSE(
        ThumbnailService::thumbnailForImageAt(QUrl(QStringLiteral("https://example.com/a.png")), 1024, 0.85));
}

// An image path copied from another program may name a pipe (whose open would
// block), a link to a device that reads without end, or a huge sparse file.
TEST(ThumbnailService, HostileImageFilesGiveNoneWithoutBlocking) {
    QTemporaryDir dir;
    for (const brovik::testing::HostileFile kind : brovik::testing::allHostileFiles()) {
        SCOPED_TRACE(brovik::testing::nameOf(kind));
        // The `.png` ending gets each file past the extension check, so the refusal has to come
        // from what the file is. A blocking open would show up as a test that never finishes.
        const QString path =
            dir.filePath(QString::fromLatin1(brovik::testing::nameOf(kind)) + QStringLiteral(".png"));
        ASSERT_TRUE(brovik::testing::makeHostileFile(kind, path));
        EXPECT_FALSE(ThumbnailService::thumbnailForImageAt(QUrl::fromLocalFile(path), 1024, 0.85));
    }
}
