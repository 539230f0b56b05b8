#pragma once

#include "core/support/Error.h"

#include <QByteArray>
#include <QString>

namespace brovik {

// Reads a whole file. Throws Error in NSCocoaErrorDomain with the file path:
// 260 when it does not exist, 257 when it may not be read, 256 otherwise, over
// the POSIX error.
QByteArray readFileContents(const QString& path);

} // namespace brovik
