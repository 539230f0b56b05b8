#pragma once

#include <QString>

namespace brovik::x11 {

// Why the X display `name` (the one DISPLAY names when empty) cannot be used,
// in a sentence for the user; empty when a connection to it opens. Checked
// before the application object exists, which ends the process when it cannot
// reach its display.
QString displayProblem(const QString& name = {});

} // namespace brovik::x11
