/*
 * Takes a non-blocking flock on a lock file in the constructor and gives it up in the destructor.
 */
#include "core/sync/SyncLease.h"

#include "core/support/Error.h"
#include "core/sync/SyncFailure.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brovik {

SyncLease::SyncLease(const QString& path, bool exclusive) {
    const QByteArray nativePath = QFile::encodeName(path);
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor, and the lock with it, from passing to programs started
        // through exec.
        fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int code = errno;
        // strerrorname_np returns null for a number it does not know, and EIO is then reported
        // instead.
        throw PosixError::fromErrno(strerrorname_np(code) ? code : EIO);
    }
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed before this.
        throw SyncFailureError::make(SyncFailure::busy);
    }
    descriptor_ = fd;
}

SyncLease::~SyncLease() {
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
}

} // namespace brovik
