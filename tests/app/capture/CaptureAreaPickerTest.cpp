/*
 * Tests the picker's decisions against a fake desktop, with no real windows. The picker gets its
 * screens, panels, pointer and keyboard from FakeDesktop; a test then plays the user by calling
 * callbacks on the panels, such as onSelect and onCancel, and reads the recorded state. The picker
 * owns the panels, while the fake keeps plain pointers that the panels' destructors remove. The
 * desktop therefore has to outlive the picker and is declared before it. Where a result toolbar
 * has to go by itself, the test turns the event loop by hand with a time limit.
 */
#include "app/capture/picker/CaptureAreaPicker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// The desktop as the picker sees it: two screens side by side, panels that record what
// is done to them, and a log of the keyboard and the focus.
class FakeDesktop : public CapturePickerDesktop {
public:
    // close() just sets a flag; the panel leaves the desktop's list in its destructor. An empty
    // list thus proves that the picker has destroyed its overlays, not merely closed them.
    struct Overlay : CaptureOverlayPanel {
        FakeDesktop* desktop;
        QRectF frameValue;
        QImage image;
        bool shown = false;
        bool closed = false;
        bool ignoresMouse = false;
        int cleared = 0;
        QRectF frame() const override { return frameValue; }
        void show() override { shown = true; }
        void close() override { closed = true; }
        void focus() override { desktop->keyboard = this; }
        void clearSelection() override { ++cleared; }
        void setIgnoresMouse(bool ignores) override { ignoresMouse = ignores; }
        ~Overlay() override {
            std::erase(desktop->overlays, this);
            // Keeps the pointer from dangling. A null keyboard can therefore come from a destroyed
            // panel as well as from releaseKeyboard().
            if (desktop->keyboard == this)
                desktop->keyboard = nullptr;
        }
    };
    // fadeOut() is merely counted and reports nothing back, so a toolbar that disappears after a
    // fade was destroyed on the picker's side.
    struct Toolbar : CaptureToolbarPanel {
        FakeDesktop* desktop;
        QRectF frameValue;
        bool visible = false;
        int fades = 0;
        QRectF frame() const override { return frameValue; }
        void show() override { visible = true; }
        void hide() override { visible = false; }
        bool isVisible() const override { return visible; }
        void focus() override { desktop->keyboard = this; }
        void fadeOut(std::chrono::milliseconds) override { ++fades; }
        ~Toolbar() override {
            // Compared first, since a newer toolbar may have taken the place by the time an old
            // one is destroyed.
            if (desktop->toolbar == this)
                desktop->toolbar = nullptr;
            if (desktop->keyboard == this)
                desktop->keyboard = nullptr;
        }
    };

    // The screens differ in scale, 2 and 1, and the second starts at x 1512, so mixing up screens
    // or global and local points shows in the numbers. The second rectangle of each is less high
    // than the screen.
    QList<CapturePickerScreen> screenList = {
        {CaptureScreen{1, QRectF(0, 0, 1512, 982), 2}, QRectF(0, 0, 1512, 944)},
        {CaptureScreen{2, QRectF(1512, 0, 1920, 1080), 1}, QRectF(1512, 0, 1920, 1055)}};
    QPointF pointerValue = QPointF(2000, 500); // on the second screen
    bool leftDown = false;
    std::optional<CaptureCursor> cursor;
    std::vector<Overlay*> overlays;
    Toolbar* toolbar = nullptr;
    std::shared_ptr<CaptureToolbarState> toolbarState;
    // The panel that took the focus last, or null. It is untyped because an overlay and a toolbar
    // can both hold it; tests compare addresses.
    const void* keyboard = nullptr;
    int keyboardReleases = 0;
    // The foreign window in front before the picker opens. One test sets 0 for none.
    quint64 activeWindow = 77;
    QList<quint64> activated;

