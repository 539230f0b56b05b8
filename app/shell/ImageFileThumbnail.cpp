#include "app/shell/ImageFileThumbnail.h"

#include "core/model/ThumbnailService.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovik::ImageFileThumbnail {

std::optional<QByteArray> make(const QString& path, qint64 maximumSize) {
    // Opened without blocking, so a pipe with no writer cannot hold the open;
    // the checks run on the opened file itself, not on a path that may change.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        status.st_size > maximumSize) {
        ::close(descriptor);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    const QByteArray data = file.read(maximumSize + 1);
    if (data.isEmpty() || data.size() > maximumSize)
        return std::nullopt;
    return ThumbnailService::thumbnailFrom(data, maxPixelSize, quality);
}

} // namespace brovik::ImageFileThumbnail
