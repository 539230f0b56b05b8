#pragma once

#include "core/support/Error.h"

#include <QByteArray>
#include <QString>

namespace brovik {

// Reads a whole regular file of at most `maximumSize` bytes. The file is opened
// without blocking, so a FIFO or device named by the path (or by a link there)
// never stalls the caller; it is refused, as is a file larger than the limit,
// before anything is read. Throws Error in NSCocoaErrorDomain with the file path:
// 260 when it does not exist, 257 when it may not be read, 263 when it is too
// large, 256 for anything but a regular file and for other failures, over the
// POSIX error.
QByteArray readFileContents(const QString& path, qint64 maximumSize);

} // namespace brovik
