#include "core/model/ImageTextIndex.h"

#include "core/support/AtomicFile.h"
#include "core/support/Error.h"
#include "core/support/Json.h"
#include "core/support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brovik {

const QString ImageTextIndex::fileName = QStringLiteral("ImageTextIndex.json");

std::optional<QString> ImageTextIndex::fileLocation(const QString& storeFilePath) {
    if (storeFilePath.isEmpty() || storeFilePath == QLatin1String("/dev/null"))
        return std::nullopt;
    return QFileInfo(storeFilePath).dir().filePath(fileName);
}

ImageTextIndex::ImageTextIndex(std::optional<QString> filePath)
    : filePath_(std::move(filePath)) {
    if (!filePath_)
        return;
    QFile file(*filePath_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    json::Value document;
    try {
        document = json::decode(bytes);
    } catch (const Error&) {
        return;
    }
    if (!document.is_object())
        return;
    QHash<QString, Entry> loaded;
    loaded.reserve(qsizetype(document.size()));
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!it.value().is_string())
            return; // one value of another type makes the whole file unreadable
        const QString text = json::qstr(it.value().get_ref<const std::string&>());
        loaded.insert(json::qstr(it.key()), Entry{text, text::fold(text)});
    }
    entries_ = std::move(loaded);
}

std::uint64_t ImageTextIndex::contentRevision() const {
    std::lock_guard guard(lock_);
    return revision_;
}

std::optional<QString> ImageTextIndex::text(const QString& checksum) const {
    std::lock_guard guard(lock_);
    const auto it = entries_.constFind(checksum);
    if (it == entries_.constEnd())
        return std::nullopt;
    return it->text;
}

void ImageTextIndex::record(const QString& text, const QString& checksum) {
    std::lock_guard guard(lock_);
    entries_.insert(checksum, Entry{text, text::fold(text)});
    ++revision_;
    writeLocked();
}

void ImageTextIndex::retainOnly(const QSet<QString>& checksums) {
    std::lock_guard guard(lock_);
    bool dropped = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (checksums.contains(it.key())) {
            ++it;
        } else {
            it = entries_.erase(it);
            dropped = true;
        }
    }
    if (!dropped)
        return;
    ++revision_;
    writeLocked();
}

QStringList ImageTextIndex::matchingChecksums(const QString& searchText) const {
    if (searchText.isEmpty())
        return {};
    const QString needle = text::fold(searchText);
    if (needle.isEmpty())
        return {}; // only marks: nothing to look for
    std::lock_guard guard(lock_);
    QStringList matches;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
        if (it->folded.contains(needle))
            matches.append(it.key());
    }
    return matches;
}

void ImageTextIndex::writeLocked() const {
    if (!filePath_)
        return;
    const QString folder = QFileInfo(*filePath_).absolutePath();
    if (!QDir().mkpath(folder)) {
        Error error(CocoaError::domain, CocoaError::fileWriteUnknown,
                    QStringLiteral("The folder “%1” couldn’t be created.").arg(QFileInfo(folder).fileName()));
        error.userInfo.insert(ErrorKey::filePath, folder);
        throw error;
    }
    json::Value object = json::Value::object();
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it)
        object[json::str(it.key())] = json::str(it->text);
    QByteArray bytes;
    try {
        bytes = json::encode(object);
    } catch (const std::exception&) {
        throw Error(CocoaError::domain, 4866, // the platform's "invalid value" encoding error
                    QStringLiteral("The data couldn’t be written because it isn’t in the correct format."));
    }
    writeFileAtomically(*filePath_, bytes);
}

} // namespace brovik