    QList<CapturePickerScreen> screens() override { return screenList; }
    std::optional<CapturePickerScreen> mainScreen() override {
        return screenList.isEmpty() ? std::nullopt : std::optional(screenList.front());
    }
    QPointF pointer() override { return pointerValue; }
    bool leftButtonDown() override { return leftDown; }
    void setCursor(CaptureCursor shape) override { cursor = shape; }
    // The picker owns the returned panel; the pointer kept in the list is valid until the panel's
    // destructor removes it.
    std::unique_ptr<CaptureOverlayPanel> makeOverlay(const CapturePickerScreen& screen,
                                                     const QImage& frozenImage) override {
        auto overlay = std::make_unique<Overlay>();
        overlay->desktop = this;
        overlay->frameValue = screen.screen.frame;
        overlay->image = frozenImage;
        overlays.push_back(overlay.get());
        return overlay;
    }
    std::unique_ptr<CaptureToolbarPanel> makeToolbar(std::shared_ptr<CaptureToolbarState> state,
                                                     const QRectF& frame) override {
        auto made = std::make_unique<Toolbar>();
        made->desktop = this;
        made->frameValue = frame;
        toolbar = made.get();
        // Shared with the picker, so a test can still read the state once the picker has given up
        // its toolbar.
        toolbarState = std::move(state);
        return made;
    }
    void releaseKeyboard() override {
        keyboard = nullptr;
        ++keyboardReleases;
    }
    quint64 activeForeignWindow() override { return activeWindow; }
    void activate(quint64 window) override { activated.append(window); }

    // Display ids count from 1, so id 2 looks for the frame of screenList[1]. Null once that
    // overlay has been destroyed.
    Overlay* overlayOn(quint32 displayID) {
        for (Overlay* overlay : overlays) {
            if (overlay->frameValue == screenList[displayID - 1].screen.frame)
                return overlay;
        }
        return nullptr;
    }
};

struct Outcome {
    int calls = 0;
    std::optional<CaptureSelection> selection;
    std::optional<Error> error;
};

// Holds the Outcome by reference; each test keeps it alive past the last event that could end the
// selection.
CaptureAreaPicker::Completion recordInto(Outcome& outcome) {
    return [&outcome](const CaptureAreaPicker::Result& result) {
        ++outcome.calls;
        if (const auto* selection = std::get_if<CaptureSelection>(&result))
            outcome.selection = *selection;
        else
            outcome.error = std::get<Error>(result);
    };
}

// Gives a picture for display 2 and none for display 1, so one call covers both cases. At scale 1
// the 1920 x 1080 picture has one pixel per point.
FrozenDisplays frozenSecondScreen() {
    const CaptureScreen second{2, QRectF(1512, 0, 1920, 1080), 1};
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return {{2, FrozenCaptureDisplay{*CaptureRegion::make(second), picture}}};
}

// Handles what is pending and returns without waiting, so callers that wait for a timer must loop.
void processEvents() {
    QCoreApplication::processEvents();
}

} // namespace

TEST(CaptureAreaPicker, ShowsAnOverlayPerScreenAndTheToolbarUnderThePointer) {
    FakeDesktop desktop;
    CaptureAreaPicker picker(desktop);
    Outcome outcome;
    picker.select(ScreenCaptureKind::area, 7, frozenSecondScreen(), recordInto(outcome));
    ASSERT_EQ(desktop.overlays.size(), 2u);
    EXPECT_TRUE(desktop.overlayOn(1)->image.isNull()); // no frozen picture: the live screen
    EXPECT_EQ(desktop.overlayOn(2)->image.size(), QSize(1920, 1080));
    EXPECT_TRUE(desktop.overlayOn(2)->shown);
    EXPECT_EQ(desktop.keyboard, desktop.overlayOn(2)); // the overlay under the pointer
    ASSERT_TRUE(desktop.toolbar);
    // Centred on the second screen: 1512 + (1920 - 700) / 2 = 2122. The lower edge, 977 + 56 =
    // 1033, is 22 above 1055, the end of that screen's less high rectangle.
    EXPECT_EQ(desktop.toolbar->frameValue, QRectF(2122, 977, 700, 56));
    EXPECT_TRUE(desktop.toolbar->visible);
    EXPECT_EQ(picker.toolbarState()->delay(), 0); // 7 is not a timer value
    // Lets queued work run before the cursor is looked at.
    processEvents();
    EXPECT_EQ(desktop.cursor, CaptureCursor::crosshair);
    // 8 to the right of the toolbar's left edge at 2122, and between its top at 977 and its bottom
    // at 1033.
    desktop.pointerValue = QPointF(2130, 1000); // over the toolbar's grip
    picker.refreshCursor();
    EXPECT_EQ(desktop.cursor, CaptureCursor::openHand);

    // Measuring: cut from the frozen picture, or by points at the screen's scale.
    EXPECT_EQ(desktop.overlayOn(2)->measureSelection(QRectF(10, 20, 100, 50)), QSizeF(100, 50));
    // Display 1 has no picture, so its scale of 2 counts: 100 x 50 points become 200 x 100 pixels.
    EXPECT_EQ(desktop.overlayOn(1)->measureSelection(QRectF(10, 20, 100, 50)), QSizeF(200, 100));
    EXPECT_EQ(outcome.calls, 0);
}

