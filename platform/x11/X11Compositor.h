#pragma once

namespace brovik::x11 {

// Whether a compositing manager runs on the application's X11 screen (it owns the
// _NET_WM_CM_Sn selection), so that translucent windows are drawn translucent. False off
// X11. Main thread only.
bool compositorRunning();

} // namespace brovik::x11
