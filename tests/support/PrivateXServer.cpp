/*
 * Runs an Xvfb server of its own, adds monitors to it and shows a known picture on its screen. The
 * constructor waits for the display number and then opens a connection that lasts as long as the
 * object; if either fails, display_ ends up empty. addMonitor() and showPattern() first ask
 * isRunning() and return false without a server. Drawing goes over the kept connection, whereas
 * monitors are set by the xrandr program, which is given display_.
 */
#include "PrivateXServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace brovik::testing {

// Owns the connection and closes it when destroyed; null means that none was opened.
struct PrivateXServer::Connection {
    xcb_connection_t* connection = nullptr;
    ~Connection() {
        if (connection)
            xcb_disconnect(connection);
    }
};

PrivateXServer::PrivateXServer(QSize size) {
    // The shell is there to redirect descriptor 3 into this file. Its exec then replaces it with
    // Xvfb, so server_ is the X server itself and terminate() reaches it.
    const QString displayFile = folder_.filePath(QStringLiteral("display"));
    // Xvfb chooses a free display number and writes it to descriptor 3.
    server_.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp -screen 0 %1x%2x24 3>'%3' 2>/dev/null")
             .arg(size.width())
             .arg(size.height())
             .arg(displayFile)});
    if (!server_.waitForStarted(5000))
        return;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        QFile file(displayFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray number = file.readAll().trimmed();
            // The shell creates the file before Xvfb has written to it, so an empty file means
            // waiting on. A number such as 99 becomes the display ":99".
            if (!number.isEmpty()) {
                display_ = ":" + number;
                break;
            }
        }
        QThread::msleep(20);
    }
    if (display_.isEmpty())
        return;
    connection_ = std::make_unique<Connection>();
    connection_->connection = xcb_connect(display_.constData(), nullptr);
    // xcb_connect returns an object even when it fails, and that object must be disconnected too,
    // so it stays in connection_. The empty display_ marks the failure.
    if (xcb_connection_has_error(connection_->connection))
        display_.clear();
}

PrivateXServer::~PrivateXServer() {
    // The client leaves first, while its server still runs. The server is then asked to end, which
    // lets it clean up after itself, and is killed only if it is still there after five seconds.
    connection_.reset();
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(2000);
        }
    }
}

bool PrivateXServer::addMonitor(const QByteArray& name, const QRect& pixels, bool primary, bool withOutput) {
    if (!isRunning())
        return false;
    // This is xrandr's word for a monitor without outputs. With `withOutput` it also serves as the
    // mark that no output was found.
    QString output = QStringLiteral("none");
    if (withOutput) {
        xcb_connection_t* c = connection_->connection;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_randr_get_screen_resources_current_reply_t* resources =
            xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr);
        if (resources && xcb_randr_get_screen_resources_current_outputs_length(resources) > 0) {
            const xcb_randr_output_t first = xcb_randr_get_screen_resources_current_outputs(resources)[0];
            xcb_randr_get_output_info_reply_t* info = xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, first, resources->config_timestamp), nullptr);
            // The name in the reply has no terminating zero, so its length must be passed along.
            if (info) {
                output =
                    QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                                      xcb_randr_get_output_info_name_length(info));
            }
            free(info);
        }
        free(resources);
        // A monitor that was to have an output is refused rather than made without one.
        if (output == QLatin1String("none"))
            return false;
    }
    // libxcb sends a malformed request for a monitor without outputs; xrandr does not.
    // About 96 dots per inch.
    const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                 .arg(pixels.width())
                                 .arg(pixels.width() * 254 / 960)
                                 .arg(pixels.height())
                                 .arg(pixels.height() * 254 / 960)
                                 .arg(pixels.x())
                                 .arg(pixels.y());
    // For 1920 by 1080 pixels at (1920, 0) the geometry is 1920/508x1080/285+1920+0: pixels, then
    // millimetres cut to whole numbers, then the position.
    QProcess xrandr;
    // The star before the name makes the monitor the primary one.
    xrandr.start(QStringLiteral("xrandr"),
                 {QStringLiteral("-d"), QString::fromLatin1(display_), QStringLiteral("--setmonitor"),
                  (primary ? QStringLiteral("*") : QString()) + QString::fromUtf8(name), geometry, output});
    return xrandr.waitForFinished(10000) && xrandr.exitStatus() == QProcess::NormalExit &&
           xrandr.exitCode() == 0;
}

// Red follows x, green follows y and blue is their exclusive or, each cut to 8 bits: the pixel
// (300, 5) is (44, 5, 41). No two pixels within a 256 by 256 tile are alike, so a shifted,
// mirrored or swapped picture shows; beyond that the tile repeats.
QImage PrivateXServer::testPattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff);
    }
    return image;
}

bool PrivateXServer::showPattern(const QRect& area, const QImage& pattern) {
    if (!isRunning())
        return false;
    xcb_connection_t* c = connection_->connection;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The pattern is the window's background: the server draws it again wherever the
    // window is uncovered (a test's or the application's windows above it come and go).
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The pixmap is as large as `area` but is filled from `pattern`, so the pattern must cover the
    // area: X leaves the contents of a new pixmap undefined.
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, std::uint16_t(area.width()),
                      std::uint16_t(area.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // This format has 4 bytes to a pixel, which is what the row length of width * 4 and the depth
    // of 24 below count on.
    const QImage rgb = pattern.convertToFormat(QImage::Format_RGB32);
    // Row by row keeps each request small.
    for (int y = 0; y < rgb.height(); ++y) {
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(rgb.width()), 1, 0,
                      std::int16_t(y), 0, 24, std::uint32_t(rgb.width() * 4), rgb.constScanLine(y));
    }
    const xcb_window_t window = xcb_generate_id(c);
    // X reads the values in the order of their mask bits, so the background pixmap comes before
    // override-redirect. The 1 keeps a window manager from framing or moving the window.
    const std::uint32_t values[] = {pixmap, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(area.x()),
                      std::int16_t(area.y()), std::uint16_t(area.width()), std::uint16_t(area.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    // Waiting for a reply also sends the requests still queued in xcb, so the window is on the
    // screen when the method returns.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // mapped and drawn
    // True says that the connection still works; an error reply to a single request would not
    // change it.
    return !xcb_connection_has_error(c);
}

} // namespace brovik::testing
