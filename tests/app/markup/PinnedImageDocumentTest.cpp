/*
 * Exercises the document model directly, without a widget: marks, selection, undo and redo,
 * cropping, text, tools and zoom. Edits go onto an undo list, and undoing moves them to a redo
 * list that a new edit empties. Changes made between beginSelectionEdit and finishSelectionEdit
 * count as one edit, and many checks here are therefore counts of undo entries. Adding a mark also
 * selects it, which is why several tests start editing without selecting first.
 */
#include "app/markup/PinnedImageDocument.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace brovik;

namespace {

// A white image is enough, since these tests look at the model's state and not at pixels.
std::unique_ptr<PinnedImageDocument> document(int width = 400, int height = 300) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return PinnedImageDocument::create(image);
}

// A vertical line from y = 10 to y = 100, so (x, 50) hits it and its x alone tells one mark from
// another.
PinnedImageAnnotation line(double x, QColor color = Qt::blue, double width = 3) {
    return PinnedImageAnnotation{PinnedImageTool::line, {{x, 10}, {x, 100}}, color, width, 0, {}};
}

// Gives the marks' x values in document order, so a comparison also catches a mark restored at the
// wrong place.
QList<double> starts(const PinnedImageDocument& doc) {
    QList<double> xs;
    for (const PinnedImageAnnotation& a : doc.annotations())
        xs.append(a.points.first().x());
    return xs;
}

TEST(PinnedImageDocument, StartsWithTheImageWhole) {
    // A null image gives no document, so callers must check the returned pointer.
    EXPECT_FALSE(PinnedImageDocument::create(QImage()));
    const auto doc = document(400, 300);
    EXPECT_EQ(doc->cropRect(), QRectF(0, 0, 400, 300));
    EXPECT_FALSE(doc->tool());
    EXPECT_EQ(doc->color(), QColor(255, 59, 48));
    EXPECT_EQ(doc->lineWidth(), 4);
    EXPECT_FALSE(doc->zoom());
    EXPECT_FALSE(doc->isEdited());
}

TEST(PinnedImageDocument, UndoAndRedoWalkTheEditsBack) {
    const auto doc = document();
    doc->addAnnotation(line(10)); // A
    doc->addAnnotation(line(20)); // B
    // Deletes the older mark rather than the last one, so undo has to put it back in front of the
    // other: {20} becomes {10, 20}.
    doc->selectAnnotationAt(true, {10, 50}, 4);
    ASSERT_EQ(doc->selectedIndex(), 0);
    ASSERT_TRUE(doc->deleteSelection());
    EXPECT_EQ(starts(*doc), QList<double>{20});

    const QList<QList<double>> afterEachUndo{{10, 20}, {10}, {}};
    for (const QList<double>& expected : afterEachUndo) {
        doc->undo();
        EXPECT_EQ(starts(*doc), expected);
    }
    EXPECT_FALSE(doc->isEdited());
    // The deletion and both additions have moved to the redo list.
    EXPECT_EQ(doc->redoEdits().size(), 3);

    // Redo brings back the edit undone last first.
    doc->redo();
    EXPECT_EQ(starts(*doc), QList<double>{10});
    doc->redo();
    EXPECT_EQ(starts(*doc), (QList<double>{10, 20}));
    // A new edit after an undo drops what could be redone.
    doc->addAnnotation(line(30));
    EXPECT_FALSE(doc->canRedo());
    doc->redo();
    EXPECT_EQ(starts(*doc), (QList<double>{10, 20, 30}));
}

TEST(PinnedImageDocument, UndoWithNothingToUndoStillEndsTheSelection) {
    const auto doc = document();
    doc->addAnnotation(line(10));
    doc->undo();
    // Brings the line back and leaves the redo list empty, so the redo further down has nothing to
    // do.
    doc->redo();
    doc->selectAnnotationAt(true, {10, 50}, 4);
    doc->beginSelectionEdit();
    ASSERT_TRUE(doc->isEditingSelection());
    doc->redo(); // nothing to redo
    EXPECT_FALSE(doc->isEditingSelection());
    EXPECT_FALSE(doc->selectedIndex());
}

