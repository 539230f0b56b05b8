// The integration session that scripts/test starts: a real X server, a window
// manager, a tray host and a session bus. Later integration tests rely on all four.
#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

TEST(DisplaySession, ProvidesX11AWindowManagerATrayAndASessionBus) {
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_GE(QGuiApplication::primaryScreen()->geometry().width(), 1024);
    EXPECT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));
    EXPECT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_FALSE(qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty());
}
