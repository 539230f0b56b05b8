#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <memory>

namespace brovik::testing {

// A display server of a test's own (Xvfb on a free display number, no window manager),
// for screen tests that need exact pixels and a screen size of their choosing. Stopped
// when the object goes away.
class PrivateXServer {
public:
    // Starts Xvfb with one screen of `size` at 24 bits; check isRunning().
    explicit PrivateXServer(QSize size);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool isRunning() const { return !display_.isEmpty(); }
    // ":N", for xcb_connect and the DISPLAY of helper programs.
    QByteArray display() const { return display_; }

    // Shows `pattern` in a borderless window at `area` (override-redirect, so it shows at
    // once without a window manager) and waits until the server has drawn it.
    bool showPattern(const QRect& area, const QImage& pattern);

    // Splits the screen into monitors of its own (RandR 1.5, through `xrandr --setmonitor`): each monitor is
    // named and covers `pixels`; the one given `withOutput` takes the screen's output (so the server's own
    // whole-screen monitor goes away), the others have none. The server keeps them while this object's
    // connection stays open.
    bool addMonitor(const QByteArray& name, const QRect& pixels, bool primary, bool withOutput);

    // A picture whose every pixel differs from its neighbours: (x, y) -> (x, y, x ^ y).
    static QImage testPattern(QSize size);

private:
    QTemporaryDir folder_;
    QProcess server_;
    QByteArray display_;
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace brovik::testing
