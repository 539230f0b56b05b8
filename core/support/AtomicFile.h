#pragma once

#include "core/support/Error.h"

#include <QByteArray>
#include <QString>

namespace brovik {

// Writes the whole file through a temporary file beside it that is renamed over
// the target once flushed to disk: readers see the old contents or the new,
// never a mix. The existing file's permissions are kept.
//
// Only ever a regular file is replaced. A symbolic link that leads to a regular
// file is written through (the link stays, the file it names is replaced); a
// link that leads anywhere else (a device, a pipe, a folder, nowhere) is itself
// replaced by the new file, so nothing is ever written into what it names. A
// path that is itself anything but a regular file or a link is refused.
//
// Throws Error (NSCocoaErrorDomain 512, with the file path and the POSIX error
// underneath) on failure and leaves the old file untouched.
void writeFileAtomically(const QString& path, const QByteArray& contents);

} // namespace brovik
