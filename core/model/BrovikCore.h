#pragma once

namespace brovik::BrovikCore {

// The core library's version.
inline constexpr const char* version = "0.1.0";

} // namespace brovik::BrovikCore
