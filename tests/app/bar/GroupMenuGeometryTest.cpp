#include "app/bar/groups/GroupMenuGeometry.h"
#include "app/bar/drag/ScreenPinDragPreview.h"

#include <gtest/gtest.h>

using namespace brovik;
namespace Geometry = brovik::GroupMenuGeometry;

namespace {

TEST(GroupMenuGeometry, MenuAndPickerHeights) {
    const QRectF selector(12, 60, 220, 32); // its bottom edge at 92
    struct Case {
        const char* name;
        double barHeight;
        int groups;
        double menu;
        double picker;
    };
    const Case cases[] = {
        {"no groups, room enough", 800, 0, 110, 72},
        {"one group", 800, 1, 140, 108},
        {"ten groups: the picker is capped", 800, 10, 410, 300},
        {"room below the selector less 12", 300, 10, 196, 300},
        {"no room at all", 100, 3, 0, 180},
        {"the selector below the bar's edge", 50, 0, 0, 72},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Geometry::menuHeight(c.barHeight, selector, c.groups), c.menu) << c.name;
        EXPECT_DOUBLE_EQ(Geometry::pickerHeight(c.groups), c.picker) << c.name;
        // Both sit 4 points under the selector, as wide as it.
        EXPECT_EQ(Geometry::menuFrame(c.barHeight, selector, c.groups), QRectF(12, 96, 220, c.menu))
            << c.name;
        EXPECT_EQ(Geometry::pickerFrame(selector, c.groups), QRectF(12, 96, 220, c.picker)) << c.name;
    }
}

TEST(GroupMenuGeometry, TheMenuListStopsAtItsLastRow) {
    // Three listed rows (the history and two groups); index 3 is the manager row.
    EXPECT_EQ(Geometry::menuScrollRow(0, 3), 0);
    EXPECT_EQ(Geometry::menuScrollRow(2, 3), 2);
    EXPECT_EQ(Geometry::menuScrollRow(3, 3), 2);
    EXPECT_EQ(Geometry::menuScrollRow(-1, 3), 0);
    EXPECT_EQ(Geometry::menuScrollRow(1, 1), 0); // only the history
}

TEST(GroupMenuGeometry, AutoScrollMovesOneRowBeyondTheVisibleOnes) {
    using Step = Geometry::ScrollStep;
    // Rows of 34 points in a list area from 0 to 100: rows 0 to 2 show, row 3 shows
    // only 1 point (not counted), rows 4 and 5 lie below.
    const QRectF area(0, 0, 200, 100);
    QList<std::optional<QRectF>> rows;
    for (int i = 0; i < 6; ++i)
        rows << QRectF(0, i * 33, 200, 32);
    rows[3] = QRectF(0, 99, 200, 32);
    EXPECT_EQ(Geometry::autoScrollStep(rows, area, 1), (Step{3, false}));
    EXPECT_EQ(Geometry::autoScrollStep(rows, area, -1), (Step{0, true})); // already at the top: stays
    EXPECT_EQ(Geometry::autoScrollStep(rows, area, 0), std::nullopt);

    // Scrolled to the end: the last row stays the target going down.
    const QRectF end(0, 100, 200, 100);
    EXPECT_EQ(Geometry::autoScrollStep(rows, end, 1), (Step{5, false}));
    EXPECT_EQ(Geometry::autoScrollStep(rows, end, -1), (Step{2, true}));

    // Rows not laid out are skipped; with none showing there is no step.
    QList<std::optional<QRectF>> unlaid{std::nullopt, QRectF(0, 300, 200, 32)};
    EXPECT_EQ(Geometry::autoScrollStep(unlaid, area, 1), std::nullopt);
    EXPECT_EQ(Geometry::autoScrollStep({}, area, -1), std::nullopt);
}

TEST(ScreenPinDragPreview, SaysWhatReleasingDoes) {
    const ObjectID work = ObjectID::permanent(QUuid(), nullptr, 1);
    const ObjectID unnamed = ObjectID::permanent(QUuid(), nullptr, 2);
    const QList<GroupTabs::Group> groups{{work, QStringLiteral("Work"), 0xFFFF9500},
                                         {unnamed, std::nullopt, 0}};
    using Zone = ClippingDropZone;
    using Symbol = ScreenPinDragPreview::Symbol;
    struct Case {
        const char* name;
        bool canPin;
        std::optional<Zone> target;
        QString hint;
        Symbol symbol;
        bool accented;
    };
    const Case cases[] = {
        {"inside the bar, over the cards", false, std::nullopt, "Drag to a group or outside to open Markup",
         Symbol::pencilTipCropCircle, false},
        {"outside the bar", true, std::nullopt, "Release to open Markup", Symbol::pencilTipCropCircle, true},
        {"over a group", false, Zone::forGroup(work), "Release to add to Work", Symbol::folderBadgePlus,
         true},
        {"over the history", false, Zone::history(), "Release to add to Clipboard History",
         Symbol::folderBadgePlus, true},
        {"over a group without a name", false, Zone::forGroup(unnamed), "Release to add to Clip Group",
         Symbol::folderBadgePlus, true},
        {"over a group that is gone", false, Zone::forGroup(ObjectID::permanent(QUuid(), nullptr, 3)),
         "Release to add to Clip Group", Symbol::folderBadgePlus, true},
        {"over the selector", false, Zone::selector(), "Drag to a group or outside to open Markup",
         Symbol::pencilTipCropCircle, false},
        {"over the tab strip", false, Zone::tabStrip(), "Drag to a group or outside to open Markup",
         Symbol::pencilTipCropCircle, false},
    };
    for (const Case& c : cases) {
        const ScreenPinDragPreview preview{QStringLiteral("Text"), c.canPin,
                                           ScreenPinDragPreview::dropZoneTitleOf(c.target, groups)};
        EXPECT_EQ(preview.hint(), c.hint) << c.name;
        EXPECT_EQ(preview.symbol(), c.symbol) << c.name;
        EXPECT_EQ(preview.accented(), c.accented) << c.name;
    }
    // Right of and above the pointer: its lower left corner at (+16, -16).
    EXPECT_EQ(ScreenPinDragPreview::frameAt(QPointF(500, 400)), QRectF(516, 316, 250, 68));
}

} // namespace
