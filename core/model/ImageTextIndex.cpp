/*
 * Keeps recognised texts by checksum in memory and mirrors them to one JSON object on disk. A hash
 * holds the entries and an ordered map their encoded JSON members; both change together under one
 * mutex. Recording a text or dropping entries marks the joined search text stale, raises the
 * revision and ends in a rewrite that concatenates the encoded members. Searches rebuild the
 * joined text when it is stale and map a hit's offset back to a checksum. An index made to load
 * later holds off writing until load() has merged the file.
 */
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

namespace {

// One member of the file's object, "key":"value", from UTF-8 texts; empty when
// either is not well-formed UTF-8.
std::string encodedMember(std::string_view key, std::string_view value) {
    std::string member;
    member.reserve(key.size() + value.size() + value.size() / 8 + 8);
    try {
        json::appendString(member, key);
        member += ':';
        json::appendString(member, value);
    } catch (const std::exception&) {
        return {};
    }
    return member;
}

} // namespace

bool ImageTextIndex::CodePointOrder::operator()(const QString& a, const QString& b) const {
    const qsizetype length = std::min(a.size(), b.size());
    const char16_t* x = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* y = reinterpret_cast<const char16_t*>(b.utf16());
    for (qsizetype i = 0; i < length; ++i) {
        char16_t u = x[i];
        char16_t v = y[i];
        if (u == v)
            continue;
        // UTF-16 units order code points except that surrogates (of the code
        // points above U+FFFF) must come after U+E000..U+FFFF.
        if (u >= 0xD800 && v >= 0xD800) {
            // Moves U+E000..U+FFFF down to 0xD800..0xF7FF and surrogates up to 0xF800..0xFFFF.
            // U+FFFD becomes 0xF7FD and the lead surrogate 0xD83D becomes 0xF83D, so U+FFFD sorts
            // first. When either unit is below 0xD800 the plain comparison is already right.
            u = u >= 0xE000 ? char16_t(u - 0x800) : char16_t(u + 0x2000);
            v = v >= 0xE000 ? char16_t(v - 0x800) : char16_t(v + 0x2000);
        }
        return u < v;
    }
    return a.size() < b.size();
}

std::optional<QString> ImageTextIndex::fileLocation(const QString& storeFilePath) {
    if (storeFilePath.isEmpty() || storeFilePath == QLatin1String("/dev/null"))
        return std::nullopt;
    return QFileInfo(storeFilePath).dir().filePath(fileName);
}

ImageTextIndex::ImageTextIndex(std::optional<QString> filePath)
    : filePath_(std::move(filePath)) {
    // No lock is needed here, because no other thread can use the object while it is being built.
    if (filePath_)
        addLocked(readFile(*filePath_));
}

// Without a path there is nothing to read, so the index counts as loaded at once. The initialiser
// can test filePath_ because the class declares it before loaded_.
ImageTextIndex::ImageTextIndex(std::optional<QString> filePath, Loading)
    : filePath_(std::move(filePath))
    , loaded_(!filePath_) {}

std::vector<ImageTextIndex::LoadedEntry> ImageTextIndex::readFile(const QString& path) {
    json::Value document;
    try {
        document = json::decode(readFileContents(path, maximumFileSize));
    } catch (const Error&) {
        return {};
    }
    if (!document.is_object())
        return {};
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!it.value().is_string())
            return {}; // one value of another type makes the whole file unreadable
    }
    std::vector<LoadedEntry> entries;
    entries.reserve(document.size());
    for (auto it = document.begin(); it != document.end(); ++it) {
        const std::string& value = it.value().get_ref<const std::string&>();
        QString text = json::qstr(value);
        QString folded = text::fold(text);
        // The object's keys come in the order of their bytes, which is the members' order.
        entries.push_back(
            {json::qstr(it.key()), std::move(text), std::move(folded), encodedMember(it.key(), value)});
    }
    return entries;
}

void ImageTextIndex::addLocked(std::vector<LoadedEntry> loaded) {
    entries_.reserve(entries_.size() + qsizetype(loaded.size()));
    for (LoadedEntry& entry : loaded) {
        if (entries_.contains(entry.checksum))
            continue; // recorded since: the newer text wins
        // The hint suits keys that arrive in ascending order after everything already in the map,
        // which makes each insertion cheap; otherwise the map finds the right place itself.
        const auto member = members_.emplace_hint(members_.end(), entry.checksum, std::string());
        setMemberLocked(member, std::move(entry.member));
        entries_.insert(entry.checksum, Entry{std::move(entry.text), std::move(entry.folded), member});
    }
}

