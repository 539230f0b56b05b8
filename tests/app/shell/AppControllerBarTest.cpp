#include "ShellFixture.h"

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;

namespace {

// A bar that only remembers what it was asked.
class FakeBar : public BarPresenting {
public:
    bool barShown() const override { return shown; }
    void show() override {
        if (!shown) {
            shown = true;
            ++shows;
        }
    }
    void hide(bool animated) override {
        if (shown) {
            shown = false;
            hides.push_back(animated);
        }
    }
    bool takeOutsideClickDismissedBar() override { return std::exchange(outsideClick, false); }
    void setPendingCaptureCount(int count) override { pending = count; }
    void reloadHistory() override { ++reloads; }

    bool shown = false;
    bool outsideClick = false;
    int shows = 0;
    std::vector<bool> hides;
    int pending = 0;
    int reloads = 0;
};

struct BarFixture : ControllerFixture {
    AppController& makeWithBar() {
        AppController::Environment env = environment();
        env.makeBar = [this](ClippingStore&, PasteService&, AppSettings&) {
            auto made = std::make_unique<FakeBar>();
            bar = made.get();
            return made;
        };
        return make(std::move(env));
    }
    FakeBar* bar = nullptr;
};

TEST(AppControllerBar, TheHotKeyAndTheTrayItemToggleTheBarAndAReopenSkipsOneAnOutsideClickJustHid) {
    BarFixture fixture;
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
    BarFixture fixture;
    AppController& controller = fixture.makeWithBar();
    emit controller.pendingCapturesChanged(2);
    EXPECT_EQ(fixture.bar->pending, 2);
    emit controller.historyReloadRequested();
    EXPECT_EQ(fixture.bar->reloads, 1);
}

} // namespace
