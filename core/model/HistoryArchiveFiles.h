#pragma once

// Internal to HistoryArchive: path and file helpers shared by its source files.

#include "core/support/Error.h"

#include <QString>

namespace brovik::HistoryArchive {

// An absolute, clean path without a trailing slash, as messages show it.
QString displayPath(const QString& path);
// The path with every link resolved as far as the path exists; the part that
// does not exist is appended as written.
QString canonicalPath(const QString& path);
// A file error of the platform's kind: a Cocoa code over the POSIX error, with the path.
Error fileError(int errnoValue, qint64 cocoaCode, const QString& path);
// Removes a folder with its contents; failures are ignored.
void removeQuietly(const QString& path);

} // namespace brovik::HistoryArchive
