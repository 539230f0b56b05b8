#include "app/markup/MarkupGestureController.h"
#include "app/markup/PinnedImageDocument.h"

#include <gtest/gtest.h>

#include <functional>

using namespace brovik;
using Gesture = MarkupGestureController::Gesture;

namespace {

std::unique_ptr<PinnedImageDocument> document(int width = 400, int height = 300) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return PinnedImageDocument::create(image);
}

const QSizeF roomy(1000, 1000);

struct Stroke {
    QList<QPointF> points; // press at the first, drag through the rest, release
};

void perform(MarkupGestureController& gestures, const Stroke& stroke, double scale = 1,
             QSizeF viewport = roomy) {
    gestures.press(stroke.points.first(), scale, viewport, false);
    for (qsizetype i = 1; i < stroke.points.size(); ++i)
        gestures.drag(stroke.points[i]);
    gestures.release();
}

TEST(MarkupGestureController, DrawingWithEachTool) {
    struct Case {
        const char* name;
        PinnedImageTool tool;
        Stroke stroke;
        double scale;
        QList<QPointF> added; // empty: nothing added
        QRectF crop = QRectF(0, 0, 400, 300);
    };
    const Case cases[] = {
        {"a pen click is a dot", PinnedImageTool::pen, {{{50, 50}}}, 1, {{50, 50}}},
        {"a pen drag keeps every point",
         PinnedImageTool::pen,
         {{{50, 50}, {60, 55}, {70, 52}}},
         1,
         {{50, 50}, {60, 55}, {70, 52}}},
        {"a highlighter click too", PinnedImageTool::highlighter, {{{5, 5}}}, 1, {{5, 5}}},
        {"a line click is nothing", PinnedImageTool::line, {{{50, 50}}}, 1, {}},
        {"a line keeps its ends",
         PinnedImageTool::line,
         {{{50, 50}, {80, 90}, {120, 60}}},
         1,
         {{50, 50}, {120, 60}}},
        {"a rectangle ending outside is clamped",
         PinnedImageTool::rectangle,
         {{{300, 200}, {900, -40}}},
         1,
         {{300, 200}, {400, 0}}},
        {"a press outside the crop draws nothing", PinnedImageTool::ellipse, {{{-5, 50}, {100, 100}}}, 1, {}},
        {"the right edge is outside", PinnedImageTool::redact, {{{400, 50}, {100, 100}}}, 1, {}},
        {"a 4-point crop drag is ignored", PinnedImageTool::crop, {{{10, 10}, {14, 60}}}, 1, {}},
        {"at scale 2 that is 2 pixels", PinnedImageTool::crop, {{{10, 10}, {60, 12}}}, 2, {}},
        {"a 5-point crop drag crops",
         PinnedImageTool::crop,
         {{{10, 10}, {15, 15}}},
         1,
         {},
         QRectF(10, 10, 5, 5)},
        {"a crop drag past the edge stops there",
         PinnedImageTool::crop,
         {{{100, 100}, {1000, 1000}}},
         0.5,
         {},
         QRectF(100, 100, 300, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = document();
        doc->chooseTool(c.tool);
        MarkupGestureController gestures(*doc);
        perform(gestures, c.stroke, c.scale);
        EXPECT_EQ(gestures.gesture(), Gesture::idle);
        EXPECT_FALSE(gestures.draft());
        ASSERT_EQ(doc->annotations().size(), c.added.isEmpty() ? 0 : 1);
        if (!c.added.isEmpty()) {
            EXPECT_EQ(doc->annotations()[0].tool, c.tool);
            EXPECT_EQ(doc->annotations()[0].points, c.added);
            EXPECT_EQ(doc->annotations()[0].color, doc->color());
            EXPECT_EQ(doc->selectedIndex(), 0); // a new mark is selected
        }
        EXPECT_EQ(doc->cropRect(), c.crop);
    }
}

TEST(MarkupGestureController, TheDraftFollowsThePointer) {
    const auto doc = document();
    doc->chooseTool(PinnedImageTool::crop);
    MarkupGestureController gestures(*doc);
    EXPECT_EQ(gestures.press({10, 10}, 2, roomy, false), Gesture::drawing);
    gestures.drag({50, 40});
    ASSERT_TRUE(gestures.draft());
    // A crop draft is a white outline two view points wide at any zoom.
    EXPECT_EQ(gestures.draft()->color, QColor(Qt::white));
    EXPECT_EQ(gestures.draft()->width, 1);
    EXPECT_EQ(gestures.draft()->points, (QList<QPointF>{{10, 10}, {50, 40}}));
    EXPECT_TRUE(doc->annotations().isEmpty());
}

TEST(MarkupGestureController, SelectingMovingAndHandles) {
    const auto doc = document();
    doc->addAnnotation(
        PinnedImageAnnotation{PinnedImageTool::rectangle, {{100, 100}, {200, 200}}, Qt::red, 4, 0, {}});
    doc->clearSelection();
    MarkupGestureController gestures(*doc);

    // With the pen, the inside of a rectangle is not the rectangle: a new stroke starts.
    doc->chooseTool(PinnedImageTool::pen);
    EXPECT_EQ(gestures.press({150, 150}, 1, roomy, false), Gesture::drawing);
    gestures.escape();
    // Near its outline it is: pressing selects it and drags it, one undo step.
    EXPECT_EQ(gestures.press({105, 150}, 1, roomy, false), Gesture::moving);
    gestures.drag({115, 160});
    gestures.drag({125, 170});
    gestures.release();
    EXPECT_EQ(doc->annotations()[0].points.first(), QPointF(120, 120));
    EXPECT_EQ(doc->undoEdits().size(), 2);

    // The select tool takes the whole inside.
    doc->chooseTool(PinnedImageTool::select);
    EXPECT_EQ(gestures.press({170, 170}, 1, roomy, false), Gesture::moving);
    gestures.release();
    // A handle drag, here the bottom-right corner, scales about the centre.
    const PinnedImageAnnotation before = *doc->selectedAnnotation();
    const QPointF corner = before.handlePosition(AnnotationHandle::bottomRight, 1);
    EXPECT_EQ(gestures.press(corner, 1, roomy, false), Gesture::draggingHandle);
    const QPointF centre = before.bounds().center();
    gestures.drag(centre + (corner - centre) * 2);
    gestures.release();
    EXPECT_EQ(doc->annotations()[0].bounds().size(), QSizeF(200, 200));
    EXPECT_EQ(doc->undoEdits().size(), 3);

    // A handle outside the crop still drags.
    doc->crop(QRectF(0, 0, 150, 150));
    doc->addAnnotation(
        PinnedImageAnnotation{PinnedImageTool::line, {{10, 148}, {140, 148}}, Qt::red, 2, 0, {}});
    const QPointF outside = doc->selectedAnnotation()->handlePosition(AnnotationHandle::bottomLeft, 1);
    ASSERT_FALSE(gestures.insideCrop(outside));
    EXPECT_EQ(gestures.press(outside, 1, roomy, false), Gesture::draggingHandle);
    gestures.release();

    // A click on nothing deselects.
    doc->chooseTool(PinnedImageTool::select);
    EXPECT_EQ(gestures.press({5, 5}, 1, roomy, false), Gesture::idle);
    EXPECT_FALSE(doc->selectedIndex());
}

// A release the canvas never got (the pointer was grabbed away mid-drag) must
// not leave the old gesture running into the next press.
TEST(MarkupGestureController, APressAfterALostReleaseStartsAfresh) {
    struct Case {
        const char* name;
        PinnedImageTool tool;
        // Where the lost gesture was pressed, with the first mark selected.
        std::function<QPointF(const PinnedImageAnnotation& selected)> press;
    };
    const Case cases[] = {
        {"a handle drag", PinnedImageTool::select,
         [](const PinnedImageAnnotation& selected) {
             return selected.handlePosition(AnnotationHandle::bottomRight, 1);
         }},
        {"a move", PinnedImageTool::select, [](const PinnedImageAnnotation&) { return QPointF(150, 102); }},
        {"a draft", PinnedImageTool::line, [](const PinnedImageAnnotation&) { return QPointF(350, 250); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = document();
        doc->addAnnotation({PinnedImageTool::rectangle, {{100, 100}, {200, 200}}, Qt::red, 4, 0, {}});
        doc->addAnnotation({PinnedImageTool::rectangle, {{20, 20}, {60, 60}}, Qt::blue, 4, 0, {}});
        doc->chooseTool(c.tool);
        doc->selectAnnotationAt(true, {150, 150}, 1);
        ASSERT_EQ(doc->selectedIndex(), 0);
        MarkupGestureController gestures(*doc);
        const QPointF press = c.press(*doc->selectedAnnotation());
        EXPECT_NE(gestures.press(press, 1, roomy, false), Gesture::idle);
        gestures.drag(press + QPointF(30, 30));
        const int edits = int(doc->undoEdits().size());

        // The next press selects the second mark and drags it.
        if (doc->tool() != PinnedImageTool::select)
            doc->chooseTool(PinnedImageTool::select);
        EXPECT_EQ(gestures.press({40, 40}, 1, roomy, false), Gesture::moving);
        gestures.drag({45, 45});
        gestures.release();
        ASSERT_EQ(doc->annotations().size(), 2);
        // Moved, not replaced by a copy of the first.
        EXPECT_EQ(doc->annotations()[1].color, QColor(Qt::blue));
        EXPECT_EQ(doc->annotations()[1].bounds(), QRectF(25, 25, 40, 40));
        EXPECT_FALSE(gestures.draft());
        // The lost gesture's change, if any, is one step of its own.
        EXPECT_LE(doc->undoEdits().size(), edits + 2);
    }
}

TEST(MarkupGestureController, TextAndPanning) {
    const auto doc = document(400, 300);
    MarkupGestureController gestures(*doc);
    doc->chooseTool(PinnedImageTool::text);
    doc->setTextDraft("left over");
    EXPECT_EQ(gestures.press({40, 30}, 1, roomy, false), Gesture::idle);
    EXPECT_EQ(doc->pendingTextPoint(), QPointF(40, 30));
    EXPECT_TRUE(doc->textDraft().isEmpty());

    // No tool: a drag pans only when the image is larger than the viewport.
    doc->chooseTool(PinnedImageTool::text);
    EXPECT_EQ(gestures.press({40, 30}, 1, QSizeF(500, 500), false), Gesture::idle);
    EXPECT_EQ(gestures.press({40, 30}, 1, QSizeF(200, 200), false), Gesture::panning);
    gestures.escape(); // a pan outlives Escape
    EXPECT_EQ(gestures.gesture(), Gesture::panning);
    gestures.release();
    EXPECT_EQ(gestures.gesture(), Gesture::idle);

    // In display mode a press only pans, whatever the tool.
    doc->chooseTool(PinnedImageTool::pen);
    EXPECT_EQ(gestures.press({40, 30}, 1, QSizeF(200, 200), true), Gesture::idle); // a tool stops panning
    doc->chooseTool(PinnedImageTool::pen);
    EXPECT_EQ(gestures.press({40, 30}, 1, QSizeF(200, 200), true), Gesture::panning);
    gestures.release();
    EXPECT_TRUE(doc->annotations().isEmpty());
}

TEST(MarkupGestureController, EscapeDropsTheDraftThenTheToolThenPassesOn) {
    const auto doc = document();
    doc->addAnnotation(
        PinnedImageAnnotation{PinnedImageTool::line, {{300, 10}, {300, 100}}, Qt::red, 2, 0, {}});
    doc->chooseTool(PinnedImageTool::pen);
    MarkupGestureController gestures(*doc);
    gestures.press({50, 50}, 1, roomy, false);
    gestures.drag({60, 60});

    using Result = MarkupGestureController::EscapeResult;
    const QList<Result> expected{Result::droppedDraft, Result::clearedTool, Result::passedOn};
    for (const Result result : expected) {
        EXPECT_EQ(gestures.escape(), result);
    }
    gestures.release(); // the release after Escape adds nothing
    EXPECT_EQ(doc->annotations().size(), 1);
    EXPECT_FALSE(doc->tool());

    // Escape during a move ends it as one step and deselects.
    gestures.press({300, 50}, 1, roomy, false);
    gestures.drag({310, 50});
    EXPECT_EQ(gestures.escape(), Result::passedOn);
    EXPECT_FALSE(doc->selectedIndex());
    EXPECT_FALSE(doc->isEditingSelection());
    EXPECT_EQ(doc->undoEdits().size(), 2);
}

} // namespace
