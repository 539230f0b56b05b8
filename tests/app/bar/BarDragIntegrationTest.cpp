// Dragging a card of the bar with the real pointer (XTest) in the test session's
// X server, with the window manager: the bar keeps the pointer while the button
// is held, so the drag follows it out of the bar. Released on a clip group's tab
// the card is copied into that group; released outside the bar, the bar hides
// and the card opens in its pinned window there.
#include "app/bar/drag/DragPreviewPanel.h"
#include "app/bar/groups/GroupTabStrip.h"
#include "app/bar/panel/BarPanel.h"
#include "app/bar/panel/BarPanelController.h"
#include "app/bar/panel/BarView.h"
#include "app/bar/strip/CardStrip.h"
#include "app/cards/ClippingCard.h"
#include "BarStoreFixture.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/services/PasteService.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"

using namespace brovik;
using brovik::testing::BarStoreTest;

using brovik::testing::runTool;
using brovik::testing::xdotool;

namespace {

void pointerTo(const QPoint& point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
    QTest::qWait(60); // the bar handles the motion
}

// Presses on `from`, moves in a few steps to `to` and waits there, button held.
void pressAndMove(const QPoint& from, const QPoint& to) {
    pointerTo(from);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(60);
    for (int step = 1; step <= 5; ++step)
        pointerTo(from + (to - from) * step / 5);
}

void release() {
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// The centre of a shown window with that exact name; none while there is none.
std::optional<QPoint> shownWindowCentre(const QString& name) {
    const QString found =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QStringLiteral("^%1$").arg(name)});
    if (found.isEmpty())
        return std::nullopt;
    const QString shell =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                            found.split(QLatin1Char('\n')).first()});
    QRect geometry;
    for (const QString& line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (line.startsWith(QStringLiteral("X=")))
            geometry.moveLeft(value);
        else if (line.startsWith(QStringLiteral("Y=")))
            geometry.moveTop(value);
        else if (line.startsWith(QStringLiteral("WIDTH=")))
            geometry.setWidth(value);
        else if (line.startsWith(QStringLiteral("HEIGHT=")))
            geometry.setHeight(value);
    }
    return geometry.center();
}

class BarDragTest : public BarStoreTest {
protected:
    BarDragTest()
        : paste(
              settings, nullptr, [] { return false; }, [] {}) {}

    UserDefaults defaults;
    AppSettings settings{defaults};
    PasteService paste;
};

TEST_F(BarDragTest, ACardDraggedOntoAGroupTabAndOutOfTheBar) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    Clipping* clipping = addText(QStringLiteral("drag me about"), 0);
    clipping->setTitle(QStringLiteral("Dragged card"));
    save();

    BarPanelController controller(*store, paste, settings);
    controller.pointer = [] { return QPointF(900, 500); };
    controller.show();
    BarPanel* bar = controller.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->sliding() && bar->isActiveWindow(); }, 5000));
    BarView* view = controller.view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->strip()->loading(); }, 5000));
    QCoreApplication::processEvents();
    view->reportDropFrames();

    ClippingCard* card = view->strip()->cardFor(clipping->objectID());
    ASSERT_TRUE(card);
    const QPoint header = card->mapToGlobal(QPoint(card->width() / 2, 20));
    const QList<GroupTabButton*>& tabs = view->tabStrip()->tabs();
    ASSERT_GE(tabs.size(), 2);
    const GroupTabButton* workTab = tabs[1];
    ASSERT_EQ(workTab->item().group, work->objectID());
    const QPoint overTab = workTab->mapToGlobal(workTab->rect().center());

    // Onto the Work tab: the preview says so and the tab is the target.
    pressAndMove(header, overTab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.dragPreview() != nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return controller.dragPreview()->content().hint() == QStringLiteral("Release to add to Work");
        },
        5000))
        << qPrintable(controller.dragPreview()->content().hint());
    EXPECT_TRUE(controller.dragPreview()->isVisible());
    EXPECT_TRUE(bar->isActiveWindow()); // the preview never takes the keyboard
    release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return store->clippings(work).size() == 1; }, 5000));
    EXPECT_EQ(clipping->pinboard(), nullptr); // a copy went; the card stays in the history
    EXPECT_FALSE(controller.dragPreview());
    EXPECT_TRUE(controller.barShown());

    // Out of the bar, 200 points above it: its pinned window opens there.
    const QPoint out(bar->geometry().center().x(), bar->geometry().top() - 200);
    pressAndMove(header, out);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.dragPreview() != nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return controller.dragPreview()->content().hint() == QStringLiteral("Release to open Markup");
        },
        5000));
    release();
    std::optional<QPoint> pinned;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (pinned = shownWindowCentre(QStringLiteral("Dragged card"))).has_value(); }, 5000));
    if (pinned) {
        EXPECT_LE((*pinned - out).manhattanLength(), 40) << pinned->x() << "," << pinned->y();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.barShown() && !bar->isVisible(); }, 5000));
    EXPECT_FALSE(controller.dragPreview());
    EXPECT_EQ(store->clippings(work).size(), 1); // nothing else happened
}

} // namespace
