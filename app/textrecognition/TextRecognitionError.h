#pragma once

#include "core/support/Error.h"

#include <optional>

namespace brovik {

// How the text recognition gate ends a request it did not let finish. Thrown and
// delivered as an Error of its own domain whose code is the case.
namespace TextRecognitionError {
inline const QString domain = QStringLiteral("Brovik.TextRecognitionError");
enum Code : qint64 {
    // The deadline passed, or the gate refused to start the request.
    timedOut = 0,
    // A background request was pushed aside by a user request.
    preempted = 1,
};
// The error of a case, with its user-facing description.
Error make(Code code);
// The case an error stands for, when it is one of the gate's.
std::optional<Code> from(const Error& error);
inline bool matches(const Error& error, Code code) {
    return from(error) == code;
}
} // namespace TextRecognitionError

} // namespace brovik
