// The clip-group manager in the test session's X server, with the window
// manager: a swatch's colour dialog comes up above the bar (which stays on top of
// everything else) without hiding it, and the bar has the keyboard again once the
// dialog closes; a row dragged by its handle with the real pointer lands where
// it is dropped.
#include "app/bar/groups/ClipGroupControls.h"
#include "app/bar/groups/PinboardManagerView.h"
#include "app/bar/panel/BarPanel.h"
#include "app/bar/panel/BarPanelController.h"
#include "app/bar/panel/BarView.h"
#include "BarStoreFixture.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/services/PasteService.h"
#include "tests/support/DesktopProbe.h"

#include <QApplication>
#include <QColorDialog>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::activeWindow;
using brovik::testing::BarStoreTest;
using brovik::testing::runTool;
using brovik::testing::stacking;

namespace {

QString point(const QPoint& at) {
    return QString::number(at.x()) + QLatin1Char(' ') + QString::number(at.y());
}

class PinboardManagerSessionTest : public BarStoreTest {
protected:
    PinboardManagerSessionTest()
        : paste(
              settings, nullptr, [] { return false; }, [] {}) {}

    // Shows the bar with the manager open and waits until it has the keyboard.
    void openManager(BarPanelController& controller) {
        controller.show();
        BarPanel* bar = controller.panel();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == bar->winId(); }, 5000));
        controller.state().showPinboardManager(false, std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.view()->manager() != nullptr; }, 5000));
        QTest::qWait(300); // the bar grows for the manager
    }
    QStringList names() const {
        QStringList list;
        for (Pinboard* group : store->pinboards())
            list << group->name().value_or(QString());
        return list;
    }

    UserDefaults defaults;
    AppSettings settings{defaults};
    PasteService paste;
};

TEST_F(PinboardManagerSessionTest, TheColourDialogStaysAboveTheBarAndGivesTheKeyboardBack) {
    Pinboard* group = addPinboard(QStringLiteral("Tinted"), 0);
    group->setColorARGB(0xFF00FF00);
    save();
    BarPanelController controller(*store, paste, settings);
    openManager(controller);
    const quint64 barWindow = controller.panel()->winId();
    PinboardManagerRow* row = controller.view()->manager()->row(group->objectID());
    ASSERT_TRUE(row);

    QTest::mouseClick(row->swatch(), Qt::LeftButton);
    QColorDialog* dialog = ClipGroupColourWell::colourDialog(controller.panel());
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const quint64 dialogWindow = dialog->winId();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == dialogWindow; }, 5000));
    const QList<quint64> order = stacking();
    EXPECT_GT(order.indexOf(dialogWindow), order.indexOf(barWindow)) << "the dialog is above the bar";
    QTest::qWait(200);
    EXPECT_TRUE(controller.barShown()); // a window of its own is no click elsewhere

    dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(group->colorARGB(), 0xFF123456);

    // Escape closes the dialog, not the manager, and the bar has the keyboard again.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == barWindow; }, 5000));
    EXPECT_TRUE(controller.barShown());
    EXPECT_TRUE(controller.state().managingPinboards());
    controller.hide(false);
}

TEST_F(PinboardManagerSessionTest, ARowDraggedByItsHandleLandsWhereItIsDropped) {
    for (const char* name : {"A", "B", "C"})
        addPinboard(QString::fromLatin1(name), qint64(names().size()));
    save();
    BarPanelController controller(*store, paste, settings);
    openManager(controller);
    const QList<PinboardManagerRow*> rows = controller.view()->manager()->rows();
    ASSERT_EQ(rows.size(), 3);
    const QPoint from = rows[0]->handle()->mapToGlobal(rows[0]->handle()->rect().center());
    const QPoint to = rows[2]->mapToGlobal(QPoint(rows[2]->width() / 2, rows[2]->height() * 3 / 4));

    // The pointer moves in small steps while this process runs the drag.
    QStringList script{QStringLiteral("mousemove %1").arg(point(from)), QStringLiteral("mousedown 1"),
                       QStringLiteral("sleep 0.2")};
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = from + (to - from) * step / 10;
        script << QStringLiteral("mousemove %1").arg(point(at)) << QStringLiteral("sleep 0.05");
    }
    script << QStringLiteral("sleep 0.2") << QStringLiteral("mouseup 1");
    QProcess pointer;
    pointer.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("xdotool ") + script.join(QLatin1Char(' '))});
    ASSERT_TRUE(pointer.waitForStarted(5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return names() == QStringList{"B", "C", "A"};
        },
        10000))
        << qPrintable(names().join(QLatin1Char(',')));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pointer.state() == QProcess::NotRunning; }, 5000));
    EXPECT_FALSE(controller.view()->manager()->groupDrag().isActive());
    controller.hide(false);
}

} // namespace
