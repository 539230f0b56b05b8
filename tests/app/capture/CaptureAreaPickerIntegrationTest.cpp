/*
 * Drives the picker's real windows on an X display while a second xcb connection plays another
 * program, which owns the active window and sends pointer and key input through XTest. The fixture
 * splits the screen into two monitors with xrandr and makes that program's window active before a
 * test starts. A test then calls select(), waits until the overlays are up and the keyboard is
 * taken, sends input, and polls the Outcome its completion fills. Polling is needed because input,
 * windows and monitor changes all travel through the X server. Whether the picker holds the
 * keyboard is found out by trying to grab it from the other connection.
 */
#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/capture/picker/CapturePickerWindows.h"
#include "app/capture/picker/CaptureSelectionPanel.h"
#include "app/capture/picker/CaptureSelectionToolbar.h"
#include "app/capture/screens/DesktopScreenCapture.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace brovik;

namespace {

// False when xrandr cannot start, needs more than ten seconds or exits with an error. The clean-up
// calls ignore the result.
bool runXrandr(const QStringList& arguments) {
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), arguments);
    return xrandr.waitForFinished(10000) && xrandr.exitCode() == 0;
}

// Another program on the session's display: its own connection, a managed window it
// keeps active, and the pointer and keyboard through XTest.
class OtherProgram {
public:
    OtherProgram() {
        // A null name takes the display from DISPLAY. The connection has to be separate from Qt's,
        // as a client's own keyboard grab would not stop it from grabbing again.
        connection_ = xcb_connect(nullptr, nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        symbols_ = xcb_key_symbols_alloc(connection_);
    }
    ~OtherProgram() {
        // Freed before the disconnect, because the symbol table keeps using the connection it was
        // made with.
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }

    // A plain window, mapped and made active by the window manager.
    xcb_window_t openWindow() {
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen_->white_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 100, 100, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        // WM_CLASS holds two strings, instance and class, each with its own terminator. sizeof
        // counts all 19 bytes, where strlen would stop after the 6 of "editor".
        const char wmClass[] = "editor\0OtherEditor";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                            8, sizeof wmClass, wmClass);
        xcb_map_window(connection_, window_);
        // xcb buffers requests until a flush. The id is returned before the window manager has
        // dealt with the window, so SetUp polls until it is active.
        xcb_flush(connection_);
        return window_;
    }
    // Reads what the window manager published on the root window. XCB_NONE means the property is
    // missing, unreadable or not one 32-bit value.
    xcb_window_t activeWindow() {
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        // The last argument counts 32-bit units, so one unit asks for the 4 bytes tested below.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, screen_->root, active, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        xcb_window_t window = XCB_NONE;
        if (reply && xcb_get_property_value_length(reply) == 4)
            window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        // Replies belong to the caller and come from malloc; free accepts the null of a failed
        // request too.
        std::free(reply);
        return window;
    }
    // Asks the X server itself. The focus can differ from the window manager's active window, so
    // tests that care compare both.
    xcb_window_t focusWindow() {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }
    void activate(xcb_window_t window) {
        xcb_client_message_event_t event;
        // The whole 32-byte event is sent, so fields not set below must go out as zero.
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;
        // Requests to the window manager go to the root window with these masks. It may ignore
        // them or act later, so the caller has to check and repeat.
        xcb_send_event(connection_, 0, screen_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }
    // Whether this program could take the keyboard now (it lets go at once).
    bool keyboardIsFree() {
        // While another client holds the keyboard the reply carries a different status, which is
        // how a test sees the picker's grab.
        xcb_grab_keyboard_reply_t* reply =
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 0, screen_->root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (free)
            xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        // Without this flush the ungrab could stay in the buffer, and this program would itself
        // keep the keyboard from the picker.
        xcb_flush(connection_);
        return free;
    }
    void movePointer(QPoint to) { fake(XCB_MOTION_NOTIFY, 0, to); }
    void press(QPoint at) {
        // XTest presses a button wherever the pointer is, so the pointer has to be there first.
        movePointer(at);
        fake(XCB_BUTTON_PRESS, 1, at);
    }
    void release(QPoint at) {
        movePointer(at);
        fake(XCB_BUTTON_RELEASE, 1, at);
    }
    void drag(QPoint from, QPoint to) {
        press(from);
        // The picker lives in this same process: qWait runs its event loop, so it handles the
        // press before the moves arrive.
        QTest::qWait(30);
        for (int step = 1; step <= 4; ++step) {
            // Multiplying before dividing makes the last step land exactly on the target: from x
            // 100 to 300 the stops are 150, 200, 250 and 300.
            movePointer(from + (to - from) * step / 4);
            QTest::qWait(20);
        }
        release(to);
    }
    void key(xcb_keysym_t symbol) {
        // Null when the keyboard layout has no such key; then nothing is typed. Otherwise the
        // first code is pressed and released without modifiers.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, symbol);
        if (!codes)
            return;
        const xcb_keycode_t code = codes[0];
        std::free(codes);
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char* name) {
        // The 0 lets the server create an unknown name, so XCB_NONE is left for a failed request.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }
    void fake(std::uint8_t type, std::uint8_t detail, QPoint at) {
        // Coordinates are 16-bit in the X protocol, hence the casts.
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, screen_->root, std::int16_t(at.x()),
                            std::int16_t(at.y()), 0);
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_key_symbols_t* symbols_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
};

// The session's screen split into two monitors of half its width, "brovik-left" (with
// the screen's output) and "brovik-right", for the length of a test.
class TwoScreens : public ::testing::Test {
protected:
    void SetUp() override {
        removeMonitors(); // left over from an interrupted run
        // Qt learns of monitor changes through events. Measuring before it is back to one screen
        // would halve a half.
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }));
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        // An odd width loses a column: 1921 gives two monitors of 960.
        half_ = size.width() / 2;
        // For 1920 x 1080 the geometry reads 960/254x1080/286+0+0. outputName() runs before the
        // new monitor exists, so it still reads the original one.
        ASSERT_TRUE(
            runXrandr({QStringLiteral("--setmonitor"), QStringLiteral("brovik-left"),
                       QStringLiteral("%1/254x%2/286+0+0").arg(half_).arg(size.height()), outputName()}));
        // %1 is filled in twice, as width and as x offset: 960/254x1080/286+960+0. The output
        // already went to the left monitor, so this one has none.
        ASSERT_TRUE(runXrandr({QStringLiteral("--setmonitor"), QStringLiteral("brovik-right"),
                               QStringLiteral("%1/254x%2/286+%1+0").arg(half_).arg(size.height()),
                               QStringLiteral("none")}));
        const QRect right(half_, 0, half_, size.height());
        // Two screens are not enough: the right one must have its final geometry, since the tests
        // compute global points from half_.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QList<QScreen*> screens = QGuiApplication::screens();
            return screens.size() == 2 && std::any_of(screens.begin(), screens.end(),
                                                      [&](QScreen* s) { return s->geometry() == right; });
        }));
        previous_ = program_.openWindow();
        // The first activation may come before the window is managed, so it is repeated every 50
        // ms until both active window and focus agree.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (program_.activeWindow() == previous_ && program_.focusWindow() == previous_)
                return true;
            program_.activate(previous_);
            QTest::qWait(50);
            return false;
        }));
        // If somebody else held the keyboard here, a busy keyboard would later prove nothing about
        // the picker.
        ASSERT_TRUE(program_.keyboardIsFree());
    }
    void TearDown() override {
        // googletest calls TearDown even when SetUp failed half way, so the monitors go then too.
        // The wait's result is dropped, as the next SetUp waits again.
        removeMonitors();
        (void)QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; });
    }
    // Deleting a monitor that does not exist fails in xrandr, which is harmless here.
    static void removeMonitors() {
        runXrandr({QStringLiteral("--delmonitor"), QStringLiteral("brovik-left")});
        runXrandr({QStringLiteral("--delmonitor"), QStringLiteral("brovik-right")});
    }
    static QString outputName() {
        QProcess xrandr;
        xrandr.start(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
        xrandr.waitForFinished(10000);
        // " 0: +*screen 1920/508x1080/286+0+0  screen": the last word names the output.
        const QList<QByteArray> lines = xrandr.readAllStandardOutput().split('\n');
        return lines.size() > 1 ? QString::fromUtf8(lines[1].simplified().split(' ').last()) : QString();
    }
    // Turns a point of the right monitor into a global one: on a 1920 wide screen onRight(100,
    // 100) is (1060, 100).
    QPoint onRight(int x, int y) const { return QPoint(half_ + x, y); }

    CaptureToolbarPanel* toolbarOf(CaptureAreaPicker& picker) { return picker.toolbar(); }
    // The list mixes overlays and toolbar, told apart by the type of their content. Null while no
    // toolbar is there.
    CaptureSelectionToolbar* toolbarWidget(CapturePickerWindows& windows) {
        for (CaptureSelectionPanel* panel : windows.windows()) {
            if (auto* toolbar = qobject_cast<CaptureSelectionToolbar*>(panel->content()))
                return toolbar;
        }
        return nullptr;
    }
    bool overlaysReady(CapturePickerWindows& windows) {
        QTest::qWait(50);
        // Three windows are an overlay for each of the two screens plus the toolbar. A busy
        // keyboard means input sent now reaches the picker.
        return windows.windows().size() == 3 && !program_.keyboardIsFree();
    }

    OtherProgram program_;
    xcb_window_t previous_ = XCB_NONE;
    int half_ = 0;
};

