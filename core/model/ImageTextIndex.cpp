#include "core/model/ImageTextIndex.h"

#include "core/support/AtomicFile.h"
#include "core/support/Error.h"
#include "core/support/FileContents.h"
#include "core/support/Json.h"
#include "core/support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <string_view>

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
    json::Value document;
    try {
        document = json::decode(readFileContents(*filePath_, maximumFileSize));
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
    searchTextCurrent_ = false;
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
    searchTextCurrent_ = false;
    ++revision_;
    writeLocked();
}

void ImageTextIndex::buildSearchTextLocked() const {
    qsizetype length = 0;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it)
        length += it->folded.size() + 1;
    searchText_.clear();
    searchText_.reserve(length);
    searchEnds_.clear();
    searchEnds_.reserve(size_t(entries_.size()));
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
        searchText_ += it->folded;
        searchEnds_.emplace_back(searchText_.size(), it.key());
        searchText_ += QChar(0); // keeps most matches from running into the next text
    }
    searchTextCurrent_ = true;
}

QStringList ImageTextIndex::matchingChecksums(const QString& searchText) const {
    if (searchText.isEmpty())
        return {};
    const QString needle = text::fold(searchText);
    if (needle.isEmpty())
        return {}; // only marks: nothing to look for
    std::lock_guard guard(lock_);
    if (!searchTextCurrent_)
        buildSearchTextLocked();
    const std::u16string_view haystack(reinterpret_cast<const char16_t*>(searchText_.utf16()),
                                       size_t(searchText_.size()));
    const std::u16string_view wanted(reinterpret_cast<const char16_t*>(needle.utf16()),
                                     size_t(needle.size()));
    QStringList matches;
    size_t from = 0;
    for (;;) {
        const size_t found = haystack.find(wanted, from);
        if (found == std::u16string_view::npos)
            break;
        // The text the match starts in; it counts only when it lies wholly inside it.
        const auto text =
            std::upper_bound(searchEnds_.cbegin(), searchEnds_.cend(), qsizetype(found),
                             [](qsizetype offset, const auto& end) { return offset < end.first; });
        if (text == searchEnds_.cend())
            break;
        const qsizetype start = text == searchEnds_.cbegin() ? 0 : std::prev(text)->first + 1;
        if (qsizetype(found) >= start && qsizetype(found + wanted.size()) <= text->first) {
            matches.append(text->second);
            from = size_t(text->first) + 1; // on to the next text
        } else {
            from = found + 1;
        }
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
    // The object written straight from the entries, keys in code-point order
    // (UTF-8 bytes compare that way) as a JSON value would write them.
    std::vector<std::pair<std::string, const Entry*>> sorted;
    sorted.reserve(size_t(entries_.size()));
    qsizetype length = 2;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
        sorted.emplace_back(json::str(it.key()), &it.value());
        length += it.key().size() + it->text.size() * 3 / 2 + 6;
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    fileText_.clear();
    fileText_.reserve(size_t(length));
    try {
        fileText_ += '{';
        for (const auto& [key, entry] : sorted) {
            if (fileText_.size() > 1)
                fileText_ += ',';
            json::appendString(fileText_, key);
            fileText_ += ':';
            json::appendString(fileText_, json::str(entry->text));
        }
        fileText_ += '}';
    } catch (const std::exception&) {
        throw Error(CocoaError::domain, 4866, // the platform's "invalid value" encoding error
                    QStringLiteral("The data couldn’t be written because it isn’t in the correct format."));
    }
    const QByteArray bytes = QByteArray::fromRawData(fileText_.data(), qsizetype(fileText_.size()));
    writeFileAtomically(*filePath_, bytes);
}

} // namespace brovik