TEST(PinnedImageDocument, AGestureIsOneChangeAndAMoveBackIsNone) {
    const auto doc = document();
    doc->addAnnotation(line(10));
    // A baseline to count from; the addition above is already on the list.
    const qsizetype edits = doc->undoEdits().size();

    doc->beginSelectionEdit();
    doc->moveSelection(30, 5);
    // The moves cancel out, so the mark ends where the gesture began and finishing records
    // nothing.
    doc->moveSelection(-30, -5);
    doc->finishSelectionEdit();
    EXPECT_EQ(doc->undoEdits().size(), edits);

    doc->beginSelectionEdit();
    doc->moveSelection(10, 0);
    doc->moveSelection(10, 0);
    doc->finishSelectionEdit();
    ASSERT_EQ(doc->undoEdits().size(), edits + 1);
    // Both moves add up, 10 + 10 + 10 = 30, and the single undo below takes them back together.
    EXPECT_EQ(doc->annotations()[0].points.first(), QPointF(30, 10));
    doc->undo();
    EXPECT_EQ(doc->annotations()[0].points.first(), QPointF(10, 10));

    // Outside a gesture every move is its own step.
    doc->selectAnnotationAt(true, {10, 50}, 4);
    doc->moveSelection(1, 0);
    doc->moveSelection(1, 0);
    // The undo above brought the count back to the baseline, so two separate moves make it two
    // more.
    EXPECT_EQ(doc->undoEdits().size(), edits + 2);
}

TEST(PinnedImageDocument, AppearanceRestylesOnlyTheSelection) {
    const auto doc = document();
    doc->addAnnotation(line(10, Qt::blue, 3));
    // Adding selects the new mark and loads its appearance, recording nothing more.
    EXPECT_EQ(doc->color(), QColor(Qt::blue));
    EXPECT_EQ(doc->lineWidth(), 3);
    EXPECT_EQ(doc->undoEdits().size(), 1);

    // Outside an open edit both colour changes are recorded, which with the addition makes three
    // entries; the width change below is the fourth.
    doc->setColor(Qt::green);
    doc->setColor(Qt::yellow);
    EXPECT_EQ(doc->undoEdits().size(), 3);
    EXPECT_EQ(doc->annotations()[0].color, QColor(Qt::yellow));
    doc->setLineWidth(9);
    EXPECT_EQ(doc->annotations()[0].width, 9);

    // Nothing selected: only the colour of marks to come.
    doc->chooseTool(PinnedImageTool::pen);
    doc->setColor(Qt::black);
    EXPECT_EQ(doc->annotations()[0].color, QColor(Qt::yellow));
    EXPECT_EQ(doc->undoEdits().size(), 4);

    // Selecting loads the mark's appearance without recording.
    doc->selectAnnotationAt(true, {10, 50}, 4);
    EXPECT_EQ(doc->color(), QColor(Qt::yellow));
    EXPECT_EQ(doc->lineWidth(), 9);
    EXPECT_EQ(doc->undoEdits().size(), 4);

    // A slider drag is one step.
    doc->beginSelectionEdit();
    // Eleven widths, 10 to 20, pass through one open edit and raise the count only from 4 to 5.
    // Whole steps are exact in a double, so 20 is reached.
    for (double width = 10; width <= 20; ++width)
        doc->setLineWidth(width);
    doc->finishSelectionEdit();
    EXPECT_EQ(doc->undoEdits().size(), 5);
}

