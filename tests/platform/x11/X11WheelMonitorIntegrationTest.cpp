#include "platform/x11/X11WheelMonitor.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

void click(int button, int times) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
                                 QStringLiteral("--delay"), QStringLiteral("10"), QString::number(button)}),
              0);
}

} // namespace

// The wheel's steps are counted wherever the pointer is (here over the bare desktop),
// down as positive, and each step once.
TEST(X11WheelMonitor, CountsTheWheelsStepsAnywhereOnTheDesktop) {
    const std::unique_ptr<x11::X11WheelMonitor> monitor = x11::X11WheelMonitor::start();
    ASSERT_TRUE(monitor);
    int steps = 0;
    click(5, 3);
    click(4, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (steps += monitor->take()) == 2; }, 3000)) << steps;
    click(4, 4);
    steps = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (steps += monitor->take()) == -4; }, 3000)) << steps;
    // Other buttons (here the "back" button, which nothing on this desktop takes) are no wheel.
    click(8, 1);
    QTest::qWait(200);
    EXPECT_EQ(monitor->take(), 0);
}
