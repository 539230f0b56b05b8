/*
 * Checks a markup annotation as geometry and as paint: its bounds, the handles around them, what
 * dragging a handle produces, which points hit it, and the pixels it draws. The parts build on
 * each other, since handles sit around the bounds, drags scale about the bounds' centre, and hits
 * are expected where the mark is drawn. Expected values are mostly worked out by hand; one test
 * instead compares hits with outlines stroked by Qt. Tests share only the small builders and the
 * point comparison, and no state.
 */
#include "app/markup/PinnedImageAnnotation.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace brovik;

namespace {

// Builds a mark in one fixed colour, which the pixel checks at the end compare against, so
// changing it here means changing them too. Rotation is in degrees.
PinnedImageAnnotation mark(PinnedImageTool tool, QList<QPointF> points, double width = 4, double rotation = 0,
                           QString text = {}) {
    return PinnedImageAnnotation{tool,  std::move(points), QColor(255, 59, 48),
                                 width, rotation,          std::move(text)};
}

// Rotated positions pass through sines and cosines, so points are compared by distance with a tiny
// allowance instead of exactly.
bool near(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y()) < 1e-9;
}

TEST(PinnedImageTool, RawValuesTitlesAndSymbols) {
    const QList<PinnedImageTool> tools = PinnedImageTools::all();
    ASSERT_EQ(tools.size(), 10);
    QStringList raw;
    for (const PinnedImageTool tool : tools) {
        raw.append(PinnedImageTools::rawValue(tool));
        EXPECT_EQ(PinnedImageTools::fromRawValue(PinnedImageTools::rawValue(tool)), tool);
        EXPECT_FALSE(PinnedImageTools::title(tool).isEmpty());
        EXPECT_FALSE(PinnedImageTools::help(tool).isEmpty());
    }
    // Tools are stored under these strings. Renaming one would make a previously stored choice
    // read back as no tool.
    EXPECT_EQ(raw, (QStringList{"select", "crop", "pen", "highlighter", "line", "arrow", "rectangle",
                                "ellipse", "text", "redact"}));
    // A stored default that names no tool means no tool.
    for (const char* stored : {"", "Pen", "marker", "pen "})
        EXPECT_FALSE(PinnedImageTools::fromRawValue(QString::fromLatin1(stored))) << stored;
    EXPECT_EQ(PinnedImageTools::symbolName(PinnedImageTool::ellipse), "circle");
    EXPECT_EQ(PinnedImageTools::help(PinnedImageTool::crop),
              "Crop: drag around the area to keep, then release to crop. Undo with Ctrl+Z.");
    // 4 is the highest raw handle value; the neighbours outside the range, 5 and -1, must give no
    // handle instead of an invalid enum value.
    EXPECT_EQ(annotationHandleFromRaw(4), AnnotationHandle::rotation);
    EXPECT_FALSE(annotationHandleFromRaw(5));
    EXPECT_FALSE(annotationHandleFromRaw(-1));
}

