/*
 * Defines the logging categories once for the program; filter rules match the quoted names.
 */
#include "core/support/Logging.h"

Q_LOGGING_CATEGORY(lcPersistence, "Brovik.Persistence")
Q_LOGGING_CATEGORY(lcSync, "Brovik.Sync")
Q_LOGGING_CATEGORY(lcScreenCapture, "Brovik.ScreenCapture")
Q_LOGGING_CATEGORY(lcTextRecognition, "Brovik.TextRecognition")
Q_LOGGING_CATEGORY(lcBrovik, "Brovik")
