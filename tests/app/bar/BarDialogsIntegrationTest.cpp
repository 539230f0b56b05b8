// The bar's prompts in the test session's X server, with the window manager:
// a prompt raised while the bar is shown comes up above the bar (which stays on
// top of everything else) with the keyboard, and the bar has the keyboard again
// once the prompt closes.
#include "app/bar/panel/BarPanel.h"
#include "app/bar/panel/BarPanelController.h"
#include "BarStoreFixture.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/services/PasteService.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"

using namespace brovik;
using brovik::testing::BarStoreTest;

using brovik::testing::activeWindow;
using brovik::testing::runTool;
using brovik::testing::stacking;

namespace {

class BarDialogsTest : public BarStoreTest {
protected:
    BarDialogsTest()
        : paste(
              settings, nullptr, [] { return false; }, [] {}) {}

    UserDefaults defaults;
    AppSettings settings{defaults};
    PasteService paste;
};

TEST_F(BarDialogsTest, APromptOverTheBarTakesTheKeyboardAndGivesItBack) {
    Clipping* clipping = addText(QStringLiteral("text"), 0);
    save();
    // Another window of the desktop, active before the bar.
    QWidget other;
    other.setGeometry(200, 200, 400, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    BarPanelController controller(*store, paste, settings);
    controller.show();
    BarPanel* bar = controller.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
    const quint64 barWindow = bar->winId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == barWindow; }, 5000));

    bool checked = false;
    QTimer::singleShot(0, [&] {
        QInputDialog* prompt = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget()),
                                 5000);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));
        const quint64 promptWindow = prompt->winId();
        EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == promptWindow; }, 5000));
        const QList<quint64> order = stacking();
        EXPECT_GT(order.indexOf(promptWindow), order.indexOf(barWindow)) << "the prompt is above the bar";
        // The bar stayed: a prompt of its own is no click elsewhere.
        EXPECT_TRUE(controller.barShown());
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")});
        runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("Renamed")});
        QTRY_COMPARE_WITH_TIMEOUT(prompt->findChild<QLineEdit*>()->text(), QStringLiteral("Renamed"), 5000);
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        checked = true;
    });
    controller.renameClipping(clipping->objectID());
    EXPECT_TRUE(checked);
    EXPECT_EQ(clipping->title(), QStringLiteral("Renamed"));
    EXPECT_TRUE(controller.barShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == barWindow; }, 5000));
    controller.hide(false);
}

} // namespace
