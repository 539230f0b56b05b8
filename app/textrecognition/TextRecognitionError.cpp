/*
 * Turns each case into an Error of one domain and back again; matches() relies on the way back to
 * tell the cases apart.
 */
#include "app/textrecognition/TextRecognitionError.h"

namespace brovik::TextRecognitionError {

Error make(Code code) {
    switch (code) {
    case timedOut:
        return Error(domain, code, QStringLiteral("Text recognition stopped responding."));
    case preempted:
        return Error(domain, code, QStringLiteral("Text recognition was interrupted."));
    }
    return Error(domain, code);
}

std::optional<Code> from(const Error& error) {
    // Codes count only within their domain: a 0 from another domain is not timedOut.
    if (error.domain != domain)
        return std::nullopt;
    switch (error.code) {
    case timedOut:
        return timedOut;
    case preempted:
        return preempted;
    }
    return std::nullopt;
}

} // namespace brovik::TextRecognitionError
