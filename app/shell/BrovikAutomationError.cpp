/*
 * Carries automation failures through the general Error type and back: a case becomes a fixed
 * domain, its number as the code, and a sentence for the user. A case put through make and then
 * from comes back unchanged.
 */
#include "app/shell/BrovikAutomationError.h"

namespace brovik::BrovikAutomationErrorCase {

QString errorDescription(BrovikAutomationError kind) {
    switch (kind) {
    case BrovikAutomationError::unavailable:
        return QStringLiteral(
            "Open Pandelworth and let its history finish loading, then run the shortcut again.");
    case BrovikAutomationError::emptyHistory:
        return QStringLiteral("Clipboard history is empty. Copy or capture something first.");
    case BrovikAutomationError::missingGroup:
        return QStringLiteral("This clip group no longer exists. Choose another group in the shortcut.");
    case BrovikAutomationError::missingItem:
        return QStringLiteral("The clip group does not contain an item at that position.");
    case BrovikAutomationError::sessionLocked:
        return QStringLiteral(
            "Pandelworth runs no shortcut while the session is locked. Unlock it and run the "
            "shortcut again.");
    }
    // Reached only by a number cast to the enum that names no case.
    return {};
}

Error make(BrovikAutomationError kind, const QString& text) {
    return Error(domain, qint64(kind), text.isEmpty() ? errorDescription(kind) : text);
}

std::optional<BrovikAutomationError> from(const Error& error) {
    // The upper bound is the last enumerator, so a case added after sessionLocked must take its
    // place here. Code 4 is accepted, 5 gives none.
    if (error.domain != domain || error.code < 0 || error.code > qint64(BrovikAutomationError::sessionLocked))
        return std::nullopt;
    return BrovikAutomationError(error.code);
}

} // namespace brovik::BrovikAutomationErrorCase
