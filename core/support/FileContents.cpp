#include "core/support/FileContents.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brovik {

namespace {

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
    } else {
        error = Error(CocoaError::domain, CocoaError::fileReadUnknown,
                      QStringLiteral("The file “%1” couldn’t be opened.").arg(name));
    }
    error.userInfo.insert(ErrorKey::filePath, path);
    error.setUnderlying(PosixError::fromErrno(code));
    throw error;
}

} // namespace

QByteArray readFileContents(const QString& path) {
    const QByteArray nativePath = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail(path, errno);
    QByteArray contents;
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
        contents.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return contents;
}

} // namespace brovik
