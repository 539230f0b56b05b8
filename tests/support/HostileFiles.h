#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace brovik::testing {

// Things that a path handed to a reader of outside files may name instead of a
// well-formed file, each of which once hung, exhausted or crashed a reader.
enum class HostileFile {
    fifo,         // a named pipe without a writer: a blocking open or read never returns
    fifoLink,     // a symbolic link to such a pipe
    deviceLink,   // a symbolic link to a twin of /dev/zero: reads without end, size 0
    sparse,       // a 2 GiB file of one hole: cheap on disk, ruinous when read whole
    deeplyNested, // 64 KB of JSON nested 32,000 deep
    truncated,    // a JSON document cut off in the middle
};

inline const std::vector<HostileFile>& allHostileFiles() {
    static const std::vector<HostileFile> all{HostileFile::fifo,         HostileFile::fifoLink,
                                              HostileFile::deviceLink,   HostileFile::sparse,
                                              HostileFile::deeplyNested, HostileFile::truncated};
    return all;
}

// A short name, usable as a file name.
const char* nameOf(HostileFile kind);

// JSON text of `depth` nested arrays around a number, inside one object: {"k":[[[…1…]]]}.
QByteArray nestedJson(int depth);

// Puts the hostile thing at `path` (which must not exist yet); false when the
// file system would not make it. What a link leads to is made beside the path
// (linkTargetOf), never in a system folder: the device a link leads to is a
// private twin of /dev/zero, so that code that wrongly wrote through the link
// could spoil only the twin. Where device nodes cannot be made, the link leads
// to /dev/zero itself, but only when the system's devices cannot be replaced by
// this process (it may not write to /dev).
bool makeHostileFile(HostileFile kind, const QString& path);

// What a link made by makeHostileFile leads to, and whether it is still what it
// was made as (a pipe, a character device): code under test must never replace
// or write into it.
QString linkTargetOf(HostileFile kind, const QString& path);
bool linkTargetIsIntact(HostileFile kind, const QString& path);

} // namespace brovik::testing
