/*
 * Checks how the toolkit's screens are turned into capture screens: their frames are flipped into
 * global points with y running up, and each takes its display number from a monitor found by name.
 * Separately it checks the identifiers by which a display is recognised again, made from its EDID
 * or, failing that, from its output name and place. They have to come out the same for the same
 * input and differ when the input does.
 */
#include "app/capture/screens/CaptureScreens.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;

TEST(CaptureScreens, GlobalFramesFlipAgainstThePrimaryScreen) {
    struct Case {
        QRect geometry;
        QRect primary;
        QRectF frame;
    };
    // The origin is the lower left corner of the primary screen. The second screen ends at 1080,
    // below the primary's 982, so its y is 982 - 1080 = -98. In the last case the primary itself
    // is offset: x is 0 - 1920 and y is 100 + 1080 - 1080 = 100.
    for (const Case& c :
         {Case{QRect(0, 0, 1512, 982), QRect(0, 0, 1512, 982), QRectF(0, 0, 1512, 982)},
          Case{QRect(1512, 0, 1920, 1080), QRect(0, 0, 1512, 982), QRectF(1512, -98, 1920, 1080)},
          Case{QRect(0, 982, 1920, 1080), QRect(0, 0, 1512, 982), QRectF(0, -1080, 1920, 1080)},
          Case{QRect(0, -1080, 1920, 1080), QRect(0, 0, 1920, 1080), QRectF(0, 1080, 1920, 1080)},
          Case{QRect(0, 0, 1920, 1080), QRect(1920, 100, 1920, 1080), QRectF(-1920, 100, 1920, 1080)}}) {
        EXPECT_EQ(CaptureScreens::globalFrame(c.geometry, c.primary), c.frame);
    }
}

TEST(CaptureScreens, ScreensAreNumberedByTheMonitorOfTheirName) {
    ScreenContent content;
    // Monitors are in pixels and screens in points, 3024 against 1512 at scale 2, so their
    // rectangles would not match; the name does.
    content.monitors = {ScreenMonitor{71, QStringLiteral("DP-1"), QRect(0, 0, 3024, 1964), true},
                        ScreenMonitor{72, QStringLiteral("HDMI-1"), QRect(3024, 0, 1920, 1080), false}};
    const QList<CaptureScreen> screens =
        CaptureScreens::match({ToolkitScreen{QStringLiteral("DP-1"), QRect(0, 0, 1512, 982), 2},
                               ToolkitScreen{QStringLiteral("HDMI-1"), QRect(1512, 0, 1920, 1080), 1},
                               ToolkitScreen{QStringLiteral("VGA-1"), QRect(0, 982, 800, 600), 1}},
                              content);
    ASSERT_EQ(screens.size(), 3);
    EXPECT_EQ(screens[0], (CaptureScreen{71, QRectF(0, 0, 1512, 982), 2}));
    EXPECT_EQ(screens[1], (CaptureScreen{72, QRectF(1512, -98, 1920, 1080), 1}));
    // A screen without a monitor stays in the list but has no display number, and
    // CaptureRegion::make refuses such a screen.
    EXPECT_EQ(screens[2].displayID, std::nullopt);

    // One screen and one monitor are the same display, whatever their names.
    ScreenContent single;
    single.monitors = {ScreenMonitor{5, QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true}};
    EXPECT_EQ(
        CaptureScreens::match({ToolkitScreen{QStringLiteral(":0.0"), QRect(0, 0, 1920, 1080), 1}}, single)
            .front()
            .displayID,
        5u);
}

TEST(CaptureScreens, DisplayUUIDsAreUpperCaseAndStablePerEdid) {
    // 10 bytes and 118 of filling make 128, the length of an EDID base block.
    const QByteArray edid = QByteArray::fromHex("00ffffffffffff0010ac") + QByteArray(118, '\x01');
    const QString uuid = CaptureScreens::displayUUIDFromEdid(edid);
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(uuid.count(QLatin1Char('-')), 4);
    // A version 5 UUID is computed from a SHA-1 hash of its input, with nothing random in it,
    // which is why the same bytes give the same identifier again.
    EXPECT_EQ(QUuid(uuid).version(), QUuid::Sha1);
    EXPECT_EQ(CaptureScreens::displayUUIDFromEdid(edid), uuid);
    EXPECT_NE(CaptureScreens::displayUUIDFromEdid(edid + "x"), uuid);
}

TEST(CaptureScreens, AScreenWithoutEdidIsKnownByItsOutputNameAndPlace) {
    const QRect place(0, 0, 1920, 1080);
    const std::optional<QString> uuid =
        CaptureScreens::displayUUIDFromOutput(QStringLiteral("Virtual-1"), place);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(QUuid(*uuid).version(), QUuid::Sha1);
    EXPECT_EQ(*uuid, uuid->toUpper());
    EXPECT_EQ(CaptureScreens::displayUUIDFromOutput(QStringLiteral("Virtual-1"), place), uuid);
    // Each row changes one thing, the name, the size or the position, and each alone must lead to
    // another identifier.
    const struct {
        const char* name;
        QRect pixels;
    } others[] = {
        {"Virtual-2", place},
        {"Virtual-1", QRect(0, 0, 1280, 1024)},
        {"Virtual-1", QRect(1920, 0, 1920, 1080)},
    };
    for (const auto& other : others)
        EXPECT_NE(CaptureScreens::displayUUIDFromOutput(QString::fromUtf8(other.name), other.pixels), uuid)
            << other.name;
    EXPECT_EQ(CaptureScreens::displayUUIDFromOutput(QString(), place), std::nullopt);
}
