#include "ShellFixture.h"

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;

namespace {

TEST(AppControllerBar, TheHotKeyAndTheTrayItemToggleTheBarAndAReopenSkipsOneAnOutsideClickJustHid) {
    ControllerFixture fixture;
    AppController& controller = fixture.makeWithBar();
    ASSERT_TRUE(fixture.bar);
    controller.start();

    // The main hot key toggles.
    ASSERT_TRUE(fixture.hotkeys.press(AppController::mainHotkey));
    EXPECT_TRUE(fixture.bar->shown);
    controller.toggleBar();
    EXPECT_FALSE(fixture.bar->shown);
    EXPECT_EQ(fixture.bar->hides, std::vector<bool>{true}); // slides out
    EXPECT_EQ(fixture.barToggles, 0);                       // the stand-in is not used

    // A click in another application hid the bar: the reopen that follows does not show it...
    fixture.bar->outsideClick = true;
    controller.reopen();
    EXPECT_FALSE(fixture.bar->shown);
    // ...the next one does, and one more hides it.
    controller.reopen();
    EXPECT_TRUE(fixture.bar->shown);
    controller.reopen();
    EXPECT_FALSE(fixture.bar->shown);
    controller.showBar();
    EXPECT_TRUE(fixture.bar->shown);
    EXPECT_EQ(fixture.bar->shows, 3);
}

TEST(AppControllerBar, TheBarHearsOfWaitingCapturesAndHistoryToRedraw) {
    ControllerFixture fixture;
    AppController& controller = fixture.makeWithBar();
    emit controller.pendingCapturesChanged(2);
    EXPECT_EQ(fixture.bar->pending, 2);
    emit controller.historyReloadRequested();
    EXPECT_EQ(fixture.bar->reloads, 1);
}

} // namespace
