#include "app/shell/ShellLogging.h"

Q_LOGGING_CATEGORY(lcStartup, "Brovik.Startup", QtInfoMsg)
