// The archive's values and messages, its file operations, and opening and
// closing archive stores. Export, import and the copier have files of their own.
#include "core/model/HistoryArchive.h"

#include "core/model/HistoryArchiveFiles.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace brovik::HistoryArchive {

namespace {

// Partial::error() writes the tally under these keys and Partial::from() reads it back under them,
// so both sides must keep using the same ones.
const QString clippingsInfoKey = QStringLiteral("clippings");
const QString pinboardsInfoKey = QStringLiteral("pinboards");
const QString skippedInfoKey = QStringLiteral("skipped");

// The folder of a file path, as the messages show it.
QString folderOf(const QString& path) {
    return displayPath(QFileInfo(path).path());
}

// Adds a plain "s" unless the count is exactly 1: "1 clipping", "0 clippings", "2 pinboards". Only
// nouns with a regular plural fit.
QString counted(qint64 count, const QString& noun) {
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// The file system's operations, reporting failures as the platform's file errors.
class FileSystemOperations final : public ArchiveFileOperations {
public:
    QStringList contentsOfDirectory(const QString& path) override {
        QFileInfo info(path);
        // entryList() returns an empty list for a missing folder, so the failure has to be found
        // here. A dangling link has exists() false but isSymLink() true, and is reported as
        // ENOTDIR rather than ENOENT.
        if (!info.isDir())
            throw fileError(info.exists() || info.isSymLink() ? ENOTDIR : ENOENT, CocoaError::fileReadUnknown,
                            path);
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                    QDir::NoSort);
    }

    bool fileExists(const QString& path) override {
        struct stat status {};
        // lstat looks at the link itself, so a dangling link is found too and replaceArchive can
        // remove it before moving an item to its place.
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    }

    void removeItem(const QString& path) override {
        QFileInfo info(path);
        // isDir() follows links. Without the isSymLink() test, removing a link to a folder would
        // delete the contents of the folder it points to; this way the link alone is unlinked
        // below.
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir(path).removeRecursively())
                throw fileError(EACCES, CocoaError::fileWriteUnknown, path);
            return;
        }
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            throw fileError(errno, CocoaError::fileWriteUnknown, path);
    }

    void moveItem(const QString& from, const QString& to) override {
        // rename works only within one file system. The staging folder is created inside the
        // archive folder, which keeps both paths on the same one. A failure names the source path,
        // not the target.
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            throw fileError(errno, CocoaError::fileWriteUnknown, from);
    }
};

} // namespace