void ImageTextIndex::load() {
    std::optional<QString> path;
    {
        std::lock_guard guard(lock_);
        if (loaded_)
            return;
        // Copied so that the file can be read and decoded after the lock is released, while other
        // threads go on recording and searching.
        path = filePath_;
    }
    std::vector<LoadedEntry> loaded = path ? readFile(*path) : std::vector<LoadedEntry>{};
    std::lock_guard guard(lock_);
    // Another load() may have finished during the unlocked read; its result stands and this one is
    // discarded, so the change is counted once.
    if (loaded_)
        return;
    // Taken before the increment below, which would otherwise make every load that read something
    // rewrite the file.
    const bool changedMeanwhile = revision_ != 0;
    const bool read = !loaded.empty();
    addLocked(std::move(loaded));
    // Has to precede writeLocked(), which returns without writing while this is false.
    loaded_ = true;
    if (read) {
        // What searches find has changed.
        searchTextCurrent_ = false;
        ++revision_;
    }
    if (changedMeanwhile) {
        try {
            writeLocked();
        } catch (const Error&) {
            // Kept in memory; the next change writes it.
        }
    }
}

bool ImageTextIndex::isLoaded() const {
    std::lock_guard guard(lock_);
    return loaded_;
}

void ImageTextIndex::setMemberLocked(Members::iterator member, std::string encoded) {
    if (member->second.empty() != encoded.empty())
        unencodable_ += encoded.empty() ? 1 : -1;
    member->second = std::move(encoded);
}

QHash<QString, ImageTextIndex::Entry>::iterator
ImageTextIndex::eraseLocked(QHash<QString, Entry>::iterator entry) {
    if (entry->member->second.empty())
        --unencodable_;
    // The map element goes first because its iterator is stored in the hash entry that the next
    // line destroys.
    members_.erase(entry->member);
    return entries_.erase(entry);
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
    // Encoding and folding depend only on the arguments, so they run before the lock is taken and
    // do not hold up other threads.
    std::string encoded = encodedMember(json::str(checksum), json::str(text));
    QString folded = text::fold(text);
    std::lock_guard guard(lock_);
    auto entry = entries_.find(checksum);
    if (entry == entries_.end()) {
        // The entry can keep this iterator: a std::map iterator stays valid until its own element
        // is erased, whatever else is inserted or removed.
        const auto member = members_.emplace(checksum, std::string()).first;
        entry = entries_.insert(checksum, Entry{text, std::move(folded), member});
    } else {
        entry->text = text;
        entry->folded = std::move(folded);
    }
    setMemberLocked(entry->member, std::move(encoded));
    // The write comes last because it can throw; by then the entry, the stale mark and the
    // revision already agree.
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
            it = eraseLocked(it);
            dropped = true;
        }
    }
    if (!dropped)
        return;
    searchTextCurrent_ = false;
    ++revision_;
    writeLocked();
}

// The caller must hold lock_, since this const method rewrites the mutable search cache. Folded
// texts "abc" and "de" become abc, null, de, null, with ends 3 and 6; each end is taken before its
// separator is added. The ends therefore rise strictly, as the binary search in
// matchingChecksums() requires.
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
        // With ends 3 and 6, a match at 4 belongs to the second text, which starts at 4. A match
        // at the separator, 3, also selects that text but lies before its start and is rejected.
        const qsizetype start = text == searchEnds_.cbegin() ? 0 : std::prev(text)->first + 1;
        if (qsizetype(found) >= start && qsizetype(found + wanted.size()) <= text->first) {
            matches.append(text->second);
            // Skipping the rest of the text reports each checksum at most once.
            from = size_t(text->first) + 1; // on to the next text
        } else {
            // Advances by one unit and not by the query's length, because a valid match may
            // overlap the rejected one.
            from = found + 1;
        }
    }
    return matches;
}

void ImageTextIndex::writeLocked() const {
    if (!filePath_ || !loaded_)
        return;
    const QString folder = QFileInfo(*filePath_).absolutePath();
    if (!QDir().mkpath(folder)) {
        Error error(CocoaError::domain, CocoaError::fileWriteUnknown,
                    QStringLiteral("The folder “%1” couldn’t be created.").arg(QFileInfo(folder).fileName()));
        error.userInfo.insert(ErrorKey::filePath, folder);
        throw error;
    }
    if (unencodable_ > 0)
        throw Error(CocoaError::domain,
                    json::invalidValueCode, // the platform's "invalid value" encoding error
                    QStringLiteral("The data couldn’t be written because it isn’t in the correct format."));
    fileText_.clear();
    fileText_ += '{';
    for (const auto& [checksum, member] : members_) {
        if (fileText_.size() > 1)
            fileText_ += ',';
        fileText_ += member;
    }
    fileText_ += '}';
    // Wraps the buffer without copying it, so fileText_ must stay unchanged until the write
    // returns; the lock sees to that.
    const QByteArray bytes = QByteArray::fromRawData(fileText_.data(), qsizetype(fileText_.size()));
    // The texts can all be recognised again, so the write does not wait for the
    // disk: after a crash the file may hold an older index, or be unreadable and
    // load as empty, and the indexer recognises what is missing.
    writeFileAtomically(*filePath_, bytes, FileDurability::unflushed);
}

} // namespace brovik
