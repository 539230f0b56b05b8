/*
 * Turns each capture failure into an Error, using the enum's integer value as the code, and reads
 * it back, so a caller holding only an Error can tell which failure it was.
 */
#include "app/capture/flow/ScreenCaptureFailure.h"

namespace brovik::ScreenCaptureFailureError {

QString errorDescription(ScreenCaptureFailure failure) {
    switch (failure) {
    case ScreenCaptureFailure::displayUnavailable:
        return QStringLiteral("The selected display is no longer available. Select an area again.");
    case ScreenCaptureFailure::areaTooLarge:
        return QStringLiteral("Choose a smaller area for scrolling capture, at least 32 pixels tall.");
    }
    // Reached only by a value outside the enum, which gets an empty text.
    return {};
}

Error make(ScreenCaptureFailure failure) {
    return Error(domain, qint64(failure), errorDescription(failure));
}

std::optional<ScreenCaptureFailure> from(const Error& error) {
    // Codes count only within their domain: a foreign error with code 0 would otherwise read as
    // displayUnavailable.
    if (error.domain != domain)
        return std::nullopt;
    switch (error.code) {
    case qint64(ScreenCaptureFailure::displayUnavailable):
        return ScreenCaptureFailure::displayUnavailable;
    case qint64(ScreenCaptureFailure::areaTooLarge):
        return ScreenCaptureFailure::areaTooLarge;
    default:
        return std::nullopt;
    }
}

} // namespace brovik::ScreenCaptureFailureError
