/*
 * Exercises the model behind the markup controls against a real document, with no widgets
 * involved. Each test changes the document or calls the model, then reads back flags, label texts
 * and slider positions, or looks at the marks and undo steps left in the document. The model is
 * built on a raw pointer from doc.get(), so the document is declared first and outlives it.
 */
#include "app/markup/MarkupControlsModel.h"
#include "app/markup/PinnedImageDocument.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

std::unique_ptr<PinnedImageDocument> document(int width = 1280, int height = 720) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return PinnedImageDocument::create(image);
}

// Two corners of a 40 × 40 box starting at (x, 10), drawn in red at width 4 with no rotation or
// text.
PinnedImageAnnotation markOf(PinnedImageTool tool, double x) {
    return PinnedImageAnnotation{tool, {{x, 10}, {x + 40, 50}}, Qt::red, 4, 0, {}};
}

TEST(MarkupControlsModel, EditedBadgeAndUndoRedoAcrossUndoingEverything) {
    const auto doc = document();
    MarkupControlsModel controls(doc.get());
    struct Step {
        const char* name;
        std::function<void()> action;
        bool undo, redo, edited;
    };
    // The rows share one document and run in order, so each expectation depends on the rows before
    // it. Two marks were added, so the second undo empties the history and the badge goes out,
    // while redo stays available.
    const Step steps[] = {
        {"fresh", [] {}, false, false, false},
        {"first mark", [&] { doc->addAnnotation(markOf(PinnedImageTool::pen, 10)); }, true, false, true},
        {"second mark", [&] { doc->addAnnotation(markOf(PinnedImageTool::pen, 100)); }, true, false, true},
        {"undo one", [&] { controls.undo(); }, true, true, true},
        {"undo all", [&] { controls.undo(); }, false, true, false},
        {"redo one", [&] { controls.redo(); }, true, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        EXPECT_EQ(controls.canUndo(), step.undo);
        EXPECT_EQ(controls.canRedo(), step.redo);
        EXPECT_EQ(controls.showsEditedBadge(), step.edited);
    }
    EXPECT_EQ(controls.cropSizeText(), "1280 × 720");
}

TEST(MarkupControlsModel, WidthTextAndPresets) {
    const auto doc = document();
    MarkupControlsModel controls(doc.get());
    // The label cuts the fraction off instead of rounding: 4.7 reads 4. Preset matching uses the
    // real width, so 4.7 selects no preset even though its label looks whole.
    doc->setLineWidth(4.7);
    EXPECT_EQ(controls.widthText(), "4");
    EXPECT_EQ(controls.strokeWidthText(), "Stroke width: 4 px");
    for (const int preset : MarkupControlsModel::widthPresets())
        EXPECT_FALSE(controls.isPresetSelected(preset)) << preset;
    controls.choosePreset(8);
    EXPECT_TRUE(controls.isPresetSelected(8));
    EXPECT_EQ(controls.widthText(), "8");
    EXPECT_EQ(MarkupControlsModel::presetLabel(12), "12 px");

    // A slider drag over a selected mark is one step.
    doc->addAnnotation(markOf(PinnedImageTool::line, 10));
    // Counted after the mark is added, so the difference below is the drag alone.
    const qsizetype edits = doc->undoEdits().size();
    controls.beginWidthDrag();
    // Fifty calls, from 5 to 29.5. Halves are exact in binary, so the final width can be compared
    // without a tolerance.
    for (double width = 5; width < 30; width += 0.5)
        controls.dragWidth(width);
    controls.endWidthDrag();
    EXPECT_EQ(doc->undoEdits().size(), edits + 1);
    EXPECT_EQ(doc->annotations()[0].width, 29.5);
    // Picked colours lose their alpha.
    controls.chooseColor(QColor(10, 20, 30, 40));
    EXPECT_EQ(doc->annotations()[0].color, QColor(10, 20, 30));
    EXPECT_EQ(controls.appearanceTitle(), "Selected Annotation");
}

TEST(MarkupControlsModel, TheSelectedMarkDecidesTheRedactionLock) {
    struct Case {
        const char* name;
        std::optional<PinnedImageTool> tool;
        std::optional<PinnedImageTool> selected;
        bool locked;
    };
    // A selected mark outranks the chosen tool; the tool counts when nothing is selected. With the
    // redact tool active and a pen mark selected, the appearance stays unlocked.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, false},
        {"redact tool", PinnedImageTool::redact, std::nullopt, true},
        {"pen tool", PinnedImageTool::pen, std::nullopt, false},
        {"a pen mark under the redact tool", PinnedImageTool::redact, PinnedImageTool::pen, false},
        {"a redaction under the pen tool", PinnedImageTool::pen, PinnedImageTool::redact, true},
        {"a redaction with no tool", std::nullopt, PinnedImageTool::redact, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = document();
        MarkupControlsModel controls(doc.get());
        if (c.tool)
            controls.chooseTool(*c.tool);
        if (c.selected)
            doc->addAnnotation(markOf(*c.selected, 10)); // a new mark is selected
        EXPECT_EQ(controls.isAppearanceLocked(), c.locked);
        // Without a tool this asks about select and expects false: having no tool differs from
        // having the select tool.
        EXPECT_EQ(controls.isToolSelected(c.tool.value_or(PinnedImageTool::select)), c.tool.has_value());
    }
}

TEST(MarkupControlsModel, ZoomSliderAndPercentages) {
    struct Case {
        double fitted;
        std::optional<double> zoom;
        double minimum;
        QString percent;
    };
    // Slider positions are base-2 logarithms of the zoom. The floor is the smaller of 0.1 and the
    // fitted zoom, so an image fitted at 0.05 can still be shown whole, while one fitted at 0.5
    // can go down to 10%. Percentages round to the nearest whole: 45.6 gives 46%.
    const Case cases[] = {
        {0.05, std::nullopt, std::log2(0.05), "5%"},
        {0.5, std::nullopt, std::log2(0.1), "50%"},
        {0.456, std::nullopt, std::log2(0.1), "46%"},
        {0.456, 2.0, std::log2(0.1), "200%"},
        {1, 0.005, std::log2(0.1), "10%"}, // setZoom clamps to the floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent.toStdString());
        const auto doc = document();
        MarkupControlsModel controls(doc.get());
        doc->setFittedZoom(c.fitted);
        if (c.zoom)
            doc->setZoom(*c.zoom);
        EXPECT_DOUBLE_EQ(controls.zoomSliderMinimum(), c.minimum);
        // 3 is the logarithm of 8, hence the 800% ceiling further down.
        EXPECT_EQ(controls.zoomSliderMaximum(), 3);
        EXPECT_EQ(controls.zoomPercentText(), c.percent);
    }

    const auto doc = document();
    MarkupControlsModel controls(doc.get());
    // With this fit the floor is log2(0.05), about -4.3, so -10 is pulled up to it and 5 is pulled
    // down to 3.
    doc->setFittedZoom(0.05);
    controls.setZoomSliderPosition(-10); // below the floor
    EXPECT_EQ(controls.zoomPercentText(), "5%");
    controls.setZoomSliderPosition(5); // above the top
    EXPECT_EQ(controls.zoomPercentText(), "800%");
    EXPECT_DOUBLE_EQ(controls.zoomSliderPosition(), 3);
    controls.setZoomSliderPosition(1);
    EXPECT_EQ(controls.zoomPercentText(), "200%");
    controls.fitToWindow();
    EXPECT_EQ(controls.zoomPercentText(), "5%");

    EXPECT_EQ(MarkupControlsModel::opacityPercentText(0.55), "55%");
    EXPECT_EQ(MarkupControlsModel::opacityPercentText(1), "100%");
    // Opacity has a floor of a quarter, then snaps to the nearest twentieth: 0.62 becomes 0.6.
    EXPECT_EQ(MarkupControlsModel::snappedOpacity(0.1), 0.25);
    EXPECT_EQ(MarkupControlsModel::snappedOpacity(0.62), 0.6);
    EXPECT_EQ(MarkupControlsModel::percent(0.125), 13); // halves away from zero
}

TEST(MarkupControlsModel, TheTextSheet) {
    const auto doc = document();
    MarkupControlsModel controls(doc.get());
    EXPECT_FALSE(controls.isTextSheetShown());
    // The pending point is what opens the sheet; both cancelling and adding close it again.
    doc->setPendingTextPoint(QPointF(10, 10));
    EXPECT_TRUE(controls.isTextSheetShown());
    controls.setTextDraft(" \n ");
    EXPECT_FALSE(controls.canAddText());
    controls.addText(); // disabled: nothing happens
    EXPECT_TRUE(controls.isTextSheetShown());
    controls.setTextDraft("note");
    controls.cancelText();
    EXPECT_FALSE(controls.isTextSheetShown());
    EXPECT_EQ(controls.textDraft(), "note"); // kept
    // Reopening at a new point does not touch the draft, so the text kept from the cancelled sheet
    // is what gets added.
    doc->setPendingTextPoint(QPointF(10, 10));
    controls.addText();
    EXPECT_FALSE(controls.isTextSheetShown());
    ASSERT_EQ(doc->annotations().size(), 1);
    EXPECT_EQ(doc->annotations()[0].text, "note");
    EXPECT_EQ(MarkupControlsModel::toolHelp(PinnedImageTool::pen),
              "Pen: drag to draw freehand on the image. Click again or press Escape to deselect.");
}

} // namespace
