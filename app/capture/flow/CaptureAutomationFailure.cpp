#include "app/capture/flow/CaptureAutomationFailure.h"

namespace brovik::CaptureAutomationFailureError {

QString errorDescription(CaptureAutomationFailure failure) {
    switch (failure) {
    case CaptureAutomationFailure::busy:
        return QStringLiteral("Finish the current capture or colour selection first.");
    case CaptureAutomationFailure::noDisplay:
        return QStringLiteral("No display is available for capture.");
    case CaptureAutomationFailure::permission:
        // There is no screen-recording permission on this desktop: the screen could not be read.
        return QStringLiteral("Pandelworth cannot read the screen of this display. Make sure screen capture "
                              "works on it, then run the action again.");
    }
    return {};
}

Error make(CaptureAutomationFailure failure) {
    return Error(domain, qint64(failure), errorDescription(failure));
}

std::optional<CaptureAutomationFailure> from(const Error& error) {
    if (error.domain != domain)
        return std::nullopt;
    switch (error.code) {
    case qint64(CaptureAutomationFailure::busy):
        return CaptureAutomationFailure::busy;
    case qint64(CaptureAutomationFailure::noDisplay):
        return CaptureAutomationFailure::noDisplay;
    case qint64(CaptureAutomationFailure::permission):
        return CaptureAutomationFailure::permission;
    default:
        return std::nullopt;
    }
}

} // namespace brovik::CaptureAutomationFailureError
