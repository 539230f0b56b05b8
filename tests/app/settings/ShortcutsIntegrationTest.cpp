// The Shortcuts page of the real application in the test session's X server,
// driven by physical key codes through XTest as a user's keyboard would: a new
// combination recorded for the bar replaces the old one at once and after a
// restart, and a combination another X client grabbed first is stored but
// reported as unavailable.
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/PhysicalKeys.h"
#include "tests/support/RunningApp.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

using brovik::testing::appExecutable;
using brovik::testing::barShown;
using brovik::testing::PhysicalKeys;
using brovik::testing::RunningApp;
using brovik::testing::xdotool;

namespace {

// Evdev key codes of a PC keyboard.
constexpr xcb_keycode_t keyB = 56, keyN = 57;

// Another program's global shortcut: a passive grab of Super+Alt+N on the root window.
class OtherProgramsShortcut {
public:
    OtherProgramsShortcut()
        : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Mod4 is Super and Mod1 Alt on the session's keyboard.
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 0, root_, XCB_MOD_MASK_4 | XCB_MOD_MASK_1, keyN,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        granted_ = !error;
        std::free(error);
    }
    ~OtherProgramsShortcut() { xcb_disconnect(connection_); }
    OtherProgramsShortcut(const OtherProgramsShortcut&) = delete;
    OtherProgramsShortcut& operator=(const OtherProgramsShortcut&) = delete;

    bool granted() const { return granted_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    bool granted_ = false;
};

QJsonObject storedSettings(const QString& home) {
    QFile file(home + QStringLiteral("/.config/Brovik/defaults.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool settingsShown() {
    return brovik::testing::runShell(QStringLiteral(
               "xdotool search --onlyvisible --name '^Pandelworth Settings$' | grep -q .")) == 0;
}

// Opens Settings from the tray ("Settings…" is the item above "Quit Pandelworth")
// and goes to the Shortcuts tab, the third.
::testing::AssertionResult openShortcutsPage() {
    std::optional<QPoint> icon;
    if (!QTest::qWaitFor([&] { return (icon = brovik::testing::trayIconCentre()).has_value(); }, 20000))
        return ::testing::AssertionFailure() << "no tray icon";
    if (!brovik::testing::openTrayMenu(*icon, QStringLiteral("3")))
        return ::testing::AssertionFailure() << "the tray menu did not open";
    xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
    if (!QTest::qWaitFor(settingsShown, 10000))
        return ::testing::AssertionFailure() << "no settings window";
    QTest::qWait(300);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+Tab")});
    QTest::qWait(300);
    return ::testing::AssertionSuccess();
}

// Presses the bar recorder's "Change…" (the page's first control) and then the chord.
void recordForTheBar(PhysicalKeys& keys, std::initializer_list<xcb_keycode_t> chord) {
    xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")});
    QTest::qWait(300);
    keys.chord(chord);
    keys.sync();
}

// Whether the chord shows the bar (closed again with Escape when it does).
bool chordOpensTheBar(PhysicalKeys& keys, std::initializer_list<xcb_keycode_t> chord, int waitMs) {
    keys.chord(chord);
    keys.sync();
    if (!QTest::qWaitFor(barShown, waitMs))
        return false;
    keys.chord({PhysicalKeys::escape});
    if (!QTest::qWaitFor([] { return !barShown(); }, 4000))
        ADD_FAILURE() << "Escape left the bar open";
    return true;
}

} // namespace

TEST(ShortcutsPage, ARecordedBarShortcutReplacesTheOldOneAlsoAfterARestartAndAHeldOneIsReported) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(
        brovik::testing::writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    PhysicalKeys keys;
    const auto superShiftV = {PhysicalKeys::super, PhysicalKeys::shift, PhysicalKeys::v};
    const auto superAltB = {PhysicalKeys::super, PhysicalKeys::alt, keyB};

    {
        RunningApp app(home.path());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        ASSERT_TRUE(openShortcutsPage()) << qPrintable(app.log);
        recordForTheBar(keys, superAltB);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QJsonObject stored = storedSettings(home.path());
                return stored.value(QStringLiteral("hotkeyKeyCode")).toInt() == 11 &&
                       stored.value(QStringLiteral("hotkeyModifiers")).toInt() == 0x900;
            },
            5000))
            << qPrintable(QJsonDocument(storedSettings(home.path())).toJson());
        // Recording went to the page, not to a hot key.
        EXPECT_FALSE(barShown());
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});

        EXPECT_TRUE(chordOpensTheBar(keys, superAltB, 8000)) << qPrintable(app.log);
        EXPECT_FALSE(chordOpensTheBar(keys, superShiftV, 1500));
    }
    {
        RunningApp app(home.path());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        EXPECT_TRUE(chordOpensTheBar(keys, superAltB, 8000)) << qPrintable(app.log);
        EXPECT_FALSE(chordOpensTheBar(keys, superShiftV, 1500));

        // Another program holds Super+Alt+N: recorded all the same, stored, and reported.
        OtherProgramsShortcut other;
        ASSERT_TRUE(other.granted());
        ASSERT_TRUE(openShortcutsPage()) << qPrintable(app.log);
        recordForTheBar(keys, {PhysicalKeys::super, PhysicalKeys::alt, keyN});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return storedSettings(home.path()).value(QStringLiteral("hotkeyKeyCode")).toInt() == 45; },
            5000))
            << qPrintable(app.log);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return app.log.contains(QStringLiteral("Super+Alt+N is stored, but it cannot be registered"));
            },
            5000))
            << qPrintable(app.log);
        EXPECT_EQ(storedSettings(home.path()).value(QStringLiteral("hotkeyModifiers")).toInt(), 0x900);
    }
}
