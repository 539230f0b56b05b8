#pragma once

#include <QLoggingCategory>

// Start-up milestones of the application, at debug level and off unless asked
// for ("Brovik.Startup.debug=true" in QT_LOGGING_RULES): the benchmarks and
// anyone timing a launch read them.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace brovik {

// Milliseconds since the process started, for the milestones.
qint64 millisecondsSinceProcessStart();

} // namespace brovik
