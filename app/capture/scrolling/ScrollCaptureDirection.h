#pragma once

namespace brovik {

// Which way the user scrolls during a scrolling capture: the arrow its panel shows.
enum class ScrollCaptureDirection {
    up,
    down,
};

} // namespace brovik
