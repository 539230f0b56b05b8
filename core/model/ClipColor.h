#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace brovik {

// The colour that a text names when the text is a colour code: "#RGB" or
// "#RRGGBB" (either case) or "rgb(r, g, b)" (any case, blanks allowed around the
// numbers). No alpha.
struct ClipColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    // "#RRGGBB" in upper case.
    QString hexString() const;
    // Whether white text reads better on this colour than dark text (relative
    // luminance below 0.179).
    bool prefersLightForeground() const;

    static std::optional<ClipColor> parse(const std::optional<QString>& text);

    friend bool operator==(const ClipColor&, const ClipColor&) = default;
};

} // namespace brovik
