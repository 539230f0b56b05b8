#pragma once

#include "core/support/Error.h"

#include <optional>

namespace brovik {

// Why the Capture Area automation could not deliver a picture.
enum class CaptureAutomationFailure : qint64 {
    busy = 0,
    noDisplay = 1,
    permission = 2,
};

namespace CaptureAutomationFailureError {
inline const QString domain = QStringLiteral("Brovik.CaptureAutomationFailure");

QString errorDescription(CaptureAutomationFailure failure);
Error make(CaptureAutomationFailure failure);
std::optional<CaptureAutomationFailure> from(const Error& error);
inline bool matches(const Error& error, CaptureAutomationFailure failure) {
    return from(error) == failure;
}
} // namespace CaptureAutomationFailureError

} // namespace brovik