// An edit left open (the release never came) is recorded against the mark it
// began on, and only once, when the user picks another mark or a tool.
TEST(PinnedImageDocument, AnEditLeftOpenStaysWithItsOwnMark) {
    for (const bool byTool : {false, true}) {
        SCOPED_TRACE(byTool ? "choosing a tool" : "selecting another mark");
        const auto doc = document();
        doc->addAnnotation(line(10));
        doc->addAnnotation(line(200));
        doc->selectAnnotationAt(true, {10, 50}, 4);
        doc->beginSelectionEdit();
        doc->moveSelection(5, 0);
        if (byTool)
            doc->chooseTool(PinnedImageTool::select);
        else
            doc->selectAnnotationAt(true, {200, 50}, 4);
        EXPECT_FALSE(doc->isEditingSelection());
        // The edit was already closed by the new choice, so this late finish must not record it
        // again.
        doc->finishSelectionEdit();
        // Two additions and one change.
        ASSERT_EQ(doc->undoEdits().size(), 3);
        // The edit's value is a variant; get_if gives null when the last entry is of another kind.
        const auto* change = std::get_if<PinnedImageDocument::Edit::Changed>(&doc->undoEdits().last().value);
        ASSERT_TRUE(change);
        // The change belongs to the first mark, even though the second may be selected by now.
        EXPECT_EQ(change->index, 0);
        // Takes the moved mark from 15 back to 10, leaving the mark at 200 alone.
        doc->undo();
        EXPECT_EQ(starts(*doc), (QList<double>{10, 200}));
    }
}

