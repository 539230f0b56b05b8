#pragma once

namespace brovik::bench {

// Starts an X server of this process's own (Xvfb, stopped when the process
// exits), with one screen of `screen` ("width x height x depth"), and points $DISPLAY and the Qt platform at
// it, so that a benchmark can use the X11 clipboard without touching the user's desktop. Call it before the
// application object exists, from a static initializer of the benchmark file.
// False when no server could be started.
bool usePrivateX11Display(const char* screen = "1280x800x24");

} // namespace brovik::bench
