#pragma once

#include "core/model/PersistenceController.h"
#include "core/support/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class ManagedObjectContext;

// Backup and restore of a whole history through an archive: a folder holding one
// self-contained store file, "Brovik.sqlite", with every clipping and clip group,
// binary content and thumbnails included. Export copies a store's history into a
// staging folder inside the archive folder and replaces the archive only once the
// copy is complete; import merges an archive into a store, leaving alone what the
// store already holds, so a restore can be repeated.
//
// Every operation blocks its caller and touches a context only inside synchronous
// performs on that context's queue. Failures are thrown as brovik::Error: the
// archive's own (Failure, Partial; recognise them with their from()) and the file
// system's and the store's, unchanged.
namespace HistoryArchive {

// The archive store's file name inside an archive folder.
inline const QString storeName = QStringLiteral("Brovik.sqlite");
// Clippings copied per batch by default.
constexpr int defaultBatchSize = 100;
// The archive store's metadata key that marks binary data kept inline (true).
inline const QString inlineBinaryDataKey = QStringLiteral("BrovikArchiveInlineBinaryData");
// The hidden staging folder of a running export: this prefix and an upper-case UUID.
inline const QString stagingFolderPrefix = QStringLiteral(".Brovik-export-");

// The SQLite pragmas of every archive store: journal_mode DELETE, so that a closed
// archive store is a single file.
const QMap<QString, QString>& storePragmas();

// What an export or import transferred.
struct Tally {
    qint64 clippings = 0; // clippings inserted into the destination
    qint64 pinboards = 0; // clip groups created in the destination
    qint64 skipped = 0;   // clippings the destination already held
    friend bool operator==(const Tally&, const Tally&) = default;
};

// The refusals of export and import, each naming a file path (a folder, or the
// archive store file in one). Thrown as error(); two failures are equal when case
// and path are equal.
struct Failure {
    enum Case : qint64 {
        noArchive,                // the chosen folder has no archive store
        wouldOverwriteSource,     // the archive store would be the exported store itself
        emptyArchive,             // the archive holds neither clip groups nor clippings
        wouldImportFromOpenStore, // the archive store is the importing store itself
        nothingToExport,          // the exported history is empty
        notAnArchive,             // the archive store file is not an archive of ours, or damaged
    };
    static inline const QString domain = QStringLiteral("BrovikCore.HistoryArchive.Failure");

    Case kind = noArchive;
    // noArchive, emptyArchive, nothingToExport: the folder; the others: the
    // archive store file in the folder.
    QString path;

    // The message for the user (word for word per case; see HistoryArchive.cpp).
    QString errorDescription() const;
    // The error to throw: the domain above, the case as code, the message, and
    // the path under ErrorKey::filePath.
    Error error(const std::optional<Error>& underlying = std::nullopt) const;
    static std::optional<Failure> from(const Error& error);
    friend bool operator==(const Failure&, const Failure&) = default;
};

// A copy that stopped after it started: what had been committed, and why it
// stopped. Thrown as error().
struct Partial {
    enum class Direction : qint64 { importing, exporting };
    static inline const QString domain = QStringLiteral("BrovikCore.HistoryArchive.Partial");

    Tally tally;
    Error underlying;
    Direction direction = Direction::importing;

    // "Stopped after transferring N clippings and M pinboards: " + the underlying
    // error's description + a tail that tells what happened to the data.
    QString errorDescription() const;
    // The error to throw: the domain above, the direction as code, the message,
    // the underlying error, and the tally in the user info.
    Error error() const;
    static std::optional<Partial> from(const Error& error);
};

// The file operations of an archive's replacement step, replaceable in tests.
// Paths are absolute; the throwing ones throw brovik::Error.
class ArchiveFileOperations {
public:
    virtual ~ArchiveFileOperations() = default;
    // Names of the items in a folder.
    virtual QStringList contentsOfDirectory(const QString& path) = 0;
    // Whether an item exists at a path (a symbolic link counts as an item).
    virtual bool fileExists(const QString& path) = 0;
    // Removes a file, link or whole folder.
    virtual void removeItem(const QString& path) = 0;
    virtual void moveItem(const QString& from, const QString& to) = 0;
};
// The file system's own operations (stateless; usable from any thread).
ArchiveFileOperations& defaultFileOperations();

// The totals of one copy, updated as it goes, for the caller to read when the
// copy fails.
struct RunningTotals {
    qint64 created = 0; // clippings inserted and saved
    qint64 skipped = 0; // clippings found already present (counted when found)
    qint64 boards = 0;  // clip groups created and saved
};

// Told the running totals after each saved batch, on the thread of the copy.
using Progress = std::function<void(const RunningTotals&)>;

// The identity under which a clipping counts as already present: its identifier,
// or for a clipping without one its checksum and creation date.
struct Key {
    enum class Case { id, content };

