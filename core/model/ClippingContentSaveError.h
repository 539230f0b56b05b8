#pragma once

#include "core/support/Error.h"

namespace brovik {

// Why replacing a clipping's content failed. Thrown as an Error of its own domain
// whose code is the case.
namespace ClippingContentSaveError {
inline const QString domain = QStringLiteral("Brovik.ClippingContentSaveError");
enum Code : qint64 {
    // The clipping whose content was to be replaced no longer exists.
    removed = 0,
};
// The error of a case, with its user-facing description.
Error make(Code code);
bool matches(const Error& error, Code code);
} // namespace ClippingContentSaveError

} // namespace brovik