TEST(CaptureAreaPicker, AreaSelectionOnTheSecondScreenKeepsTheOverlaysUntilClosed) {
    FakeDesktop desktop;
    CaptureAreaPicker picker(desktop);
    Outcome outcome;
    picker.select(ScreenCaptureKind::area, 0, frozenSecondScreen(), recordInto(outcome));
    FakeDesktop::Overlay* second = desktop.overlayOn(2);
    second->onSelect(QRectF(10, 20, 100, 50));
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.selection);
    EXPECT_EQ(outcome.selection->kind, ScreenCaptureKind::area);
    EXPECT_EQ(outcome.selection->delay, 0);
    // The overlay measures y from the bottom and the region from the top: 1080 - 20 - 50 = 1010. x
    // and the size stay as they were.
    EXPECT_EQ(outcome.selection->region,
              (CaptureRegion{2, QRectF(1512, 0, 1920, 1080), QRectF(10, 1010, 100, 50), 1}));
    // Cut from the frozen pictures: the overlays stay, letting the mouse through.
    EXPECT_EQ(desktop.overlays.size(), 2u);
    EXPECT_TRUE(second->ignoresMouse);
    EXPECT_FALSE(second->closed);
    EXPECT_FALSE(desktop.toolbar);
    EXPECT_EQ(desktop.keyboard, nullptr);
    EXPECT_EQ(desktop.cursor, CaptureCursor::arrow);
    // The window that was in front is activated as soon as the selection ends, not when the
    // overlays close.
    EXPECT_EQ(desktop.activated, QList<quint64>{77});

    // A second ending changes nothing; Escape on a remaining overlay closes them.
    second->onSelect(QRectF(0, 0, 50, 50));
    EXPECT_EQ(outcome.calls, 1);
    // After the end, cancelling is plain clean-up: it closes the overlays but may not report a
    // cancellation.
    second->onCancel();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(desktop.overlays.empty());
    // Still a single entry: closing the overlays later must not take the focus from the user a
    // second time.
    EXPECT_EQ(desktop.activated, QList<quint64>{77});
}

TEST(CaptureAreaPicker, EscapeAndCancelEndWithCancellation) {
    // Three ways to cancel have to give the same result; the number is printed with a failure to
    // tell which one broke.
    for (int via = 0; via < 3; ++via) {
        FakeDesktop desktop;
        Outcome outcome;
        {
            CaptureAreaPicker picker(desktop);
            picker.select(ScreenCaptureKind::scrolling, 5, {}, recordInto(outcome));
            if (via == 0)
                desktop.overlayOn(1)->onCancel(); // Escape on an overlay
            else if (via == 1)
                desktop.toolbar->onCancel(); // the toolbar's Cancel
            else
                picker.finish(CancellationError::make()); // the controller
            ASSERT_EQ(outcome.calls, 1) << via;
            ASSERT_TRUE(outcome.error) << via;
            EXPECT_TRUE(CancellationError::matches(*outcome.error)) << via;
            // Cancelling from a panel must close the overlays at once. After a direct finish()
            // they are checked only once closePanels() has been called.
            if (via < 2) {
                EXPECT_TRUE(desktop.overlays.empty()) << via;
            }
            picker.closePanels();
            EXPECT_TRUE(desktop.overlays.empty()) << via;
            EXPECT_FALSE(desktop.toolbar) << via;
            EXPECT_EQ(desktop.keyboard, nullptr) << via;
            EXPECT_EQ(desktop.cursor, CaptureCursor::arrow) << via;
            EXPECT_EQ(desktop.activated, QList<quint64>{77}) << via;
            // Ending twice is allowed and must not call the completion again.
            picker.finish(CancellationError::make());
            EXPECT_EQ(outcome.calls, 1) << via;
        }
        // Checked once more after the picker's destructor has run.
        EXPECT_EQ(desktop.keyboard, nullptr);
    }
}

