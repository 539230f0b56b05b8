/*
 * Makes the hostile files with POSIX calls and later checks that the target of a link still has
 * its kind. makeHostileFile() and linkTargetIsIntact() both get the target's path from
 * linkTargetOf(), so a check must be given the same kind and path as the making.
 */
#include "tests/support/HostileFiles.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovik::testing {

const char* nameOf(HostileFile kind) {
    switch (kind) {
    case HostileFile::fifo:
        return "fifo";
    case HostileFile::fifoLink:
        return "fifo-link";
    case HostileFile::deviceLink:
        return "zero-device-link";
    case HostileFile::sparse:
        return "sparse-2GiB";
    case HostileFile::deeplyNested:
        return "nested-32000-deep";
    case HostileFile::truncated:
        return "truncated-json";
    }
    return "?";
}

QByteArray nestedJson(int depth) {
    // A depth of 2 gives {"k":[[1]]}. The text is 2 * depth + 7 bytes long, so a depth of 32000
    // makes 64,007 bytes.
    return "{\"k\":" + QByteArray(depth, '[') + '1' + QByteArray(depth, ']') + '}';
}

bool makeHostileFile(HostileFile kind, const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    auto write = [&](const QByteArray& contents) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    };
    switch (kind) {
    case HostileFile::fifo:
        return ::mkfifo(native.constData(), 0600) == 0;
    case HostileFile::fifoLink: {
        const QByteArray target = QFile::encodeName(linkTargetOf(kind, path));
        return ::mkfifo(target.constData(), 0600) == 0 &&
               ::symlink(target.constData(), native.constData()) == 0;
    }
    case HostileFile::deviceLink: {
        struct stat zero {};
        // The twin takes its device number from the system's own /dev/zero, so that must exist and
        // be a character device first.
        if (::stat("/dev/zero", &zero) != 0 || !S_ISCHR(zero.st_mode))
            return false;
        const QByteArray twin = QFile::encodeName(linkTargetOf(kind, path));
        // Making a device node takes a privilege that the process may lack; a failure here leads
        // on to the link to /dev/zero below.
        if (::mknod(twin.constData(), S_IFCHR | 0600, zero.st_rdev) == 0) {
            // A node can be made and still be refused on opening, for instance on a file system
            // mounted without devices, so it is opened once before the link is made.
            const int fd = ::open(twin.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return ::symlink(twin.constData(), native.constData()) == 0;
            }
            ::unlink(twin.constData()); // made, but the container forbids opening it
        }
        if (::access("/dev", W_OK) == 0)
            return false; // a faulty writer could replace the system's own device
        return ::symlink("/dev/zero", native.constData()) == 0;
    }
    case HostileFile::sparse: {
        // O_EXCL makes this fail when something is at the path already, instead of growing a file
        // that belongs to somebody else.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // Only the size is set and no data is written. The cast comes first because 2 * 1024 *
        // 1024 * 1024 is 2,147,483,648, one more than a 32-bit int holds.
        const bool grown = ::ftruncate(fd, off_t(2) * 1024 * 1024 * 1024) == 0;
        ::close(fd);
        return grown;
    }
    case HostileFile::deeplyNested:
        return write(nestedJson(32000));
    case HostileFile::truncated:
        return write(QByteArray("{\"a\":[1,2,{\"b\":\"unfinished"));
    }
    return false;
}

// The kind is part of the name: the path "dir/a" with fifoLink gives "dir/a.fifo-link-target".
QString linkTargetOf(HostileFile kind, const QString& path) {
    return path + QLatin1Char('.') + QLatin1String(nameOf(kind)) + QStringLiteral("-target");
}

bool linkTargetIsIntact(HostileFile kind, const QString& path) {
    struct stat info {};
    switch (kind) {
    case HostileFile::fifoLink:
        // lstat does not follow links, so a link put in the pipe's place is reported as a change.
        return ::lstat(QFile::encodeName(linkTargetOf(kind, path)).constData(), &info) == 0 &&
               S_ISFIFO(info.st_mode);
    case HostileFile::deviceLink:
        // Without a twin beside the path, the check falls to /dev/zero, the other target a device
        // link can have.
        if (::lstat(QFile::encodeName(linkTargetOf(kind, path)).constData(), &info) != 0)
            return ::lstat("/dev/zero", &info) == 0 && S_ISCHR(info.st_mode);
        return S_ISCHR(info.st_mode);
    default:
        return true;
    }
}

} // namespace brovik::testing