// Counts completions besides keeping the latest result, so a second call cannot go unnoticed.
struct Outcome {
    int calls = 0;
    std::optional<CaptureSelection> selection;
    std::optional<Error> error;
};

// The callback keeps a reference, so the Outcome has to outlive the picker; the tests declare it
// first for that reason.
CaptureAreaPicker::Completion recordInto(Outcome& outcome) {
    return [&outcome](const CaptureAreaPicker::Result& result) {
        ++outcome.calls;
        if (const auto* selection = std::get_if<CaptureSelection>(&result))
            outcome.selection = *selection;
        else
            outcome.error = std::get<Error>(result);
    };
}

// Screens are asked for when the callback runs, not fixed when the windows object is made.
CapturePickerWindows makeWindows() {
    return CapturePickerWindows([] { return DesktopScreenCapture::shared().screens(); });
}

} // namespace

TEST_F(TwoScreens, ADragOnTheSecondScreenSelectsItsArea) {
    CapturePickerWindows windows = makeWindows();
    const QList<CapturePickerScreen> screens = windows.screens();
    ASSERT_EQ(screens.size(), 2);
    ASSERT_TRUE(screens[1].screen.displayID);
    Outcome outcome;
    // Set before select(), because the toolbar goes to the screen under the pointer.
    program_.movePointer(onRight(500, 500));
    CaptureAreaPicker picker(windows);
    picker.select(ScreenCaptureKind::area, 0, {}, recordInto(outcome));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlaysReady(windows); }));

    // Too small: nothing happens.
    program_.drag(onRight(100, 100), onRight(110, 110));
    // A completion that must not come cannot be polled for, so it gets a fixed time to show up.
    QTest::qWait(200);
    EXPECT_EQ(outcome.calls, 0);

    program_.drag(onRight(100, 100), onRight(300, 250));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls == 1; }));
    ASSERT_TRUE(outcome.selection);
    EXPECT_EQ(outcome.selection->kind, ScreenCaptureKind::area);
    EXPECT_EQ(outcome.selection->region.displayID, *screens[1].screen.displayID);
    // Relative to the second screen, not global: the drag ran from (half_ + 100, 100) to (half_ +
    // 300, 250), giving 200 x 150 at (100, 100).
    EXPECT_EQ(outcome.selection->region.sourceRect, QRectF(100, 100, 200, 150));
    // The overlays stay for the cut; the keyboard is free again and the window that was
    // active before still is.
    EXPECT_TRUE(program_.keyboardIsFree());
    EXPECT_EQ(program_.activeWindow(), previous_);
    picker.closePanels();
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.windows().isEmpty(); }));
}

