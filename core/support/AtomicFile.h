#pragma once

#include "core/support/Error.h"

#include <QByteArray>
#include <QString>

namespace brovik {

// Whether a write waits for the new contents to reach the disk before they
// replace the old: always for data that exists nowhere else. A file that can be
// made again from other data may skip the wait, which is most of a write's time
// on a busy disk; after a crash it may then hold older contents, or none.
enum class FileDurability { flushed, unflushed };

// Writes the whole file through a temporary file beside it that is renamed over
// the target once written (and, by default, flushed to disk): readers see the
// old contents or the new, never a mix. The existing file's permissions are kept.
//
// Only ever a regular file is replaced. A symbolic link that leads to a regular
// file is written through (the link stays, the file it names is replaced); a
// link that leads anywhere else (a device, a pipe, a folder, nowhere) is itself
// replaced by the new file, so nothing is ever written into what it names. A
// path that is itself anything but a regular file or a link is refused.
//
// Throws Error (NSCocoaErrorDomain 512, with the file path and the POSIX error
// underneath) on failure and leaves the old file untouched.
void writeFileAtomically(const QString& path, const QByteArray& contents,
                         FileDurability durability = FileDurability::flushed);

} // namespace brovik
