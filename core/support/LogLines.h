#pragma once

#include <QString>

namespace brovik::logging {

// Writes a line whose message begins with its category's name and ": " (the
// plain "Brovik: " lines) without the category in front a second time; every
// other line as before. Installs itself over the current message handler.
void writeCategoryOnce();
// The category a line is written under: "default" (which the line format
// leaves out) when the message already begins with `category` and ": ".
const char* shownCategory(const char* category, const QString& message);

} // namespace brovik::logging
