/*
 * Reads single values from a JSON file that another writer replaces. changeCount() tells from the
 * file's status alone whether there is something new, and data() then opens the file and picks out
 * one type. Both apply acceptable(), and nothing is kept between calls.
 */
#include "platform/xdg/ChannelFilePasteboard.h"

#include "core/support/Json.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovik::xdg {

namespace {

bool acceptable(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
           info.st_size <= ChannelFilePasteboard::maximumSize;
}

// The mixed value can go up, down or below zero from one rewrite to the next, so compare it only
// for equality.
qint64 signature(const struct stat& info) {
    const quint64 ctime = quint64(info.st_ctim.tv_sec) * 1'000'000'000ull + quint64(info.st_ctim.tv_nsec);
    const quint64 mixed =
        ctime ^ (quint64(info.st_ino) * 0x9E3779B97F4A7C15ull) ^ (quint64(info.st_size) << 48);
    // Never 0, which stands for "no channel".
    return qint64(mixed == 0 ? 1 : mixed);
}

} // namespace

ChannelFilePasteboard::ChannelFilePasteboard(QString filePath)
    : filePath_(std::move(filePath)) {}

QString ChannelFilePasteboard::pathFor(const QString& name) {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(name);
}

qint64 ChannelFilePasteboard::changeCount() {
    struct stat info {};
    // lstat() describes a link itself, which then fails the regular file test.
    if (::lstat(QFile::encodeName(filePath_).constData(), &info) != 0 || !acceptable(info))
        return 0;
    return signature(info);
}

std::optional<QByteArray> ChannelFilePasteboard::data(const QString& type) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    const int fd =
        ::open(QFile::encodeName(filePath_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    QByteArray contents;
    struct stat info {};
    // The check is made on the open descriptor, so it holds for the very file that is read, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && acceptable(info)) {
        contents.resize(qsizetype(info.st_size));
        qsizetype done = 0;
        while (done < contents.size()) {
            const ssize_t n = ::read(fd, contents.data() + done, size_t(contents.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // A file that shrank during the read leaves fewer bytes than its size promised.
        contents.truncate(done);
    }
    ::close(fd);
    if (contents.isEmpty())
        return std::nullopt;
    try {
        const json::Value object = json::decode(contents);
        if (!object.is_object())
            return std::nullopt;
        const auto value = object.find(json::str(type));
        if (value == object.end())
            return std::nullopt;
        return json::encode(*value);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace brovik::xdg
