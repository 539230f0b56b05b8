#pragma once

#include <QString>

namespace brovik {

// Who asked for a text recognition. User requests (the bar, a pinned clipping, a
// text capture) get the shorter deadline and push background work aside;
// background requests (the image text indexer) run niced and wait longer.
enum class TextRecognitionKind {
    user,
    background,
};

// "user" or "background", as the time-out log line names the kind.
QString rawValue(TextRecognitionKind kind);

} // namespace brovik
