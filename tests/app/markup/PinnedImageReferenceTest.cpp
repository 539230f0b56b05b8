// Draws a fixed document with a mark of every tool and compares it with a stored
// picture, so that any change in how marks are drawn shows. Labels use DejaVu
// Sans Bold (installed by scripts/setup), loaded by path so the glyphs do not
// depend on the desktop's font settings.
//
// After an intended change of the drawing, write a new reference with
//   BROVIK_UPDATE_MARKUP_REFERENCE=1 test_app_markup --gtest_filter='PinnedImageReference.*'
// and look at it before committing.
#include "app/markup/PinnedImageDocument.h"
#include "tests/support/SourceTree.h"
#include "tests/support/TestImages.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testimages;

namespace {

const QString referencePath =
    brovik::fixtures::sourceTreePath(QStringLiteral("tests/app/markup/data/markup-reference.png"));
const QString fontPath = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");

// A picture with colour, soft edges and a transparent corner.
QImage picture() {
    QImage image(320, 220, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 220);
    gradient.setColorAt(0, QColor(40, 110, 180));
    gradient.setColorAt(1, QColor(240, 210, 120));
    painter.fillRect(0, 0, 320, 160, gradient);
    painter.fillRect(0, 160, 200, 60, QColor(250, 250, 245));
    return image;
}

PinnedImageAnnotation mark(PinnedImageTool tool, QList<QPointF> points, QColor color, double width,
                           double rotation = 0, QString text = {}) {
    return PinnedImageAnnotation{tool, std::move(points), color, width, rotation, std::move(text)};
}

QImage renderReference() {
    auto doc = PinnedImageDocument::create(picture());
    doc->addAnnotation(
        mark(PinnedImageTool::pen, {{20, 30}, {35, 15}, {50, 40}, {65, 18}, {80, 35}}, Qt::red, 3));
    doc->addAnnotation(mark(PinnedImageTool::pen, {{100, 25}}, Qt::red, 8)); // a dot
    doc->addAnnotation(mark(PinnedImageTool::highlighter, {{20, 60}, {140, 64}}, QColor(255, 230, 0), 4));
    doc->addAnnotation(mark(PinnedImageTool::line, {{160, 20}, {300, 50}}, QColor(0, 160, 80), 2));
    doc->addAnnotation(mark(PinnedImageTool::arrow, {{170, 120}, {290, 80}}, Qt::white, 4));
    doc->addAnnotation(mark(PinnedImageTool::rectangle, {{30, 90}, {110, 140}}, Qt::blue, 3, 15));
    doc->addAnnotation(mark(PinnedImageTool::ellipse, {{120, 90}, {170, 150}}, Qt::magenta, 2));
    doc->addAnnotation(mark(PinnedImageTool::text, {{10, 165}}, Qt::black, 4, 0, QStringLiteral("Ab 12")));
    doc->addAnnotation(
        mark(PinnedImageTool::text, {{120, 175}}, QColor(200, 0, 0), 2, -10, QStringLiteral("é✓")));
    // Over the opaque picture and over its transparent corner.
    doc->addAnnotation(mark(PinnedImageTool::redact, {{180, 150}, {260, 200}}, Qt::red, 4));
    doc->addAnnotation(mark(PinnedImageTool::select, {{0, 0}, {320, 220}}, Qt::red, 4)); // refused
    doc->crop(QRectF(5, 5, 310, 210));

    QImage image(doc->cropRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The canvas's crop draft: the area outside dimmed, a white outline.
    doc->drawContent(painter, mark(PinnedImageTool::crop, {{290, 200}, {200, 10}}, Qt::white, 1));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(PinnedImageReference, EveryToolDrawsAsBefore) {
    const int font = QFontDatabase::addApplicationFont(fontPath);
    ASSERT_NE(font, -1) << "the test font is missing: " << fontPath.toStdString();
    const QFont previous = QApplication::font();
    QFont labels(QFontDatabase::applicationFontFamilies(font).value(0));
    labels.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(labels);
    const QImage image = renderReference();
    QApplication::setFont(previous);
    QFontDatabase::removeApplicationFont(font);

    if (qEnvironmentVariableIsSet("BROVIK_UPDATE_MARKUP_REFERENCE")) {
        ASSERT_TRUE(image.save(referencePath, "PNG"));
        GTEST_SKIP() << "wrote " << referencePath.toStdString();
    }
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(reference.isNull()) << "no reference picture at " << referencePath.toStdString();
    ASSERT_EQ(image.size(), reference.size());
    // Anti-aliasing may differ by a few levels between builds; a changed mark
    // differs by far more.
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!closeTo(image.pixelColor(x, y), reference.pixelColor(x, y), 12) && ++differing <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " differs from the reference";
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
