#pragma once

#include <QString>

namespace brovik {

// How many bytes a folder holds on disk.
namespace StoreSize {

// The total size of the regular files below a folder, at any depth, hidden files
// included; symbolic links are not followed and count nothing. A folder that
// cannot be read counts 0, unreadable items are skipped. Any thread.
qint64 bytes(const QString& folder);

} // namespace StoreSize

} // namespace brovik