TEST(CaptureAreaPicker, ToolbarChoicesShapeTheSelection) {
    FakeDesktop desktop;
    CaptureAreaPicker picker(desktop);
    Outcome outcome;
    picker.select(ScreenCaptureKind::area, 0, frozenSecondScreen(), recordInto(outcome));
    FakeDesktop::Overlay* second = desktop.overlayOn(2);
    // select() may have cleared the overlay already, so the test counts from here.
    const int cleared = second->cleared;

    // Picking Area again refocuses the overlay under the pointer and clears it.
    desktop.keyboard = nullptr;
    desktop.toolbarState->selectMode(ScreenCaptureKind::area);
    EXPECT_EQ(second->cleared, cleared + 1);
    EXPECT_EQ(desktop.keyboard, second);
    // The pointer is on the second screen, so the other overlay keeps whatever was drawn on it.
    EXPECT_EQ(desktop.overlayOn(1)->cleared, 0);

    // Scrolling with the timer at 5: the selection has no delay.
    desktop.toolbarState->setDelay(5);
    // The mode is changed after select() was called with area; the selection must carry the mode
    // in force when it is drawn.
    desktop.toolbarState->selectMode(ScreenCaptureKind::scrolling);
    second->onSelect(QRectF(0, 0, 400, 300));
    ASSERT_TRUE(outcome.selection);
    EXPECT_EQ(outcome.selection->kind, ScreenCaptureKind::scrolling);
    EXPECT_EQ(outcome.selection->delay, 0);
    // Frozen pictures were passed in here as well, but they hold the overlays open for an area
    // selection and not for scrolling.
    EXPECT_TRUE(desktop.overlays.empty()); // a live capture: closed at once
}