TEST(PinnedImageAnnotation, Bounds) {
    struct Case {
        const char* name;
        PinnedImageAnnotation annotation;
        QRectF bounds;
    };
    // Text has a single point, so its size comes from the font: each character is 0.65 of the font
    // size wide. Two characters at size 12 give 2 × 7.8 = 15.6, and two graphemes at size 24 give
    // 31.2. Empty text counts as one character, which leaves a box that can still be grabbed.
    const Case cases[] = {
        {"no points", mark(PinnedImageTool::pen, {}), QRectF()},
        {"one point", mark(PinnedImageTool::pen, {{5, 7}}), QRectF(5, 7, 0, 0)},
        {"box of all points", mark(PinnedImageTool::pen, {{10, 40}, {30, 5}, {-2, 20}}),
         QRectF(-2, 5, 32, 35)},
        {"corners in any order", mark(PinnedImageTool::rectangle, {{50, 60}, {10, 20}}),
         QRectF(10, 20, 40, 40)},
        // Font size max(12, 6 × 4) = 24: one character wide at least, 1.3 lines high.
        {"empty text", mark(PinnedImageTool::text, {{1, 2}}, 4, 0, ""), QRectF(1, 2, 15.6, 31.2)},
        {"small width keeps 12", mark(PinnedImageTool::text, {{0, 0}}, 1, 0, "ab"), QRectF(0, 0, 15.6, 15.6)},
        // A combining accent and a family emoji are one character each.
        {"graphemes",
         mark(PinnedImageTool::text, {{0, 0}}, 4, 0, QStringLiteral("e\u0301\U0001F468\u200D\U0001F469")),
         QRectF(0, 0, 31.2, 31.2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF bounds = c.annotation.bounds();
        EXPECT_NEAR(bounds.x(), c.bounds.x(), 1e-9);
        EXPECT_NEAR(bounds.y(), c.bounds.y(), 1e-9);
        EXPECT_NEAR(bounds.width(), c.bounds.width(), 1e-9);
        EXPECT_NEAR(bounds.height(), c.bounds.height(), 1e-9);
    }
}

TEST(PinnedImageAnnotation, HandlesFollowTheRotationAndTheRotationKnobWins) {
    // Bounds 0..100 × 0..50, width 4, scale 1: grown by 6 + 2 = 8.
    PinnedImageAnnotation box = mark(PinnedImageTool::rectangle, {{0, 0}, {100, 50}});
    // The corners move out by 6 view points plus half the stroke width, and the knob sits 26 view
    // points above the grown top edge: -8 - 26 = -34. Only the view-point parts are divided by the
    // scale; the stroke half is in image units and stays.
    EXPECT_TRUE(near(box.handlePosition(AnnotationHandle::topLeft, 1), {-8, -8}));
    EXPECT_TRUE(near(box.handlePosition(AnnotationHandle::bottomRight, 1), {108, 58}));
    EXPECT_TRUE(near(box.handlePosition(AnnotationHandle::rotation, 1), {50, -34}));
    // At scale 2 the view-point parts halve: grown by 3 + 2, knob 13 above.
    EXPECT_TRUE(near(box.handlePosition(AnnotationHandle::rotation, 2), {50, -18}));
    // A handle is caught within 12 view points of its centre.
    EXPECT_EQ(box.handleAt({50 + 12, -34}, 1), AnnotationHandle::rotation); // boundary included
    EXPECT_FALSE(box.handleAt({50 + 12.01, -34}, 1));

    // Turned 90° clockwise about the centre (50, 25): the top-left corner lands at the top right.
    box.rotation = 90;
    // Relative to the centre the unturned corner is (-58, -33). With y pointing down, a clockwise
    // quarter turn maps (x, y) to (-y, x), giving (33, -58), which is (83, -33) in the image.
    EXPECT_TRUE(near(box.handlePosition(AnnotationHandle::topLeft, 1), {83, -33}));
    EXPECT_EQ(box.handleAt(box.handlePosition(AnnotationHandle::topLeft, 1), 1), AnnotationHandle::topLeft);

    // A dot: its corner handles overlap; bottom-left wins, then bottom-right,
    // then top-right over top-left.
    const PinnedImageAnnotation dot = mark(PinnedImageTool::pen, {{10, 10}}, 1);
    // The dot's corners lie 6.5 out on both axes, so from its centre all four are about 9.2 away
    // and within reach; the order of preference alone decides.
    EXPECT_EQ(dot.handleAt({10, 10}, 1), AnnotationHandle::bottomLeft);
    // Here the two right corners are 6.5 away and the left ones about 14.5, so bottom-right is
    // chosen over top-right. The next point does the same for the two top corners.
    EXPECT_EQ(dot.handleAt({16.5, 10}, 1), AnnotationHandle::bottomRight);
    EXPECT_EQ(dot.handleAt({10, 3.5}, 1), AnnotationHandle::topRight);
    // The knob is at (10, -22.5), 10.5 away, while the nearest corners are almost 17 away.
    EXPECT_EQ(dot.handleAt({10, -12}, 1), AnnotationHandle::rotation);
}

TEST(PinnedImageAnnotation, DraggingHandles) {
    const PinnedImageAnnotation line = mark(PinnedImageTool::line, {{0, 0}, {100, 0}}, 3);
    const QPointF centre(50, 0);
    struct Case {
        const char* name;
        QPointF start, current;
        double factor;
    };
    // The factor is the pointer's current distance from the centre divided by its starting
    // distance, held between 0.05 and 20. From 50 away to 100 away gives 2. The starting distance
    // is at least 0.001, so a press on the centre cannot divide by zero: 0.01 / 0.001 = 10, and 1
    // / 0.001 is capped at 20.
    const Case cases[] = {
        {"twice as far", {100, 0}, {150, 0}, 2},
        {"any corner scales about the centre", {0, 0}, {25, 0}, 0.5},
        {"onto the centre stops at 0.05", {100, 0}, centre, 0.05},
        {"far away stops at 20", {100, 0}, {1e6, 0}, 20},
        {"a start on the centre divides by 0.001", centre, {50.01, 0}, 10},
        {"the same almost anywhere", centre, {51, 0}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PinnedImageAnnotation dragged =
            line.draggingHandle(AnnotationHandle::bottomRight, c.start, c.current);
        // The line's ends start 50 either side of the centre, so each should end at 50 times the
        // factor from it, with the centre unmoved.
        EXPECT_NEAR(dragged.points[0].x(), 50 - 50 * c.factor, 1e-6);
        EXPECT_NEAR(dragged.points[1].x(), 50 + 50 * c.factor, 1e-6);
        EXPECT_EQ(dragged.width, 3); // only text grows its width
    }
    const PinnedImageAnnotation label = mark(PinnedImageTool::text, {{0, 0}}, 4, 0, "a");
    const QPointF labelCentre = label.bounds().center();
    // A label has one point and nothing to spread apart, so scaling goes into its width, which
    // sets the font size. The pointer goes from 10 to 30 away, a factor of 3, and 4 × 3 = 12.
    EXPECT_DOUBLE_EQ(label
                         .draggingHandle(AnnotationHandle::topLeft, labelCentre + QPointF(10, 0),
                                         labelCentre + QPointF(30, 0))
                         .width,
                     12);

    // Turns accumulate beyond a full circle; points stay.
    PinnedImageAnnotation turned = line;
    // Each pass turns the pointer from right of the centre to below it, 90° clockwise with y down,
    // starting from the result of the pass before. Five passes give 450, not 90.
    for (int quarter = 0; quarter < 5; ++quarter)
        turned = turned.draggingHandle(AnnotationHandle::rotation, centre + QPointF(10, 0),
                                       centre + QPointF(0, 10));
    EXPECT_NEAR(turned.rotation, 450, 1e-9);
    EXPECT_EQ(turned.points, line.points);
}

TEST(PinnedImageAnnotation, HitTesting) {
    struct Case {
        const char* name;
        PinnedImageAnnotation annotation;
        QPointF point;
        double tolerance;
        bool fillsShapes;
        bool hits;
    };
    // The reach around a stroke is the larger of half its width and the tolerance, not their sum.
    // This line has half-width 0.5 and is tested with tolerance 2, so 1.9 away hits and 2.1
    // misses; a sum of 2.5 would have accepted both. The round cap extends the ends by the same
    // reach.
    const PinnedImageAnnotation thinLine = mark(PinnedImageTool::line, {{10, 10}, {110, 10}}, 1);
    const PinnedImageAnnotation box = mark(PinnedImageTool::rectangle, {{0, 0}, {100, 100}}, 4);
    const PinnedImageAnnotation oval = mark(PinnedImageTool::ellipse, {{0, 0}, {100, 50}}, 4);
    // Outlined shapes hit near their edge unless fillsShapes is set, while text and redactions hit
    // anywhere inside. Filled areas grow by the tolerance and include their left edge but exclude
    // the right and bottom ones, so a redaction 20 wide with tolerance 4 takes 23.5 and refuses
    // 24. The arrow row aims at the middle of a barb 12 long. The turned line runs vertically
    // through x = 50, so (50, 5) is on it and (10, 50) no longer is.
    const Case cases[] = {
        {"inside a thin line's stroke", thinLine, {60, 11.9}, 2, false, true},
        {"just beside it", thinLine, {60, 12.1}, 2, false, false},
        {"past the end, within the round cap", thinLine, {111.5, 10}, 2, false, true},
        {"past the cap", thinLine, {112.5, 10}, 2, false, false},
        {"no points", mark(PinnedImageTool::pen, {}), {0, 0}, 10, true, false},
        {"a pen dot", mark(PinnedImageTool::pen, {{5, 5}}, 6), {5, 7.9}, 0, false, true},
        {"a highlighter is five times as wide",
         mark(PinnedImageTool::highlighter, {{0, 0}, {100, 0}}, 4),
         {50, 9.9},
         0,
         false,
         true},
        {"rectangle outline", box, {1.5, 50}, 1, false, true},
        {"rectangle inside, outline only", box, {50, 50}, 1, false, false},
        {"rectangle inside, filled", box, {50, 50}, 1, true, true},
        {"ellipse outline", oval, {50, 1}, 1, false, true},
        {"ellipse corner is outside", oval, {3, 3}, 1, false, false},
        {"ellipse inside, filled", oval, {50, 25}, 1, true, true},
        {"text anywhere inside",
         mark(PinnedImageTool::text, {{0, 0}}, 4, 0, "abc"),
         {40, 20},
         0,
         false,
         true},
        {"redact anywhere inside",
         mark(PinnedImageTool::redact, {{0, 0}, {20, 20}}),
         {10, 10},
         0,
         false,
         true},
        {"redact grown by the tolerance",
         mark(PinnedImageTool::redact, {{0, 0}, {20, 20}}),
         {23.5, 10},
         4,
         false,
         true},
        {"a filled mark's left edge is inside",
         mark(PinnedImageTool::redact, {{0, 0}, {20, 20}}),
         {0, 10},
         0,
         false,
         true},
        {"its right edge is not",
         mark(PinnedImageTool::redact, {{0, 0}, {20, 20}}),
         {20, 10},
         0,
         false,
         false},
        {"nor its bottom edge", mark(PinnedImageTool::redact, {{0, 0}, {20, 20}}), {10, 20}, 0, false, false},
        {"nor the far edge of the tolerance",
         mark(PinnedImageTool::redact, {{0, 0}, {20, 20}}),
         {24, 10},
         4,
         false,
         false},
        {"an arrow barb",
         mark(PinnedImageTool::arrow, {{0, 0}, {100, 0}}, 2),
         {100 - 6 * std::cos(M_PI / 6), -6 * std::sin(M_PI / 6)},
         0.5,
         false,
         true},
        {"a turned line hits where it is drawn",
         mark(PinnedImageTool::line, {{0, 50}, {100, 50}}, 2, 90),
         {50, 5},
         1,
         false,
         true},
        {"and not where it was",
         mark(PinnedImageTool::line, {{0, 50}, {100, 50}}, 2, 90),
         {10, 50},
         1,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.annotation.contains(c.point, c.tolerance, c.fillsShapes), c.hits);
    }
}

// The hit test measures distances instead of outlining every path; it must agree
// with the outline of the path stroked with round caps and joins everywhere but
// within a hair of the edge.
TEST(PinnedImageAnnotation, HitTestAgreesWithTheStrokedOutline) {
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(0, 100);
    for (int round = 0; round < 20; ++round) {
        // Rounds cycle through the three tools while the widths cycle through 1 to 7. As 3 and 7
        // share no factor, the tools meet different widths.
        const PinnedImageTool tool = round % 3 == 0   ? PinnedImageTool::rectangle
                                     : round % 3 == 1 ? PinnedImageTool::arrow
                                                      : PinnedImageTool::pen;
        QList<QPointF> points;
        for (int i = 0; i < (tool == PinnedImageTool::pen ? 6 : 2); ++i)
            points.append({coordinate(random), coordinate(random)});
        const PinnedImageAnnotation annotation = mark(tool, points, 1 + round % 7);
        QPainterPath path;
        if (tool == PinnedImageTool::rectangle) {
            // The random corners may come in any order; bounds() gives the upright box they span.
            path.addRect(annotation.bounds());
        } else {
            path.moveTo(points.first());
            for (const QPointF& p : points)
                path.lineTo(p);
        }
        if (tool == PinnedImageTool::arrow) {
            const QPointF first = points.first(), last = points.last();
            const double theta = std::atan2(last.y() - first.y(), last.x() - first.x());
            // Barbs are four widths long but at least 12, and never more than 0.45 of the shaft.
            // Width 5 gives 20 on a long arrow, yet one of length 20 gets 9. The expected path
            // repeats this rule, so a change to the arrow head has to be made here as well.
            const double length = std::min(0.45 * std::hypot(last.x() - first.x(), last.y() - first.y()),
                                           std::max(12.0, 4 * annotation.width));
            for (const double phi : {theta - M_PI / 6, theta + M_PI / 6}) {
                path.moveTo(last - length * QPointF(std::cos(phi), std::sin(phi)));
                path.lineTo(last);
            }
        }
        QPainterPathStroker stroker;
        stroker.setWidth(annotation.width);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        QPainterPath outline = stroker.createStroke(path);
        // A stroked outline can overlap itself at joins and crossings. The default odd-even rule
        // would turn those overlaps into holes, so winding fill is needed here and in the helper
        // below.
        outline.setFillRule(Qt::WindingFill);
        auto outlineAt = [&](double width) {
            QPainterPath stroke =
                QPainterPathStroker(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin))
                    .createStroke(path);
            stroke.setFillRule(Qt::WindingFill);
            return stroke;
        };
        // Widening and narrowing by 0.2 moves the edge by 0.1 on either side. A disagreement
        // counts as a failure when the point is inside the narrower outline or outside the wider
        // one.
        const QPainterPath inner = outlineAt(annotation.width - 0.2);
        const QPainterPath outer = outlineAt(annotation.width + 0.2);
        // The grid reaches 10 beyond the coordinate range, more than the largest half-width of
        // 3.5, so points clearly outside are sampled too.
        for (double x = -10; x <= 110; x += 1.7) {
            for (double y = -10; y <= 110; y += 1.7) {
                const QPointF p(x, y);
                const bool hits = annotation.contains(p, 0, false);
                // Points in the thin band at the outline's edge may go either way.
                if (hits != outline.contains(p) && (inner.contains(p) || !outer.contains(p)))
                    ADD_FAILURE() << "round " << round << " at " << x << "," << y << ": " << hits;
            }
        }
    }
}

// The format has an alpha channel, which the redaction case needs to start from full transparency.
QImage canvas(QColor fill = Qt::white) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

TEST(PinnedImageAnnotation, DrawingDotsNothingAndOpaqueRedaction) {
    {
        // No points: nothing at all.
        QImage image = canvas();
        QPainter painter(&image);
        mark(PinnedImageTool::pen, {}).draw(painter);
        // Select is a tool but not a drawable mark: even with two points it must leave the canvas
        // untouched.
        mark(PinnedImageTool::select, {{10, 10}, {50, 50}}).draw(painter);
        // Painting is ended before the image is read, here and in the blocks below, so the pixels
        // are final.
        painter.end();
        EXPECT_EQ(image, canvas());
    }
    {
        // One point of a pen is a round dot of the stroke width.
        QImage image = canvas();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        mark(PinnedImageTool::pen, {{30, 30}}, 10).draw(painter);
        painter.end();
        EXPECT_EQ(image.pixelColor(30, 30), QColor(255, 59, 48));
        // Width 10 means a radius of 5: three pixels up is still solid colour, seven down is bare
        // canvas.
        EXPECT_EQ(image.pixelColor(30, 27), QColor(255, 59, 48));
        EXPECT_EQ(image.pixelColor(30, 37), QColor(Qt::white));
    }
    {
        // A highlighter lets the image show through.
        QImage image = canvas();
        QPainter painter(&image);
        mark(PinnedImageTool::highlighter, {{0, 30}, {60, 30}}, 2).draw(painter);
        painter.end();
        const QColor tinted = image.pixelColor(30, 30);
        EXPECT_EQ(tinted.red(), 255);
        // The mark covers at 30%: green falls from 255 towards 59 by 0.3 × 196, to about 196. Red
        // is 255 in both colours and cannot change. The allowance of 2 absorbs rounding to 8 bits.
        EXPECT_NEAR(tinted.green(), 255 - 0.3 * (255 - 59), 2);
    }
    {
        // A redaction over transparency is opaque black, also turned.
        QImage image = canvas(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        mark(PinnedImageTool::redact, {{10, 10}, {50, 50}}, 4, 45).draw(painter);
        painter.end();
        // The mark carries the usual red, yet black is expected: a redaction ignores its colour.
        EXPECT_EQ(image.pixelColor(30, 30), QColor(Qt::black));
        // Turned by 45°, the 40-wide square reaches 20 × √2, about 28.3, from its centre, so its
        // top corner is near y = 1.7 and covers (30, 3), while (12, 12), inside the unturned
        // square, is left bare.
        EXPECT_EQ(image.pixelColor(30, 3), QColor(Qt::black)); // a corner turned up
        EXPECT_EQ(image.pixelColor(12, 12).alpha(), 0);        // and one turned away
    }
}

} // namespace
