#pragma once

#include <QObject>

#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace brovik::x11 {

// Counts the turns of the mouse wheel anywhere on the desktop, whichever window is
// under the pointer, from the raw button events of XInput 2 (buttons 4 and 5, also
// where a touchpad's or a smooth wheel's scrolling stands in for them). On a
// connection of its own; interface thread only.
class X11WheelMonitor : public QObject {
public:
    // Nothing without an X display or XInput 2.
    static std::unique_ptr<X11WheelMonitor> start();
    ~X11WheelMonitor() override;

    // The steps turned since the last call: positive down (towards the end of a
    // page), negative up.
    int take();

private:
    explicit X11WheelMonitor(xcb_connection_t* connection, quint8 extension);
    void read();

    xcb_connection_t* connection_;
    quint8 extension_;
    QSocketNotifier* notifier_ = nullptr;
    int steps_ = 0;
};

} // namespace brovik::x11
