#pragma once

namespace brovik::testing {

// The theme of the pictures scripts/shots takes: BROVIK_SHOTS_THEME=dark gives
// the application a dark palette such as a dark desktop theme hands it, "light"
// the style's light one; both with the application's own style on top, as the
// application itself runs. Without the variable nothing changes.
void applyShotsTheme();

} // namespace brovik::testing
