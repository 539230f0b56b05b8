// Pictures of pinned windows for review: a text clipping, a picture with a mark
// of every tool, and the Extract Text sheet with its text, saved as pinned-*.png
// in $BROVIK_SHOTS_DIR (scripts/shots); skipped without it.
#include "app/markup/PinnedImageAnnotation.h"
#include "app/markup/PinnedImageDocument.h"
#include "app/pinned/PinnedClippingPanel.h"
#include "app/pinned/PinnedClippingState.h"
#include "app/pinned/PinnedClippingView.h"
#include "app/pinned/PinnedClippingWindowModel.h"
#include "tests/support/TestImages.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Gathers one drawing step in a single call. The number of points depends on the tool: the pen
// takes a whole path, the line, arrow, rectangle, ellipse and redaction take two points, and the
// text takes one. Only the text tool needs the last argument.
PinnedImageAnnotation mark(PinnedImageTool tool, QList<QPointF> points, QColor color, double width,
                           QString text = {}) {
    return PinnedImageAnnotation{tool, std::move(points), color, width, 0, std::move(text)};
}

QByteArray screenshot() {
    QImage image(900, 560, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 900, 560);
    gradient.setColorAt(0, QColor(236, 240, 246));
    gradient.setColorAt(1, QColor(205, 215, 232));
    painter.fillRect(image.rect(), gradient);
    QFont font = painter.font();
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 50));
    painter.drawText(60, 80, QStringLiteral("Quarterly report: revenue up 12%"));
    painter.drawText(60, 130, QStringLiteral("Contact: team@example.org"));
    // The painter has to let go of the image before its pixels are encoded.
    painter.end();
    return testimages::encoded(image);
}

// Members are built in the order they are declared, so state must stay above model, and both above
// panel: each is handed to the constructors below it. Destruction runs the other way, which takes
// the panel down before the state it shows.
struct Shot {
    Shot(const PinnedClippingSource& source, const QString& title)
        : state(source)
        , model(state, {})
        , panel(title, state, model, 13) {}
    PinnedClippingState state;
    PinnedClippingWindowModel model;
    PinnedClippingPanel panel;
};

// A failed ASSERT here returns from this helper alone, so the test carries on with its next
// picture. The macro also requires the void return type.
void save(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("BROVIK_SHOTS_DIR");
    // Runs the event loop for a moment, so that pending layout and paint work is done before the
    // widget is grabbed.
    QTest::qWait(200);
    ASSERT_TRUE(widget.grab().save(QDir(folder).filePath(name)));
}

TEST(PinnedWindowShots, ShotsOfTextPictureAndExtractedText) {
    if (qEnvironmentVariableIsEmpty("BROVIK_SHOTS_DIR"))
        GTEST_SKIP() << "BROVIK_SHOTS_DIR is not set";

    Shot text({.title = QStringLiteral("Meeting notes"),
               .content = ClipContent::text(QStringLiteral(
                   "Agenda\n\n1. Release dates for the spring update\n2. Who reviews the new settings pages\n"
                   "3. Support questions from last week\n\nNext meeting: Thursday 10:00"))},
              QStringLiteral("Meeting notes"));
    text.panel.resize(480, 360);
    text.panel.show();
    save(text.panel, QStringLiteral("pinned-text.png"));

    Shot picture({.type = ClipType::image, .content = ClipContent::image(screenshot())},
                 QStringLiteral("Image clipping"));
    // The state is built with an image clipping, which is why the document pointer can be used
    // directly here; the text shot has no such document to draw on.
    PinnedImageDocument& document = *picture.state.imageDocument();
    document.addAnnotation(
        mark(PinnedImageTool::pen, {{60, 170}, {90, 150}, {120, 185}, {150, 160}}, Qt::red, 4));
    document.addAnnotation(
        mark(PinnedImageTool::highlighter, {{60, 122}, {420, 122}}, QColor(255, 230, 0), 6));
    document.addAnnotation(mark(PinnedImageTool::line, {{200, 220}, {380, 260}}, QColor(0, 160, 80), 4));
    document.addAnnotation(mark(PinnedImageTool::arrow, {{560, 300}, {460, 140}}, QColor(255, 59, 48), 5));
    document.addAnnotation(mark(PinnedImageTool::rectangle, {{50, 45}, {520, 95}}, QColor(0, 122, 255), 4));
    document.addAnnotation(mark(PinnedImageTool::ellipse, {{600, 320}, {780, 440}}, Qt::magenta, 4));
    document.addAnnotation(
        mark(PinnedImageTool::text, {{80, 320}}, QColor(255, 59, 48), 6, QStringLiteral("Check this")));
    // Covers the second line of text from x = 140 onwards: its baseline is at y = 130, inside the
    // band from 105 to 140.
    document.addAnnotation(mark(PinnedImageTool::redact, {{140, 105}, {420, 140}}, Qt::black, 4));
    // Keeps x from 20 to 880 and y from 20 to 520 of the 900 by 560 picture. Every mark above was
    // placed in the uncropped picture's coordinates and lies inside that area, so a mark moved
    // further out would be cut from the shot.
    document.crop(QRectF(20, 20, 860, 500));
    document.chooseTool(PinnedImageTool::rectangle);
    picture.panel.resize(900, 680);
    picture.panel.show();
    save(picture.panel, QStringLiteral("pinned-picture.png"));

    // Stands in for real text recognition: it ignores the image and the cancellation and completes
    // at once with fixed text, so the shot is the same on every machine. It has to be set before
    // startRecognition().
    picture.state.setRecognizer(
        [](const QImage&, std::shared_ptr<TaskCancellation>, TextRecognitionGate::Completion done) {
            done(QStringLiteral("Quarterly report: revenue up 12%\nContact: team@example.org"));
        });
    picture.state.startRecognition();
    QTest::qWait(100);
    ExtractedTextSheet* sheet = picture.panel.view()->extractedTextSheet();
    ASSERT_TRUE(sheet);
    save(*sheet, QStringLiteral("pinned-extracted-text.png"));
}

} // namespace
