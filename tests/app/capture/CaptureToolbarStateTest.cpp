/*
 * Tests the toolbar's state without any widgets: the selected kind, the delay, the phase, and the
 * texts derived from them. Setters change the state and the getters compute help and status from
 * it, so each check reads back right after a change. A busy phase blocks a change of mode, and the
 * mode callback then stays silent.
 */
#include "app/capture/picker/CaptureToolbarState.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brovik;

TEST(CaptureToolbarState, DelaysAndModes) {
    // The constructor replaces a delay that is not offered with 0, negative ones included.
    for (const auto& [given, kept] :
         std::vector<std::pair<int, int>>{{0, 0}, {3, 3}, {5, 5}, {10, 10}, {7, 0}, {-3, 0}, {11, 0}}) {
        EXPECT_EQ(CaptureToolbarState(ScreenCaptureKind::area, given).delay(), kept) << given;
    }

    CaptureToolbarState state(ScreenCaptureKind::area, 0);
    int selects = 0;
    state.onSelectMode = [&] { ++selects; };
    state.selectMode(ScreenCaptureKind::area); // already selected: still called
    EXPECT_EQ(selects, 1);
    state.selectMode(ScreenCaptureKind::scrolling);
    EXPECT_EQ(state.kind(), ScreenCaptureKind::scrolling);
    EXPECT_EQ(selects, 2);
    EXPECT_FALSE(state.isSelected(ScreenCaptureKind::fullScreen));
    EXPECT_TRUE(state.isSelected(ScreenCaptureKind::scrolling));

    // Scrolling: the timer is unavailable but keeps its value.
    state.setDelay(5);
    // The delay can be set even while the timer is unavailable; it is merely not offered.
    EXPECT_EQ(state.delay(), 5);
    EXPECT_FALSE(state.timerEnabled());
    EXPECT_EQ(state.timerHelp(), QStringLiteral("Timer is unavailable for scrolling captures"));
    // Unlike the constructor, the setter ignores an unknown value and keeps the old one, so 5
    // stays and does not become 0.
    state.setDelay(7); // not a timer value
    EXPECT_EQ(state.delay(), 5);

    // Full Screen's help follows the delay.
    EXPECT_EQ(state.fullScreenHelp(), QStringLiteral("Capture this screen after 5 seconds"));
    // The help text follows the delay even though the selected kind is still scrolling.
    state.setDelay(0);
    EXPECT_EQ(state.fullScreenHelp(), QStringLiteral("Capture the screen containing this toolbar"));
    EXPECT_EQ(CaptureToolbarState::timerTitle(0), QStringLiteral("Off"));
    EXPECT_EQ(CaptureToolbarState::timerTitle(10), QStringLiteral("10s"));
}

TEST(CaptureToolbarState, WhileBusyOnlyCancelWorks) {
    CaptureToolbarState state(ScreenCaptureKind::text, 3);
    int selects = 0;
    state.onSelectMode = [&] { ++selects; };
    EXPECT_EQ(state.cancelHelp(), QStringLiteral("Cancel capture (Escape)"));
    EXPECT_TRUE(state.statusText().isEmpty());
    struct Case {
        CaptureToolbarPhase phase;
        const char* status;
        const char* cancelHelp;
    };
    for (const Case& c :
         {Case{CaptureToolbarPhase::processing, "Recognizing text…", "Cancel text recognition (Escape)"},
          Case{CaptureToolbarPhase::copied, "Text copied", "Cancel capture (Escape)"},
          Case{CaptureToolbarPhase::noText, "No text found", "Cancel capture (Escape)"}}) {
        // The phases follow each other directly, without a return to selecting, so each status
        // must replace the one before.
        state.setPhase(c.phase);
        EXPECT_TRUE(state.isBusy());
        EXPECT_FALSE(state.timerEnabled());
        // The expected texts are decoded as UTF-8 because the first contains an ellipsis character
        // outside ASCII.
        EXPECT_EQ(state.statusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(state.cancelHelp(), QString::fromUtf8(c.cancelHelp));
        // When not busy, every selection calls back, even a repeated one; here neither the kind
        // nor the counter may move.
        state.selectMode(ScreenCaptureKind::area);
        EXPECT_EQ(state.kind(), ScreenCaptureKind::text);
        EXPECT_EQ(selects, 0);
    }
}
