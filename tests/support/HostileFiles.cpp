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
    case HostileFile::deviceLink:
        // /dev/zero, or another device that reads without end should a test
        // somewhere have replaced it.
        for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/full"}) {
            struct stat info {};
            if (::stat(device, &info) == 0 && S_ISCHR(info.st_mode))
                return ::symlink(device, native.constData()) == 0;
        }
        return false;
    case HostileFile::sparse: {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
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

} // namespace brovik::testing
