#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovik {

// The text that text recognition has read from image clippings, keyed by the
// image's checksum, in memory and in one JSON file ("ImageTextIndex.json": a
// single object from checksum to text). The file is read once, at creation;
// afterwards memory is the truth and every change rewrites the whole file
// atomically. Without a file location the index lives in memory only. Each
// entry keeps its member of the file ready encoded, so a rewrite copies them
// into one buffer instead of encoding every text again.
//
// One instance is shared by the app controller, the store, the background
// indexer and the bar: create it with std::make_shared and pass the
// std::shared_ptr around. Every operation holds the index's lock for its whole
// duration, file write included, and takes no other lock, so it is safe to call
// from any thread. The index never logs; callers log failed writes.
class ImageTextIndex {
public:
    // "ImageTextIndex.json"
    static const QString fileName;
    // The largest index file read: 64 MiB, some thirty times the text of ten
    // thousand recognised screenshots. A larger file counts as unreadable and is
    // refused from its size, before anything of it is read.
    static constexpr qint64 maximumFileSize = 64ll * 1024 * 1024;

    // The index file that belongs beside a store file: none for an in-memory
    // store ("/dev/null") or a store without a file location (empty path).
    static std::optional<QString> fileLocation(const QString& storeFilePath);

    // Loads the file when there is one. A missing, unreadable, oversized or
    // malformed file (anything but an object of strings), or anything but a
    // regular file in its place, gives an empty index, silently; the
    // bad file stays until the next write replaces it.
    explicit ImageTextIndex(std::optional<QString> filePath = std::nullopt);

    // An index whose file is read later, by load() (on a worker thread, say).
    // Until then it holds only what is recorded meanwhile and writes nothing, so
    // the file is never replaced by less than it holds.
    enum class Loading { later };
    ImageTextIndex(std::optional<QString> filePath, Loading);

    // Reads the file of an index made to load later and adds its entries to
    // those recorded meanwhile (which win), counting a change when it read any;
    // the next change writes the file again, and so does the load itself when
    // something changed meanwhile (a failure of that write is kept for the next
    // one). Does nothing for an index that has loaded. Holds the lock only to
    // add the entries read.
    void load();
    // Whether the file has been read (always, for an index without a file).
    bool isLoaded() const;

    ImageTextIndex(const ImageTextIndex&) = delete;
    ImageTextIndex& operator=(const ImageTextIndex&) = delete;

    const std::optional<QString>& filePath() const { return filePath_; }

    // 0 at creation, +1 (wrapping) on every change.
    std::uint64_t contentRevision() const;

    std::optional<QString> text(const QString& checksum) const;

    // Sets (or replaces, even with the same text) the text of an image, counts a
    // change and writes the file. Throws the write failure (Error); the change
    // stays in memory either way, so the next successful write stores it.
    void record(const QString& text, const QString& checksum);

    // Keeps only the entries whose checksum is in `checksums`. When nothing is
    // dropped nothing changes and nothing is written; otherwise counts a change
    // and writes the file, throwing its failure like record().
    void retainOnly(const QSet<QString>& checksums);

    // The checksums whose text contains `searchText`, ignoring case and
    // diacritics (the fold of text::fold), in no particular order. An empty
    // search text matches nothing.
    QStringList matchingChecksums(const QString& searchText) const;

private:
    // Checksums in the order of their code points (the order of their UTF-8 bytes).
    struct CodePointOrder {
        bool operator()(const QString& a, const QString& b) const;
    };
    // Each entry's member of the file, "checksum":"text" encoded, by checksum in
    // the file's order; empty when the entry could not be encoded.
    using Members = std::map<QString, std::string, CodePointOrder>;

    struct Entry {
        QString text;
        QString folded; // text::fold(text), kept so that a search folds only its query
        Members::iterator member;
    };

    void setMemberLocked(Members::iterator member, std::string encoded);
    QHash<QString, Entry>::iterator eraseLocked(QHash<QString, Entry>::iterator entry);
    void writeLocked() const;
    void buildSearchTextLocked() const;
    // The entries of the file at `path`: checksum, text and the file's member.
    struct LoadedEntry {
        QString checksum;
        QString text;
        QString folded;
        std::string member;
    };
    static std::vector<LoadedEntry> readFile(const QString& path);
    void addLocked(std::vector<LoadedEntry> loaded);

    mutable std::mutex lock_;
    QHash<QString, Entry> entries_;
    Members members_;
    qsizetype unencodable_ = 0; // members that could not be encoded: every write fails while one is left
    // Every folded text end to end, built on the first search after a change, so
    // that a search is one pass over contiguous memory; searchEnds_ holds where
    // each text ends and its checksum, in the order of the joined text.
    mutable QString searchText_;
    mutable std::vector<std::pair<qsizetype, QString>> searchEnds_;
    mutable bool searchTextCurrent_ = false;
    // The file's text as last written, kept so that its memory is reused by the
    // next write instead of being allocated afresh.
    mutable std::string fileText_;
    std::optional<QString> filePath_;
    std::uint64_t revision_ = 0;
    bool loaded_ = true;
};

} // namespace brovik
