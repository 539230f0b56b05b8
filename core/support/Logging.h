#pragma once

#include <QLoggingCategory>

// Diagnostics categories. Messages keep the system's fixed formats, for example
// qCCritical(lcPersistence, "History save failed: %s", qUtf8Printable(summary)).
Q_DECLARE_LOGGING_CATEGORY(lcPersistence)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcScreenCapture)
Q_DECLARE_LOGGING_CATEGORY(lcTextRecognition)
// Plain lines that begin "Brovik: ".
Q_DECLARE_LOGGING_CATEGORY(lcBrovik)