TEST(PinnedImageDocument, Crops) {
    struct Case {
        const char* name;
        QRectF rect;
        std::optional<QRectF> result; // none: refused
    };
    // Corners are put in order, edges go outwards to whole pixels (0.4 to 2.6 becomes 0 to 3), and
    // the result is cut to the current crop: 500 × 500 from (300, 200) leaves 100 × 100. What
    // remains is refused if it changes nothing, is empty or is too narrow.
    const Case cases[] = {
        {"widened to whole pixels", QRectF(QPointF(0.4, 0.4), QPointF(2.6, 2.6)), QRectF(0, 0, 3, 3)},
        {"drawn backwards", QRectF(QPointF(50, 60), QPointF(10, 20)), QRectF(10, 20, 40, 40)},
        {"cut to the image", QRectF(300, 200, 500, 500), QRectF(300, 200, 100, 100)},
        {"the current crop", QRectF(0, 0, 400, 300), std::nullopt},
        {"outside", QRectF(500, 500, 10, 10), std::nullopt},
        {"one pixel wide", QRectF(10, 10, 1, 50), std::nullopt},
        {"not a number", QRectF(std::numeric_limits<double>::quiet_NaN(), 0, 10, 10), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = document(400, 300);
        // The tool and zoom are set first so that a refused crop can be seen to leave both alone.
        doc->chooseTool(PinnedImageTool::crop);
        doc->setZoom(2);
        doc->crop(c.rect);
        EXPECT_EQ(doc->cropRect(), c.result.value_or(QRectF(0, 0, 400, 300)));
        EXPECT_EQ(doc->isEdited(), c.result.has_value());
        // A crop fits the window again and puts the tool down.
        EXPECT_EQ(doc->zoom().has_value(), !c.result);
        EXPECT_EQ(doc->tool().has_value(), !c.result);
    }

    // Crops only shrink, and undo and redo return to fitting the window.
    const auto doc = document(400, 300);
    doc->crop(QRectF(100, 100, 100, 100));
    // Only the overlap with the current crop counts: 100 to 150 on both axes.
    doc->crop(QRectF(0, 0, 150, 150));
    EXPECT_EQ(doc->cropRect(), QRectF(100, 100, 50, 50));
    // Gives undo a zoom to clear; the same is done before the redo.
    doc->setZoom(3);
    doc->undo();
    EXPECT_EQ(doc->cropRect(), QRectF(100, 100, 100, 100));
    EXPECT_FALSE(doc->zoom());
    doc->setZoom(3);
    doc->redo();
    EXPECT_EQ(doc->cropRect(), QRectF(100, 100, 50, 50));
    EXPECT_FALSE(doc->zoom());
}

TEST(PinnedImageDocument, CommittingText) {
    struct Case {
        const char* name;
        std::optional<QPointF> point;
        QString draft;
        std::optional<QString> label;
    };
    const Case cases[] = {
        {"blank", QPointF(5, 5), "   ", std::nullopt},
        {"newlines only", QPointF(5, 5), "\n\t\n", std::nullopt},
        {"spaces kept", QPointF(5, 5), " a ", QString(" a ")},
        {"no place", std::nullopt, "hello", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = document();
        doc->setLineWidth(6);
        doc->setPendingTextPoint(c.point);
        doc->setTextDraft(c.draft);
        doc->commitText();
        // The place and the draft are cleared even when no mark results, so a refused text cannot
        // turn up in a later commit.
        EXPECT_FALSE(doc->pendingTextPoint());
        EXPECT_TRUE(doc->textDraft().isEmpty());
        ASSERT_EQ(doc->annotations().size(), c.label ? 1 : 0);
        if (c.label) {
            const PinnedImageAnnotation& a = doc->annotations()[0];
            EXPECT_EQ(a.tool, PinnedImageTool::text);
            EXPECT_EQ(a.text, *c.label);
            EXPECT_EQ(a.points, QList<QPointF>{*c.point});
            // The width set on the document before committing is carried into the text mark.
            EXPECT_EQ(a.width, 6);
            EXPECT_EQ(doc->selectedIndex(), 0);
        }
    }
}

TEST(PinnedImageDocument, ToolsZoomAndPanning) {
    const auto doc = document(400, 300);
    doc->addAnnotation(line(10));
    doc->chooseTool(PinnedImageTool::pen);
    EXPECT_EQ(doc->tool(), PinnedImageTool::pen);
    EXPECT_FALSE(doc->selectedIndex());
    doc->chooseTool(PinnedImageTool::pen);
    EXPECT_FALSE(doc->tool());
    // A select mark is never added.
    doc->addAnnotation(PinnedImageAnnotation{PinnedImageTool::select, {{1, 1}}, Qt::red, 1, 0, {}});
    EXPECT_EQ(doc->annotations().size(), 1);

    struct ZoomCase {
        double fitted, asked, zoom;
    };
    // The lower limit is 0.1, or the fitted zoom where that is smaller, so a huge picture can
    // still be shown whole; the upper limit is 8. Asking for 0.01 gives 0.05 when the fit is 0.05,
    // and 0.1 when it is 0.5.
    const ZoomCase zooms[] = {{0.05, 0.01, 0.05}, {0.5, 0.01, 0.1}, {1, 50, 8}, {1, 2.5, 2.5}};
    for (const ZoomCase& z : zooms) {
        doc->setFittedZoom(z.fitted);
        doc->setZoom(z.asked);
        EXPECT_EQ(doc->zoom(), z.zoom) << z.fitted << " " << z.asked;
    }
    // A value that is not finite is ignored rather than clamped, so the last zoom stays.
    doc->setZoom(std::numeric_limits<double>::infinity());
    EXPECT_EQ(doc->zoom(), 2.5);

    // The arguments are the window's size and the scale. A page up to half a pixel too large still
    // counts as fitting, so 299.5 for a height of 300 does not pan but 299.4 does.
    EXPECT_FALSE(doc->canPan(400, 300, 1));
    EXPECT_FALSE(doc->canPan(400, 299.5, 1));
    EXPECT_TRUE(doc->canPan(400, 299.4, 1));
    EXPECT_TRUE(doc->canPan(400, 300, 1.1));
    doc->chooseTool(PinnedImageTool::line);
    // The page is now twice the window, yet a drawing tool needs the drag for itself.
    EXPECT_FALSE(doc->canPan(400, 300, 2));
}

TEST(PinnedImageDocument, SignalsTellObserversWhatChanged) {
    const auto doc = document();
    QSignalSpy annotations(doc.get(), &PinnedImageDocument::annotationsChanged);
    QSignalSpy history(doc.get(), &PinnedImageDocument::historyChanged);
    QSignalSpy selection(doc.get(), &PinnedImageDocument::selectionChanged);
    QSignalSpy crop(doc.get(), &PinnedImageDocument::cropRectChanged);
    doc->addAnnotation(line(10));
    doc->crop(QRectF(0, 0, 100, 100));
    // Adding the mark changes marks, history and selection; the crop changes history and the crop
    // rectangle only. History is therefore the one that fires twice.
    EXPECT_EQ(annotations.size(), 1);
    EXPECT_EQ(history.size(), 2);
    EXPECT_EQ(selection.size(), 1);
    EXPECT_EQ(crop.size(), 1);
}

} // namespace