TEST(CaptureAreaPicker, FullScreenTakesTheToolbarsScreenWithTheTimerValue) {
    // Without a delay the frozen pictures are used at once; with 3 they are not, and the overlays
    // go.
    for (const int delay : {0, 3}) {
        FakeDesktop desktop;
        CaptureAreaPicker picker(desktop);
        Outcome outcome;
        std::vector<CaptureRegion> immediate;
        picker.onImmediateFullScreen = [&](const CaptureRegion& region) {
            EXPECT_EQ(outcome.calls, 0); // before the selection is returned
            immediate.push_back(region);
        };
        // Starts as scrolling to show that the full screen button overrides the mode, and that the
        // delay then counts, though scrolling itself would drop it.
        picker.select(ScreenCaptureKind::scrolling, delay, frozenSecondScreen(), recordInto(outcome));
        desktop.toolbar->captureFullScreen();
        ASSERT_TRUE(outcome.selection);
        EXPECT_EQ(outcome.selection->kind, ScreenCaptureKind::fullScreen);
        EXPECT_EQ(outcome.selection->delay, delay);
        // The whole screen is the same measured from top or bottom: 1080 - 0 - 1080 = 0.
        EXPECT_EQ(outcome.selection->region,
                  (CaptureRegion{2, QRectF(1512, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1}));
        if (delay == 0) {
            ASSERT_EQ(immediate.size(), 1u);
            EXPECT_EQ(immediate.front(), outcome.selection->region);
            EXPECT_EQ(desktop.overlays.size(), 2u); // the pictures stay for the cut
            EXPECT_TRUE(desktop.overlayOn(2)->ignoresMouse);
        } else {
            EXPECT_TRUE(immediate.empty());
            EXPECT_TRUE(desktop.overlays.empty());
        }
    }
}

TEST(CaptureAreaPicker, TextCaptureKeepsTheToolbarAsItsStatus) {
    FakeDesktop desktop;
    CaptureAreaPicker picker(desktop);
    Outcome outcome;
    int cancelledProcessing = 0;
    picker.onCancelProcessing = [&] { ++cancelledProcessing; };
    picker.select(ScreenCaptureKind::text, 0, frozenSecondScreen(), recordInto(outcome));
    desktop.overlayOn(2)->onSelect(QRectF(10, 20, 100, 50));
    ASSERT_TRUE(outcome.selection);
    EXPECT_EQ(outcome.selection->kind, ScreenCaptureKind::text);
    // Text closes its overlays even with frozen pictures, unlike an area selection.
    EXPECT_TRUE(desktop.overlays.empty());
    ASSERT_TRUE(desktop.toolbar);
    EXPECT_TRUE(desktop.toolbar->visible);
    EXPECT_EQ(desktop.keyboard, desktop.toolbar); // Escape reaches the toolbar
    EXPECT_EQ(picker.toolbarState()->phase(), CaptureToolbarPhase::processing);
    // The foreign window has to wait, since the toolbar still needs the keyboard. It is activated
    // below, when the result is shown.
    EXPECT_TRUE(desktop.activated.isEmpty());

    // Cancel now stops the recognition instead of the ended selection.
    desktop.toolbar->onCancel();
    // The same callback has a new meaning after the selection: it goes to onCancelProcessing, and
    // the completion stays at one call.
    EXPECT_EQ(cancelledProcessing, 1);
    EXPECT_EQ(outcome.calls, 1);

    // The result shows, then fades and goes.
    FakeDesktop::Toolbar* toolbar = desktop.toolbar;
    // The picker gives up its toolbar at once, so toolbar() is null, while the panel itself lives
    // on and stays visible for the time given.
    picker.showTextResult(CaptureToolbarPhase::copied, 30ms);
    EXPECT_EQ(picker.toolbar(), nullptr);
    EXPECT_EQ(desktop.keyboard, nullptr);
    EXPECT_EQ(desktop.activated, QList<quint64>{77});
    EXPECT_EQ(desktop.toolbarState->phase(), CaptureToolbarPhase::copied);
    EXPECT_EQ(desktop.toolbarState->statusText(), QStringLiteral("Text copied"));
    EXPECT_TRUE(toolbar->visible);
    QElapsedTimer clock;
    clock.start();
    // The toolbar's destructor sets the pointer to null, which ends the loop. The limit of two
    // seconds turns a toolbar that stays into a failure instead of a hang. The local pointer above
    // must not be used after this.
    while (desktop.toolbar && clock.elapsed() < 2000)
        processEvents();
    EXPECT_FALSE(desktop.toolbar);                            // the fade let it go
    picker.showTextResult(CaptureToolbarPhase::noText, 10ms); // no toolbar any more: nothing
}

TEST(CaptureAreaPicker, DismissingTheResultEarlySkipsTheFade) {
    FakeDesktop desktop;
    CaptureAreaPicker picker(desktop);
    Outcome outcome;
    picker.select(ScreenCaptureKind::text, 0, {}, recordInto(outcome));
    desktop.overlayOn(1)->onSelect(QRectF(10, 20, 100, 50));
    // Kept before the result is shown, because picker.toolbar() no longer returns the panel
    // afterwards.
    FakeDesktop::Toolbar* toolbar = desktop.toolbar;
    picker.showTextResult(CaptureToolbarPhase::noText, 20ms);
    // Hiding does not destroy the panel yet, so reading it on the next line is still valid; the
    // loop below waits for its end.
    toolbar->onCancel(); // Cancel while the result shows: hidden at once
    EXPECT_FALSE(toolbar->visible);
    QElapsedTimer clock;
    clock.start();
    while (desktop.toolbar && clock.elapsed() < 2000)
        processEvents();
    EXPECT_FALSE(desktop.toolbar);
}

TEST(CaptureAreaPicker, TextCaptureWithATimerHidesTheToolbarUntilDismissed) {
    FakeDesktop desktop;
    CaptureAreaPicker picker(desktop);
    Outcome outcome;
    picker.select(ScreenCaptureKind::text, 3, {}, recordInto(outcome));
    desktop.overlayOn(1)->onSelect(QRectF(10, 20, 100, 50));
    ASSERT_TRUE(outcome.selection);
    // A text selection keeps its delay, where scrolling sets it to 0.
    EXPECT_EQ(outcome.selection->delay, 3);
    ASSERT_TRUE(picker.toolbar());
    // The toolbar exists but is hidden, so that it can come back for the result without being in
    // view meanwhile.
    EXPECT_FALSE(desktop.toolbar->visible);
    EXPECT_EQ(desktop.keyboard, nullptr);
    // A hidden toolbar needs no keyboard, so the foreign window is activated right after the
    // selection and not at the result as without a timer.
    EXPECT_EQ(desktop.activated, QList<quint64>{77});
    // Destroys the hidden toolbar at once, with no fade to wait for.
    picker.dismissToolbar();
    EXPECT_FALSE(desktop.toolbar);
    EXPECT_EQ(desktop.keyboard, nullptr);
}

TEST(CaptureAreaPicker, OurOwnWindowInFrontIsNotReactivatedAndDroppingThePickerReleasesEverything) {
    FakeDesktop desktop;
    // With 0 there is no foreign window to return to, and activate() must not be called at all.
    desktop.activeWindow = 0;
    Outcome outcome;
    {
        CaptureAreaPicker picker(desktop);
        picker.select(ScreenCaptureKind::area, 0, {}, recordInto(outcome));
        // Shows that the keyboard was really taken, or the null after the scope would prove
        // nothing.
        EXPECT_NE(desktop.keyboard, nullptr);
    }
    EXPECT_TRUE(desktop.overlays.empty());
    EXPECT_FALSE(desktop.toolbar);
    EXPECT_EQ(desktop.keyboard, nullptr);
    EXPECT_TRUE(desktop.activated.isEmpty());
    // Dropping the picker is no cancellation: the completion is not called, so a caller that waits
    // for it must call finish() first.
    EXPECT_EQ(outcome.calls, 0);
}