    Case kind = Case::content;
    std::optional<QUuid> id;
    std::optional<QString> checksum;
    std::optional<QDateTime> createdAt;

    static Key identifier(const QUuid& id);
    static Key content(const std::optional<QString>& checksum, const std::optional<QDateTime>& createdAt);
    friend bool operator==(const Key&, const Key&) = default;
};
size_t qHash(const Key& key, size_t seed = 0);

// A plain copy of one clipping, independent of any context.
struct ClippingSnapshot {
    std::optional<QUuid> id;
    std::optional<QDateTime> createdAt;
    qint16 typeRaw = 0;
    std::optional<QString> textContent;
    std::optional<QByteArray> binaryContent;
    std::optional<QByteArray> fileBookmarks;
    std::optional<QString> urlString;
    std::optional<QString> preview;
    std::optional<QString> title;
    std::optional<QString> checksum;
    std::optional<QString> sourceAppName;
    std::optional<QString> sourceBundleID;
    qint64 byteCount = 0;
    qint64 orderInPinboard = 0;
    std::optional<QByteArray> thumbnailData;
    // The identifier the source plan uses for the clipping's clip group.
    std::optional<QUuid> boardID;
};

// A plain copy of one clip group.
struct BoardSnapshot {
    QUuid id;
    std::optional<QString> name;
    qint64 colorARGB = 0;
    qint64 displayOrder = 0;
};

// What one copy found in its source and what it did.
struct CopyResult {
    qint64 created = 0;
    qint64 boards = 0;
    qint64 skipped = 0;
    // Clip groups plus clippings of the source.
    qint64 sourceCount = 0;
};

// Exports the history of `source` (a context of the store to copy) into the
// archive folder `folder`, replacing any archive there once the copy is complete
// and leaving every unrelated item of the folder alone. Refuses with
// wouldOverwriteSource when the archive store would be the source's own store
// file (under any spelling of its path, through links included), and with
// nothingToExport when the history is empty (an archive already there is left
// untouched). A failed copy throws Partial (exporting); the staging folder is
// removed unless the replacement had begun. (Named export_: export is a keyword.)
Tally export_(ManagedObjectContext& source, const QString& folder, int batchSize = defaultBatchSize);
Tally export_(ManagedObjectContext& source, const QString& folder, int batchSize,
              ArchiveFileOperations& files, const Progress& progress = {});

// Restores the archive in `folder` into the store of `destination`, merging:
// clip groups and clippings the store already holds are skipped. Refuses with
// noArchive (no archive store), wouldImportFromOpenStore (the archive store is the
// destination's own store file), notAnArchive (a file that is not an archive of
// ours, checked before anything is read from it) and emptyArchive. A failed copy
// throws Partial (importing) with what was committed. The archive is opened as
// untrusted input and closed before this returns or throws.
Tally import(const QString& folder, ManagedObjectContext& destination, int batchSize = defaultBatchSize,
             const Progress& progress = {});

// Opens the archive store file at `storePath`, as untrusted input, with the model
// variant its metadata names (inline binary data when "BrovikArchiveInlineBinaryData"
// is true). Throws when the metadata cannot be read or the store cannot be loaded.
std::unique_ptr<PersistenceController> openStore(const QString& storePath);
// Closes the store of a controller from openStore; the controller is not used
// afterwards.
void closeStore(PersistenceController& controller);
// The file paths of the stores of a context's coordinator. Call on its queue.
QStringList storeURLs(ManagedObjectContext& context);
// Whether two paths name the same file: the same device and inode when both
// exist, else the same canonical path (links resolved as far as the path exists).
bool isSameFile(const QString& a, const QString& b);

// The copier shared by export and import: clip groups first, then clippings in
// batches of `batchSize` (at least 1), each batch read from `source`, inserted
// into `destination` and saved there. Already present objects are skipped (clip
// groups by identifier, clippings by Key). Updates `totals` as it goes and
// throws the first error met; the destination then holds the clip groups and
// every completed batch.
CopyResult copyHistory(ManagedObjectContext& source, ManagedObjectContext& destination, int batchSize,
                       RunningTotals& totals, const Progress& progress = {});

// The steps of an export, for the export itself and its tests.
// Writes a new archive store at `storePath` with the history of `source`; a
// failed copy throws Partial (exporting).
CopyResult writeStagingArchive(ManagedObjectContext& source, const QString& storePath, int batchSize,
                               const Progress& progress = {});
// Moves the staged archive into `folder`: sets `committed` first, destroys an
// archive store already there, then moves every staged item in (the store file
// and its companions last), replacing same-named items. The first failure is
// thrown; items already moved stay moved.
void replaceArchive(const QString& folder, const QString& stagingFolder, bool& committed,
                    ArchiveFileOperations& files);

} // namespace HistoryArchive

} // namespace brovik
