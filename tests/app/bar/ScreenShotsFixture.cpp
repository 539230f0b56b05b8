/*
 * Covers the primary screen with a window of one colour and grabs rectangles of the screen over
 * it, either to save them as PNG files or to compare their corner pixels with that colour. Ask
 * wanted() before constructing: shoot() builds its path from the two environment variables checked
 * there. The backdrop is a member, so the object must live as long as pictures are taken.
 */
#include "ScreenShotsFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace brovik::testing {

bool ScreenShots::wanted() {
    return qEnvironmentVariableIsSet("BROVIK_SHOTS_PANEL") && qEnvironmentVariableIsSet("BROVIK_SHOTS_DIR") &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

ScreenShots::ScreenShots()
    : backdrop_(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                             Qt::WindowStaysOnBottomHint) {
    QPalette palette = backdrop_.palette();
    palette.setColor(QPalette::Window, backdropColour());
    backdrop_.setPalette(palette);
    backdrop_.setAutoFillBackground(true);
    // Moves the top edge only: a screen of 1080 rows starting at 0 gets a backdrop from row 30,
    // 1050 high.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        backdrop_.setGeometry(screen->geometry().adjusted(0, 30, 0, 0)); // the panel stays in view
    backdrop_.show();
    // The window manager is bypassed and does not stack this window, so it is lowered by hand.
    backdrop_.lower();
    if (!QTest::qWaitForWindowExposed(&backdrop_))
        qWarning("The backdrop of the screen shots did not show");
    QTest::qWait(200);
}

void ScreenShots::shoot(const QString& name, const QRect& frame, int margin) {
    QTest::qWait(300); // the X server has drawn what was shown
    // With a margin of 8, a frame of 100 x 50 gives a picture of 116 x 66.
    const QRect around = frame.adjusted(-margin, -margin, margin, margin);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height());
    const QString folder = qEnvironmentVariable("BROVIK_SHOTS_DIR");
    QDir().mkpath(folder);
    shot.save(
        QStringLiteral("%1/screen-%2-%3.png").arg(folder, qEnvironmentVariable("BROVIK_SHOTS_PANEL"), name));
}

int ScreenShots::cornersNotBackdrop(const QRect& frame) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    int count = 0;
    // Corners come from the grabbed image's own size, which on a scaled screen can differ from the
    // frame's.
    for (const QPoint corner : {QPoint(0, 0), QPoint(shot.width() - 1, 0), QPoint(0, shot.height() - 1),
                                QPoint(shot.width() - 1, shot.height() - 1)})
        if (QColor(shot.pixel(corner)).rgb() != backdropColour().rgb())
            ++count;
    return count;
}

} // namespace brovik::testing
