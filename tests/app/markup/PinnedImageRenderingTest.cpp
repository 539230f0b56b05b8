/*
 * Checks the pixels that leave the document, from reading encoded data through drawing the marks
 * to the finished image and PNG. The first tests render directly and sample single pixels well
 * inside the areas they test. The reader's test feeds it bad data and compares error codes. The
 * last test hands scene snapshots to the background renderer and waits for its signal, so it needs
 * a running event loop.
 */
#include "app/markup/PinnedImageDocument.h"
#include "app/markup/PinnedImageReader.h"
#include "app/markup/PinnedImageRenderer.h"
#include "core/support/Error.h"
#include "tests/support/TestImages.h"

#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testimages;

namespace {

// Fills the whole image with the right colour, then paints the left half over it.
QImage halves(int width, int height, QColor left, QColor right) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(right);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, left);
    return image;
}

// Returns the error so that callers can look at its code. A missing throw is recorded as a failure
// without stopping the test, and an empty error is returned; other exception types pass through.
Error thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no error thrown";
    return {};
}

TEST(PinnedImageRendering, ThePngIsTheCropWithItsMarksCutAtTheEdge) {
    auto doc = PinnedImageDocument::create(halves(300, 200, Qt::white, Qt::white));
    // A thick line crossing the right edge of the crop.
    doc->addAnnotation(
        PinnedImageAnnotation{PinnedImageTool::line, {{100, 40}, {250, 40}}, Qt::blue, 10, 0, {}});
    doc->setZoom(3); // the zoom has no part in rendering
    // The crop's origin (50, 20) is subtracted from image points. The line at y = 40, 10 thick,
    // covers rows 15 to 25 of the result and starts at column 50, so (60, 20) is blue and (60, 30)
    // is white.
    doc->crop(QRectF(50, 20, 100, 50));

    const QByteArray png = doc->renderedPNGData();
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    QImage image = doc->renderedImage();
    EXPECT_EQ(image.size(), QSize(100, 50));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));  // image pixel (55, 25)
    EXPECT_EQ(image.pixelColor(99, 20), QColor(Qt::blue)); // the line reaches the edge
    EXPECT_EQ(image.pixelColor(60, 20), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(60, 30), QColor(Qt::white));
}

TEST(PinnedImageRendering, ARedactionOverATransparentPngIsOpaque) {
    QImage clear(80, 60, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    auto doc = PinnedImageDocument::create(PinnedImageReader::read(encoded(clear)));
    doc->addAnnotation(
        PinnedImageAnnotation{PinnedImageTool::redact, {{10, 10}, {40, 30}}, Qt::red, 4, 0, {}});
    const QImage image = doc->renderedImage();
    // The mark's own red is ignored: a redaction is painted black, with full alpha even where the
    // picture has none.
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 255);
    EXPECT_EQ(image.pixelColor(60, 50).alpha(), 0); // the rest stays transparent
}

TEST(PinnedImageRendering, ARotatedSourceRendersUpright) {
    // Stored 40 × 20, red on the left; shown a quarter turned clockwise, 20 × 40, red on top.
    const QByteArray jpeg = jpegTurnedClockwise(halves(40, 20, Qt::red, Qt::blue));
    auto doc = PinnedImageDocument::create(PinnedImageReader::read(jpeg));
    ASSERT_TRUE(doc);
    const QImage image = doc->renderedImage();
    ASSERT_EQ(image.size(), QSize(20, 40));
    // JPEG is lossy, so colours are compared with a tolerance, at points far from the border
    // between the halves at y = 20.
    EXPECT_TRUE(closeTo(image.pixelColor(10, 5), Qt::red, 24));
    EXPECT_TRUE(closeTo(image.pixelColor(10, 35), Qt::blue, 24));
}

TEST(PinnedImageReader, RefusesWhatIsNotAGoodImage) {
    QByteArray truncated = encoded(halves(200, 200, Qt::red, Qt::green));
    // Keeps a valid beginning, so the data is recognised as an image and fails only while being
    // decoded.
    truncated.truncate(truncated.size() / 2);
    struct Case {
        const char* name;
        QByteArray data;
        qint64 code;
    };
    // At four bytes a pixel, 20000 × 20000 would take 1.6 GB, so the size must be refused with its
    // own code and not reported as damage.
    const Case cases[] = {
        {"empty", QByteArray(), CocoaError::fileReadCorruptFile},
        {"text", QByteArrayLiteral("hello, not an image"), CocoaError::fileReadCorruptFile},
        {"damaged", truncated, CocoaError::fileReadCorruptFile},
        {"past the allocation limit", pngHeaderOnly(20000, 20000), CocoaError::fileReadTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Error error = thrownBy([&] { PinnedImageReader::read(c.data); });
        EXPECT_EQ(error.code, c.code);
        EXPECT_FALSE(error.description.isEmpty());
    }
    EXPECT_EQ(thrownBy([] { PinnedImageReader::readFile("/nonexistent/picture.png"); }).code,
              CocoaError::fileReadNoSuchFile);
}

TEST(PinnedImageRenderer, RendersOffTheInterfaceThreadAndReportsOnlyTheLatest) {
    auto doc = PinnedImageDocument::create(halves(400, 300, Qt::white, Qt::white));
    PinnedImageRenderer renderer;
    QSignalSpy rendered(&renderer, &PinnedImageRenderer::rendered);
    // This request is superseded by the second one below, so its result must not be reported.
    renderer.render(doc->scene(), false);
    doc->crop(QRectF(0, 0, 120, 80));
    // The document goes on changing; the snapshot being rendered does not.
    doc->addAnnotation(PinnedImageAnnotation{PinnedImageTool::redact, {{0, 0}, {10, 10}}, Qt::red, 4, 0, {}});
    renderer.render(doc->scene(), true);
    ASSERT_TRUE(rendered.wait(10000));
    // Gives a late result of the first request time to arrive; without the pause the count of one
    // would prove little.
    QTest::qWait(50);
    ASSERT_EQ(rendered.size(), 1);
    // The signal carries the image first and the PNG bytes second. The size and the black pixel
    // both identify the second scene, since the first was 400 × 300 and had no redaction.
    const QImage image = rendered.at(0).at(0).value<QImage>();
    EXPECT_EQ(image.size(), QSize(120, 80));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
    EXPECT_EQ(PinnedImageScene::decodePNG(rendered.at(0).at(1).toByteArray()).size(), QSize(120, 80));
    EXPECT_FALSE(renderer.isRendering());
}

} // namespace
