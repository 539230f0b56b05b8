#include "core/support/AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace brovik {

namespace {

[[noreturn]] void fail(const QString& path, int code, const QString& reason) {
    Error error(CocoaError::domain, CocoaError::fileWriteUnknown,
                QStringLiteral("The file “%1” couldn’t be saved (%2).")
                    .arg(path.section(QLatin1Char('/'), -1), reason));
    error.userInfo.insert(ErrorKey::filePath, path);
    error.setUnderlying(PosixError::fromErrno(code));
    throw error;
}

[[noreturn]] void fail(const QString& path, int code) {
    fail(path, code, QString::fromLocal8Bit(std::strerror(code)));
}

// Where the new contents go: the path itself, or the regular file that a link
// there leads to. `mode` is set to the permissions to keep, if any.
QByteArray replacedFile(const QString& path, const QByteArray& native, std::optional<mode_t>& mode) {
    struct stat entry {};
    if (::lstat(native.constData(), &entry) != 0) {
        if (errno == ENOENT)
            return native;
        fail(path, errno);
    }
    if (S_ISREG(entry.st_mode)) {
        mode = entry.st_mode & 07777;
        return native;
    }
    if (!S_ISLNK(entry.st_mode))
        fail(path, EINVAL, QStringLiteral("it isn’t a regular file"));
    char* resolved = ::realpath(native.constData(), nullptr);
    if (!resolved)
        return native; // leads nowhere: the link is replaced
    const QByteArray target(resolved);
    std::free(resolved);
    struct stat info {};
    if (::stat(target.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return native; // leads to no regular file: the link is replaced
    mode = info.st_mode & 07777;
    return target;
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& contents, FileDurability durability) {
    std::optional<mode_t> mode;
    const QByteArray target = replacedFile(path, QFile::encodeName(path), mode);

    // A fresh file beside the target, never one that exists (nor a link).
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            fail(path, errno);
    }
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        fail(path, code);
    };
    if (mode && ::fchmod(fd, *mode) != 0)
        abandon(errno);
    for (qsizetype written = 0; written < contents.size();) {
        const ssize_t n = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            abandon(errno);
        written += n;
    }
    if (durability == FileDurability::flushed && ::fsync(fd) != 0)
        abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        fail(path, code);
    }
    if (durability == FileDurability::unflushed &&
        ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        // Swapped in: the old contents now stand under the temporary name. (A
        // plain rename over an existing file makes ext4 start writing the new
        // contents out at once, which is the wait this write goes without.)
        ::unlink(temporary.constData());
        return;
    }
    // Nothing to swap with (or no support for swapping): an ordinary rename.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        fail(path, code);
    }
}

} // namespace brovik
