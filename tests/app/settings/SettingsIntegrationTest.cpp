// The settings window of the real application in the test session's X server:
// opened from the tray, its Privacy page excludes a running application that
// has a desktop entry, and from then on that application's copies are not kept
// while another program's are.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/RunningApp.h"
#include "tests/support/StoreProbe.h"

#include <xcb/xcb.h>

#include <optional>

using namespace brovik::testing;

namespace {

// A program of the test's own: one mapped top-level window with a window
// class and a title, as a real application's window has them.
class ScriptedApplicationWindow {
public:
    ScriptedApplicationWindow(const QByteArray& instance, const QByteArray& windowClass,
                              const QByteArray& title)
        : connection_(xcb_connect(nullptr, nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t background = screen->white_pixel;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 60, 60, 320, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        const QByteArray wmClass = instance + '\0' + windowClass + '\0';
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                            8, uint32_t(wmClass.size()), wmClass.constData());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~ScriptedApplicationWindow() { xcb_disconnect(connection_); }
    ScriptedApplicationWindow(const ScriptedApplicationWindow&) = delete;
    ScriptedApplicationWindow& operator=(const ScriptedApplicationWindow&) = delete;

    QString id() const { return QString::number(window_); }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = XCB_NONE;
};

// Makes the window active, as a click on it would, and waits until the window manager says so.
bool activate(const ScriptedApplicationWindow& window) {
    xdotool({QStringLiteral("windowactivate"), window.id()});
    return QTest::qWaitFor(
        [&] {
            return runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) == window.id();
        },
        5000);
}

} // namespace

TEST(SettingsWindow, ThePrivacyPageExcludesARunningApplicationFromTheTray) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(
        brovik::testing::writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    // The scripted application is installed as applications are: a desktop entry
    // that names its window class.
    const QString applications = home.filePath(QStringLiteral(".local/share/applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    {
        QFile entry(QDir(applications).filePath(QStringLiteral("org.example.ScriptedNotes.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Scripted Notes\nExec=scripted-notes %F\n"
                    "StartupWMClass=ScriptedNotes\n");
    }
    const QString storePath = home.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));
    const QString settingsPath = home.filePath(QStringLiteral(".config/Brovik/defaults.json"));

    ScriptedApplicationWindow notes("scripted-notes", "ScriptedNotes", "Notes of the test");
    ScriptedApplicationWindow other("other-editor", "OtherEditor", "Another program");

    RunningApp app(home.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
    std::optional<QPoint> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 20000))
        << "no tray icon";

    // "Settings…", the item above "Quit Pandelworth" (the updates item is greyed).
    ASSERT_TRUE(openTrayMenu(*icon, QStringLiteral("3"))) << "the menu did not open";
    ASSERT_TRUE(xdotool(
        {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return windowNamedShown(QStringLiteral("^Pandelworth Settings$")); }, 10000))
        << qPrintable(app.log);
    QTest::qWait(300);

    // The Privacy tab (the fifth: Ctrl+Tab moves along the tabs), "Add App…" (the
    // page's first control), and the chooser searched for the application.
    QStringList keys{QStringLiteral("key")};
    for (int i = 0; i < 4; ++i)
        keys << QStringLiteral("ctrl+Tab");
    keys << QStringLiteral("Tab") << QStringLiteral("space");
    ASSERT_TRUE(xdotool(keys));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return windowNamedShown(QStringLiteral("^Choose Applications$")); }, 10000))
        << qPrintable(app.log);
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("Scripted Notes")}));
    QTest::qWait(200);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return !windowNamedShown(QStringLiteral("^Choose Applications$")); }, 5000));
    // Stored at once, under the identifier the application's windows are known by.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile settings(settingsPath);
            return settings.open(QIODevice::ReadOnly) &&
                   settings.readAll().contains("org.example.ScriptedNotes");
        },
        5000));

    // A copy made while the excluded application is in front is not kept...
    ASSERT_TRUE(activate(notes));
    ASSERT_TRUE(copyText(QStringLiteral("a secret from the notes")));
    QTest::qWait(1500);
    EXPECT_EQ(storedCount(storePath, 0), 0) << qPrintable(app.log);
    // ...and one made in another program is.
    ASSERT_TRUE(activate(other));
    ASSERT_TRUE(copyText(QStringLiteral("a copy from another program")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedCount(storePath, 0) == 1; }, 10000))
        << qPrintable(app.log);
    QTest::qWait(500);
    EXPECT_EQ(storedCount(storePath, 0), 1);
}
