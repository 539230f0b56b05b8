#pragma once

#include <optional>

namespace brovik {

// The handles of a selected mark: four corners that scale it about its centre
// and a knob above its top edge that turns it. The raw values are fixed.
enum class AnnotationHandle { topLeft = 0, topRight = 1, bottomRight = 2, bottomLeft = 3, rotation = 4 };

// The handle of a raw value; none for any other integer.
inline std::optional<AnnotationHandle> annotationHandleFromRaw(int raw) {
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<AnnotationHandle>(raw);
}

} // namespace brovik
