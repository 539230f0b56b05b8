// The real application's hot keys in the test session's X server, driven by
// physical key codes through XTest as a user's keyboard would: a hot key opens its
// window once for every press however long it is held (the window it opens takes
// the keyboard while the key is still down).
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/PhysicalKeys.h"
#include "tests/support/RunningApp.h"

#include <chrono>

using brovik::testing::appExecutable;
using brovik::testing::PhysicalKeys;
using brovik::testing::RunningApp;
using brovik::testing::writeDefaults;
using namespace std::chrono_literals;

namespace {

// Whether a window with exactly that name is shown.
bool windowShown(const QString& name) {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^%1$").arg(name)});
    search.waitForFinished(5000);
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

class KeyboardApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
        ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    }

    bool start() { return app.start() && app.waitUntilRunning(); }

    // Presses the chord `times` times, each held for `hold`, and counts the presses
    // that showed the window `name` (each shown window is closed with Escape).
    int windowsOpened(std::initializer_list<xcb_keycode_t> chord, const QString& name,
                      std::chrono::milliseconds hold, int times) {
        int opened = 0;
        for (int i = 0; i < times; ++i) {
            keys.chord(chord, hold);
            if (!QTest::qWaitFor([&] { return windowShown(name); }, 4000))
                continue;
            ++opened;
            keys.chord({PhysicalKeys::escape});
            if (!QTest::qWaitFor([&] { return !windowShown(name); }, 4000))
                ADD_FAILURE() << "Escape left " << qPrintable(name) << " open";
        }
        return opened;
    }

    QTemporaryDir home;
    RunningApp app{home.path()};
    PhysicalKeys keys;
};

TEST_F(KeyboardApp, EveryPressOfTheCaptureAndColourHotKeysOpensTheirWindowHoweverLongItIsHeld) {
    ASSERT_TRUE(start()) << qPrintable(app.log);
    for (const auto hold : {50ms, 100ms, 300ms}) {
        EXPECT_EQ(windowsOpened({PhysicalKeys::super, PhysicalKeys::shift, PhysicalKeys::two},
                                QStringLiteral("Pandelworth capture overlay"), hold, 6),
                  6)
            << "capture hot key held " << hold.count() << " ms";
        EXPECT_EQ(windowsOpened({PhysicalKeys::super, PhysicalKeys::alt, PhysicalKeys::c},
                                QStringLiteral("Pandelworth colour picker"), hold, 6),
                  6)
            << "colour hot key held " << hold.count() << " ms";
    }
}

} // namespace
