#pragma once

#include "core/support/Error.h"

#include <QByteArray>
#include <QString>

namespace brovik {

// Writes the whole file through a temporary file beside it that is renamed over
// the target once flushed: readers see the old contents or the new, never a
// mix. Throws Error (NSCocoaErrorDomain 512, with the file path) on failure and
// leaves the old file untouched.
void writeFileAtomically(const QString& path, const QByteArray& contents);

} // namespace brovik
