/*
 * Loads a regular file into memory under a byte limit and turns failed system calls into a thrown
 * Error. The descriptor is opened first, then examined with fstat, then read to its end, so the
 * type and size checks apply to the very file that is read, even if the path is replaced
 * meanwhile. Once the descriptor is open, it is closed before fail throws.
 */
#include "core/support/FileContents.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovik {

namespace {

// Maps an errno value to a Cocoa code and text; readFileContents also passes EINVAL and EFBIG for
// its own checks. The text shows just the last path component, "notes.json" for "/tmp/notes.json",
// while userInfo holds the full path.
[[noreturn]] void fail(const QString& path, int code) {
    const QString name = path.section(QLatin1Char('/'), -1);
    Error error;
    if (code == ENOENT || code == ENOTDIR) {
        error = Error(
            CocoaError::domain, CocoaError::fileReadNoSuchFile,
            QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(name));
    } else if (code == EACCES || code == EPERM) {
        error = Error(
            CocoaError::domain, CocoaError::fileReadNoPermission,
            QStringLiteral("The file “%1” couldn’t be opened because you don’t have permission to view it.")
                .arg(name));
    } else if (code == EFBIG) {
        error = Error(CocoaError::domain, CocoaError::fileReadTooLarge,
                      QStringLiteral("The file “%1” couldn’t be opened because it is too large.").arg(name));
    } else if (code == EINVAL) {
        error = Error(
            CocoaError::domain, CocoaError::fileReadUnknown,
            QStringLiteral("The file “%1” couldn’t be opened because it isn’t a regular file.").arg(name));
    } else {
        error = Error(CocoaError::domain, CocoaError::fileReadUnknown,
                      QStringLiteral("The file “%1” couldn’t be opened.").arg(name));
    }
    error.userInfo.insert(ErrorKey::filePath, path);
    error.setUnderlying(PosixError::fromErrno(code));
    throw error;
}

} // namespace

QByteArray readFileContents(const QString& path, qint64 maximumSize) {
    const QByteArray nativePath = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved before close, which may overwrite errno.
        const int code = errno;
        ::close(fd);
        fail(path, code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(path, EINVAL);
    }
    if (info.st_size > maximumSize) {
        ::close(fd);
        fail(path, EFBIG);
    }
    // A file that grows while it is read still stops at the limit.
    QByteArray contents;
    // The size at open time is just a hint for the allocation; the loop ends when read returns 0.
    contents.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            fail(path, code);
        }
        if (n == 0)
            break;
        // Exactly maximumSize bytes are accepted: with a limit of 70000, reads of 65536 and 4464
        // bytes pass, and one byte more fails with EFBIG.
        if (contents.size() + n > maximumSize) {
            ::close(fd);
            fail(path, EFBIG);
        }
        contents.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return contents;
}

} // namespace brovik