TEST_F(TwoScreens, EscapeCancelsAndGivesEverythingBack) {
    CapturePickerWindows windows = makeWindows();
    Outcome outcome;
    program_.movePointer(onRight(500, 500));
    CaptureAreaPicker picker(windows);
    picker.select(ScreenCaptureKind::area, 0, {}, recordInto(outcome));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlaysReady(windows); }));
    // The server hands the key to the holder of the keyboard, which overlaysReady() has just found
    // to be taken.
    program_.key(XK_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls == 1; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(CancellationError::matches(*outcome.error));
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.windows().isEmpty(); }));
    EXPECT_TRUE(program_.keyboardIsFree());
    EXPECT_EQ(program_.activeWindow(), previous_);
    // Focus is checked besides the active window, as the one could come back without the other.
    EXPECT_EQ(program_.focusWindow(), previous_);
}

TEST_F(TwoScreens, ScrollingWithATimerSelectsWithoutDelay) {
    CapturePickerWindows windows = makeWindows();
    Outcome outcome;
    program_.movePointer(onRight(500, 500));
    CaptureAreaPicker picker(windows);
    // Starts with a timer of 5, which the selection must drop to 0 for scrolling.
    picker.select(ScreenCaptureKind::scrolling, 5, {}, recordInto(outcome));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlaysReady(windows); }));
    program_.drag(onRight(50, 300), onRight(450, 700));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls == 1; }));
    ASSERT_TRUE(outcome.selection);
    EXPECT_EQ(outcome.selection->kind, ScreenCaptureKind::scrolling);
    EXPECT_EQ(outcome.selection->delay, 0);
    // Nobody calls closePanels() here: unlike an area selection, scrolling has to take its
    // overlays away by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.windows().isEmpty(); }));
    EXPECT_TRUE(program_.keyboardIsFree());
}

