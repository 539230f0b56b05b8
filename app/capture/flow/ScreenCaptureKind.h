#pragma once

namespace brovik {

// What a screen capture makes, chosen by the command and carried through the capture.
enum class ScreenCaptureKind {
    area,       // an area chosen in the picker
    fullScreen, // a whole screen
    scrolling,  // a tall image stitched while the user scrolls
    text,       // the text of an area, recognised and copied
};

} // namespace brovik
