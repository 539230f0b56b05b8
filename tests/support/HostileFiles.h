#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace brovik::testing {

// Things that a path handed to a reader of outside files may name instead of a
// well-formed file, each of which once hung, exhausted or crashed a reader.
enum class HostileFile {
    fifo,         // a named pipe without a writer: a blocking open or read never returns
    deviceLink,   // a symbolic link to /dev/zero: reads without end, size 0
    sparse,       // a 2 GiB file of one hole: cheap on disk, ruinous when read whole
    deeplyNested, // 64 KB of JSON nested 32,000 deep
    truncated,    // a JSON document cut off in the middle
};

inline const std::vector<HostileFile>& allHostileFiles() {
    static const std::vector<HostileFile> all{HostileFile::fifo, HostileFile::deviceLink, HostileFile::sparse,
                                              HostileFile::deeplyNested, HostileFile::truncated};
    return all;
}

// A short name, usable as a file name.
const char* nameOf(HostileFile kind);

// JSON text of `depth` nested arrays around a number, inside one object: {"k":[[[…1…]]]}.
QByteArray nestedJson(int depth);

// Puts the hostile thing at `path` (which must not exist yet); false when the
// file system would not make it.
bool makeHostileFile(HostileFile kind, const QString& path);

} // namespace brovik::testing