TEST_F(TwoScreens, FullScreenOnTheSecondScreenKeepsTheOverlays) {
    CapturePickerWindows windows = makeWindows();
    const QList<CapturePickerScreen> screens = windows.screens();
    Outcome outcome;
    std::optional<CaptureRegion> immediate;
    program_.movePointer(onRight(500, 500));
    CaptureAreaPicker picker(windows);
    picker.onImmediateFullScreen = [&](const CaptureRegion& region) {
        // Runs inside the callback to pin the order: the region is announced before the completion
        // is called.
        EXPECT_EQ(outcome.calls, 0);
        immediate = region;
    };
    picker.select(ScreenCaptureKind::area, 0, {}, recordInto(outcome));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlaysReady(windows); }));
    CaptureSelectionToolbar* toolbar = toolbarWidget(windows);
    ASSERT_TRUE(toolbar);
    // Looked up by its label, so renaming the button breaks this test.
    QAbstractButton* fullScreen = toolbar->button(QStringLiteral("Full Screen"));
    const QPoint centre = fullScreen->mapToGlobal(fullScreen->rect().center());
    EXPECT_GE(centre.x(), half_); // the toolbar is on the screen under the pointer
    program_.press(centre);
    QTest::qWait(30);
    program_.release(centre);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls == 1; }));
    ASSERT_TRUE(outcome.selection);
    EXPECT_EQ(outcome.selection->kind, ScreenCaptureKind::fullScreen);
    EXPECT_EQ(outcome.selection->delay, 0);
    EXPECT_EQ(outcome.selection->region.displayID, *screens[1].screen.displayID);
    // The whole second screen in its own coordinates, hence an origin of 0 and not half_.
    EXPECT_EQ(outcome.selection->region.sourceRect, QRectF(0, 0, half_, screens[1].screen.frame.height()));
    ASSERT_TRUE(immediate);
    EXPECT_EQ(*immediate, outcome.selection->region);
    // One less than while selecting: the toolbar is gone.
    EXPECT_EQ(windows.windows().size(), 2); // the overlays stay until closed
    EXPECT_TRUE(program_.keyboardIsFree());
    picker.closePanels();
}

TEST_F(TwoScreens, DroppingAPickerMidSelectionReleasesTheKeyboard) {
    CapturePickerWindows windows = makeWindows();
    Outcome outcome;
    {
        CaptureAreaPicker picker(windows);
        picker.select(ScreenCaptureKind::text, 0, {}, recordInto(outcome));
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlaysReady(windows); }));
    }
    // Tested without waiting, so the picker's destructor itself must have let go of the keyboard.
    EXPECT_TRUE(program_.keyboardIsFree());
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.windows().isEmpty(); }));

    // A text selection keeps the toolbar with the keyboard until it is dismissed.
    CaptureAreaPicker picker(windows);
    // Uses the same Outcome again. The wait for one call below holds only if the dropped picker
    // did not call its completion.
    picker.select(ScreenCaptureKind::text, 0, {}, recordInto(outcome));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlaysReady(windows); }));
    program_.drag(onRight(100, 100), onRight(300, 250));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls == 1; }));
    // The selection has ended, yet the keyboard must stay taken so that the toolbar can still get
    // Escape.
    EXPECT_FALSE(program_.keyboardIsFree());
    picker.dismissToolbar();
    EXPECT_TRUE(program_.keyboardIsFree());
    EXPECT_EQ(program_.activeWindow(), previous_);
    EXPECT_EQ(program_.focusWindow(), previous_);
}
