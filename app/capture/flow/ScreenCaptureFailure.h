#pragma once

#include "core/support/Error.h"

#include <optional>

namespace brovik {

// Why a screen capture could not take its picture.
enum class ScreenCaptureFailure : qint64 {
    displayUnavailable = 0,
    areaTooLarge = 1,
};

namespace ScreenCaptureFailureError {
inline const QString domain = QStringLiteral("Brovik.ScreenCaptureFailure");

QString errorDescription(ScreenCaptureFailure failure);
Error make(ScreenCaptureFailure failure);
std::optional<ScreenCaptureFailure> from(const Error& error);
inline bool matches(const Error& error, ScreenCaptureFailure failure) {
    return from(error) == failure;
}
} // namespace ScreenCaptureFailureError

} // namespace brovik