QString displayPath(const QString& path) {
    // The cleaning works on the text alone: "." and ".." are folded but links stay unresolved. Use
    // canonicalPath() to compare locations.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The file error is the outer one and the errno error hangs below it as its cause, so a caller can
// match on either. Pass errno before another call can change it.
Error fileError(int errnoValue, qint64 cocoaCode, const QString& path) {
    const Error posix = PosixError::fromErrno(errnoValue);
    Error error(CocoaError::domain, cocoaCode);
    error.userInfo.insert(ErrorKey::filePath, path);
    error.setUnderlying(posix);
    return error;
}

// The result is dropped on purpose of the callers' flow: export_ calls this while handling an
// exception, which a second failure must not replace.
void removeQuietly(const QString& path) {
    QDir(path).removeRecursively();
}

const QMap<QString, QString>& storePragmas() {
    static const QMap<QString, QString> pragmas{{QStringLiteral("journal_mode"), QStringLiteral("DELETE")}};
    return pragmas;
}

QString Failure::errorDescription() const {
    // Cases whose path is the store file go through folderOf(), so "/b/Brovik.sqlite" is shown as
    // "/b"; the folder cases show the path itself.
    switch (kind) {
    case noArchive:
        return QStringLiteral("No Pandelworth archive in ") + displayPath(path) +
               QStringLiteral(". Choose a folder containing ") + storeName + QStringLiteral(".");
    case wouldOverwriteSource:
        return QStringLiteral("Cannot export into ") + folderOf(path) +
               QStringLiteral(" — that is where Brovik's own history lives, and writing an archive there "
                              "would destroy it. Choose a different folder.");
    case emptyArchive:
        return QStringLiteral("The archive in ") + displayPath(path) +
               QStringLiteral(" is empty. There is nothing to restore.");
    case wouldImportFromOpenStore:
        return folderOf(path) + QStringLiteral(" is where Brovik's own history lives, not an archive. "
                                               "Choose the folder you exported to.");
    case nothingToExport:
        return QStringLiteral("There is nothing to export — no clippings and no pinboards were found, so "
                              "the archive in ") +
               displayPath(path) + QStringLiteral(" has been left exactly as it was.");
    case notAnArchive:
        return QStringLiteral("The file ") + storeName + QStringLiteral(" in ") + folderOf(path) +
               QStringLiteral(" is not a Pandelworth archive, or it is damaged. Choose the folder you "
                              "exported to.");
    }
    return {};
}

Error Failure::error(const std::optional<Error>& underlying) const {
    Error e(domain, kind, errorDescription());
    e.userInfo.insert(ErrorKey::filePath, path);
    if (underlying)
        e.setUnderlying(*underlying);
    return e;
}

std::optional<Failure> Failure::from(const Error& error) {
    // The range check makes the cast below valid and relies on noArchive being the first case and
    // notAnArchive the last. With codes 0 to 5, a code of 6 gives nullopt. A case added after
    // notAnArchive would not be recognised until this bound moves.
    if (error.domain != domain || error.code < noArchive || error.code > notAnArchive)
        return std::nullopt;
    return Failure{Case(error.code), error.userInfo.value(ErrorKey::filePath).toString()};
}

QString Partial::errorDescription() const {
    QString text = QStringLiteral("Stopped after transferring ") +
                   counted(tally.clippings, QStringLiteral("clipping")) + QStringLiteral(" and ") +
                   counted(tally.pinboards, QStringLiteral("pinboard")) + QStringLiteral(": ") +
                   underlying.localizedDescription();
    // The two tails differ because an export fills a staging store that is discarded on failure,
    // while an import saves each batch into the live store, where a repeated run finds it by Key.
    if (direction == Direction::exporting)
        text += QStringLiteral(" Nothing was saved. The export was discarded and ") +
                QStringLiteral("the existing archive, if any, is unchanged. Running it again starts ") +
                QStringLiteral("from the beginning, not from where this run stopped.");
    else
        text += QStringLiteral(" You can try again. Anything already ") +
                QStringLiteral("transferred is skipped.");
    return text;
}

Error Partial::error() const {
    Error e(domain, qint64(direction), errorDescription());
    e.userInfo.insert(clippingsInfoKey, tally.clippings);
    e.userInfo.insert(pinboardsInfoKey, tally.pinboards);
    e.userInfo.insert(skippedInfoKey, tally.skipped);
    e.setUnderlying(underlying);
    return e;
}

std::optional<Partial> Partial::from(const Error& error) {
    // An error without an underlying one is turned away here because it is dereferenced below.
    // Counts missing from the user info are accepted and read as 0.
    if (error.domain != domain || error.code < qint64(Direction::importing) ||
        error.code > qint64(Direction::exporting) || !error.underlying())
        return std::nullopt;
    Partial partial;
    partial.tally.clippings = error.userInfo.value(clippingsInfoKey).toLongLong();
    partial.tally.pinboards = error.userInfo.value(pinboardsInfoKey).toLongLong();
    partial.tally.skipped = error.userInfo.value(skippedInfoKey).toLongLong();
    partial.underlying = *error.underlying();
    partial.direction = Direction(error.code);
    return partial;
}

ArchiveFileOperations& defaultFileOperations() {
    static FileSystemOperations operations;
    return operations;
}

Key Key::identifier(const QUuid& id) {
    // The content fields stay empty, so the defaulted comparison of two identifier keys depends on
    // the identifier alone.
    Key key;
    key.kind = Case::id;
    key.id = id;
    return key;
}

Key Key::content(const std::optional<QString>& checksum, const std::optional<QDateTime>& createdAt) {
    // Absent values are compared as well: two clippings that both lack a checksum and a date get
    // equal keys and count as the same.
    Key key;
    key.kind = Case::content;
    key.checksum = checksum;
    key.createdAt = createdAt;
    return key;
}

size_t qHash(const Key& key, size_t seed) {
    if (key.kind == Key::Case::id)
        return qHashMulti(seed, 0, key.id.value_or(QUuid()));
    // Equal keys must hash equally, hence the instant in milliseconds rather than the date's
    // representation. has_value() tells a missing checksum from an empty one. A missing date
    // shares -1 with the instant one millisecond before the epoch, which is a mere collision that
    // operator== settles.
    return qHashMulti(seed, 1, key.checksum.has_value(), key.checksum.value_or(QString()),
                      key.createdAt ? key.createdAt->toMSecsSinceEpoch() : qint64(-1));
}

std::unique_ptr<PersistenceController> openStore(const QString& storePath) {
    // Read before the controller is built, because the flag in it decides which model variant the
    // store is loaded with.
    const QVariantMap metadata = PersistentStoreCoordinator::metadataForStore(storePath);
    const QVariant flag = metadata.value(inlineBinaryDataKey);
    PersistenceController::Options options;
    options.storeAt = storePath;
    options.pragmas = storePragmas();
    // Only a real boolean true selects inline data. A missing key, the number 1 or the text "true"
    // all give false.
    options.inlineArchiveData = flag.typeId() == QMetaType::Bool && flag.toBool();
    options.untrustedFile = true;
    options.readOnly = true;
    return std::make_unique<PersistenceController>(options);
}

void closeStore(PersistenceController& controller) {
    // An export calls this before replaceArchive, so the staged file is no longer open when it is
    // moved.
    controller.container().coordinator()->removeStore();
}

QStringList storeURLs(ManagedObjectContext& context) {
    QStringList paths;
    // Without a coordinator or a store path the list is empty, and export_ then has no own store
    // to compare the archive with.
    if (const auto& coordinator = context.coordinator()) {
        const QString path = coordinator->storePath();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

bool isSameFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    // stat follows links, so a symbolic or hard link to the store counts as the same file. If
    // either file is missing, as in a first export to a folder, the paths are compared instead.
    if (::stat(QFile::encodeName(a).constData(), &first) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return canonicalPath(a) == canonicalPath(b);
}

QString canonicalPath(const QString& path) {
    // Resolve the longest part of the path that exists, then append the rest.
    QString existing = displayPath(path);
    QStringList rest;
    // Example: "/link" points to "/data" and "/link/new/Brovik.sqlite" does not exist yet. The
    // loop steps up to "/link", collecting "new" and "Brovik.sqlite", and the result is
    // "/data/new/Brovik.sqlite".
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        // The root is its own parent, so this ends the loop even when nothing on the path exists.
        if (parent == existing)
            break;
        // Names are met from the last to the first, so prepending restores their order for the
        // joining below.
        rest.prepend(info.fileName());
        existing = parent;
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& component : std::as_const(rest))
        resolved = QDir(resolved).filePath(component);
    return QDir::cleanPath(resolved);
}

} // namespace brovik::HistoryArchive
