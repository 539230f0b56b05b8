#pragma once

#include "core/support/Error.h"

#include <QString>

#include <optional>

namespace brovik {

// Why an automation action failed, as its caller is told.
enum class BrovikAutomationError : qint64 {
    // The history is not open: the text says why (still opening, or the start-up failure).
    unavailable = 0,
    emptyHistory = 1,
    missingGroup = 2,
    missingItem = 3,
    // The desktop session is locked: no action runs.
    sessionLocked = 4,
};

namespace BrovikAutomationErrorCase {
inline const QString domain = QStringLiteral("Brovik.BrovikAutomationError");

// The case's own text; unavailable carries its text in the error.
QString errorDescription(BrovikAutomationError kind);
Error make(BrovikAutomationError kind, const QString& text = {});
std::optional<BrovikAutomationError> from(const Error& error);
} // namespace BrovikAutomationErrorCase

} // namespace brovik
