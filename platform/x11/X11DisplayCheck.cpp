/*
 * Tests a display by opening a short-lived connection, which is closed again before the answer is
 * given.
 */
#include "platform/x11/X11DisplayCheck.h"

#include <QByteArray>

#include <xcb/xcb.h>

namespace brovik::x11 {

QString displayProblem(const QString& name) {
    const QByteArray display = name.isEmpty() ? qgetenv("DISPLAY") : name.toLocal8Bit();
    if (display.isEmpty())
        return QStringLiteral("No X11 display to connect to (DISPLAY is not set).");
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    // xcb_connect returns an object even on failure, so the error is queried separately, before
    // the disconnect frees the object.
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("Could not connect to the X11 display %1.")
            .arg(QString::fromLocal8Bit(display));
    return {};
}

} // namespace brovik::x11
