#include "platform/xdg/DesktopEntries.h"

#include "core/support/FileContents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <tuple>

namespace brovik::xdg {

namespace {

// The escapes of desktop entry string values: \s \n \t \r and \\.
QString unescaped(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += QLatin1Char('\\');
            out += value[i];
        }
    }
    return out;
}

// Locale keys to look for, best first: "de_DE@euro" gives de_DE@euro, de_DE, de@euro, de.
QStringList localeKeys(const QString& localeName) {
    QString name = localeName;
    QString modifier;
    if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = name.mid(at);
        name.truncate(at);
    }
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    QStringList keys;
    if (!modifier.isEmpty())
        keys << name + modifier;
    keys << name;
    if (language != name) {
        if (!modifier.isEmpty())
            keys << language + modifier;
        keys << language;
    }
    keys.removeAll(QString());
    return keys;
}

// The program an Exec line starts (its file name), past "env" and its variable
// settings, and whether anything but field codes follows it:
// "env LANG=C /usr/bin/thunar %F" gives "thunar" without arguments,
// "mousepad --preferences" gives "mousepad" with arguments.
struct ExecLine {
    QString program;
    bool hasArguments = false;
};

ExecLine parseExec(const QString& exec) {
    const QStringList words = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype i = 0;
    if (i < words.size() && (words[i] == QLatin1String("env") || words[i].endsWith(QLatin1String("/env")))) {
        ++i;
        while (i < words.size() && words[i].contains(QLatin1Char('=')))
            ++i;
    }
    if (i == words.size())
        return {};
    QString program = words[i];
    program.remove(QLatin1Char('"'));
    ExecLine line{program.section(QLatin1Char('/'), -1), false};
    for (++i; i < words.size(); ++i) {
        // %f %F %u %U and the deprecated or informational codes stand for what
        // the launcher passes; anything else is an argument of the entry's own.
        const QString& word = words[i];
        if (!(word.size() == 2 && word[0] == QLatin1Char('%')))
            line.hasArguments = true;
    }
    return line;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList folders, QString localeName)
    : folders_(std::move(folders))
    , localeName_(localeName.isEmpty() ? QLocale::system().name() : std::move(localeName)) {
    // Any change in a folder (an entry added, removed or replaced) makes the next
    // question read them all again.
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_, [this] {
        loaded_ = false;
        byID_.clear();
        cache_.clear();
    });
}

QStringList DesktopEntries::defaultFolders() {
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

std::optional<DesktopEntries::Entry> DesktopEntries::parse(const QByteArray& contents, const QString& id,
                                                           const QString& localeName) {
    const QStringList keys = localeKeys(localeName);
    Entry entry{id, {}, {}, {}, {}, false, false};
    int nameRank = keys.size() + 1; // lower is better; keys.size() is the plain Name
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (sawMainGroup && inMainGroup)
                break; // the main group is over
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = unescaped(QStringView(line).mid(equals + 1).trimmed());
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
        if (key == QLatin1String("StartupWMClass")) {
            entry.startupWMClass = value;
        } else if (key == QLatin1String("Exec")) {
            const ExecLine exec = parseExec(value);
            entry.program = exec.program;
            entry.execHasArguments = exec.hasArguments;
        } else if (key == QLatin1String("NoDisplay")) {
            entry.noDisplay = value == QLatin1String("true");
        } else if (key == QLatin1String("Icon")) {
            entry.icon = value;
        } else if (key == QLatin1String("Name")) {
            if (nameRank > keys.size()) {
                entry.name = value;
                nameRank = int(keys.size());
            }
        } else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']'))) {
            const int rank = int(keys.indexOf(key.mid(5, key.size() - 6)));
            if (rank >= 0 && rank < nameRank) {
                entry.name = value;
                nameRank = rank;
            }
        }
    }
    if (entry.name.isEmpty())
        return std::nullopt;
    return entry;
}

void DesktopEntries::watchFolders() {
    // The folders and their subfolders; for a folder that does not exist yet, the
    // nearest one above it, so that its creation is seen too.
    QStringList paths;
    for (const QString& folder : std::as_const(folders_)) {
        QString existing = QDir(folder).absolutePath();
        while (!QFileInfo(existing).isDir()) {
            const QString parent = QFileInfo(existing).path();
            if (parent == existing)
                break;
            existing = parent;
        }
        if (QFileInfo(existing).isDir())
            paths << existing;
        if (QFileInfo(folder).isDir()) {
            QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                paths << it.next();
        }
    }
    paths.removeDuplicates();
    if (const QStringList watched = watcher_.directories(); !watched.isEmpty())
        watcher_.removePaths(watched);
    if (!paths.isEmpty())
        watcher_.addPaths(paths);
}

QList<DesktopEntries::Entry> DesktopEntries::readAll(const QStringList& folders, const QString& localeName) {
    QList<Entry> entries;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The ID is the path below the folder with "/" turned into "-".
            QString id = path.mid(prefix.size());
            id.chop(int(sizeof(".desktop")) - 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue; // a folder earlier in the list wins
            seen.insert(id);
            QByteArray contents;
            try {
                contents = readFileContents(path, maximumFileSize);
            } catch (const Error&) {
                continue; // unreadable, too large, or not a regular file
            }
            if (auto entry = parse(contents, id, localeName))
                entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

void DesktopEntries::load() {
    loaded_ = true;
    watchFolders();
    for (Entry& entry : readAll(folders_, localeName_))
        byID_.insert(entry.id, std::move(entry));
}

const DesktopEntries::Entry* DesktopEntries::entryForClass(const QString& wmClass) const {
    if (wmClass.isEmpty())
        return nullptr;
    const Entry* caseInsensitive = nullptr;
    for (const Entry& entry : byID_) {
        if (entry.startupWMClass == wmClass)
            return &entry;
        if (!caseInsensitive && entry.startupWMClass.compare(wmClass, Qt::CaseInsensitive) == 0)
            caseInsensitive = &entry;
    }
    return caseInsensitive;
}

const DesktopEntries::Entry* DesktopEntries::entryForWindow(const QString& windowClass,
                                                            const QStringList& programNames,
                                                            bool* byOwnID) const {
    enum Match { startupClass, startupClassAnyCase, ownID, ownIDLastPart, plainProgram, program, none };
    auto matchOf = [&](const Entry& entry) {
        if (!windowClass.isEmpty()) {
            if (entry.startupWMClass == windowClass)
                return startupClass;
            if (entry.startupWMClass.compare(windowClass, Qt::CaseInsensitive) == 0)
                return startupClassAnyCase;
            if (entry.id.compare(windowClass, Qt::CaseInsensitive) == 0)
                return ownID;
            if (entry.id.section(QLatin1Char('.'), -1).compare(windowClass, Qt::CaseInsensitive) == 0)
                return ownIDLastPart;
        }
        for (const QString& name : programNames) {
            if (!name.isEmpty() && entry.program.compare(name, Qt::CaseInsensitive) == 0)
                return entry.execHasArguments ? program : plainProgram;
        }
        return none;
    };
    // Best first: shown in menus, the closer match, then the ID (entries come in
    // no particular order).
    const Entry* best = nullptr;
    Match bestMatch = none;
    for (const Entry& entry : byID_) {
        const Match match = matchOf(entry);
        if (match == none)
            continue;
        const auto rank = std::tuple(entry.noDisplay, int(match), entry.id);
        if (!best || rank < std::tuple(best->noDisplay, int(bestMatch), best->id)) {
            best = &entry;
            bestMatch = match;
        }
    }
    if (byOwnID)
        *byOwnID = bestMatch == ownID;
    return best;
}

std::optional<DesktopEntries::Entry> DesktopEntries::entryForApplication(const QString& identifier) {
    if (identifier.isEmpty())
        return std::nullopt;
    if (!loaded_)
        load();
    if (auto it = byID_.constFind(identifier); it != byID_.constEnd())
        return *it;
    if (const Entry* entry = entryForClass(identifier))
        return *entry;
    for (const Entry& candidate : std::as_const(byID_)) {
        if (candidate.id.compare(identifier, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return std::nullopt;
}

DesktopEntries::AppIdentity DesktopEntries::identify(const std::optional<QString>& gtkApplicationID,
                                                     const std::optional<QString>& wmClass) {
    const QString gtkID = gtkApplicationID.value_or(QString());
    const QString windowClass = wmClass.value_or(QString());
    if (gtkID.isEmpty() && windowClass.isEmpty())
        return {};
    const QString cacheKey = gtkID + QChar(0) + windowClass;
    if (auto cached = cache_.constFind(cacheKey); cached != cache_.constEnd())
        return *cached;
    if (!loaded_)
        load();

    AppIdentity identity;
    const Entry* entry = nullptr;
    // The names a program of the window may have: its class, and the last part of
    // its GTK application ID (org.xfce.Thunar is the program thunar).
    const QStringList programNames{windowClass, gtkID.section(QLatin1Char('.'), -1)};
    if (!gtkID.isEmpty()) {
        identity.bundleID = gtkID;
        if (auto it = byID_.constFind(gtkID); it != byID_.constEnd())
            entry = &*it;
        // An entry filed under another name is found by the window instead.
        if (!entry)
            entry = entryForWindow(windowClass, programNames);
    } else {
        bool byOwnID = false;
        entry = entryForWindow(windowClass, programNames, &byOwnID);
        // Many entries carry no StartupWMClass but are named after the class,
        // which stays the identifier then.
        identity.bundleID = entry && !byOwnID ? entry->id : windowClass;
    }
    if (entry)
        identity.name = entry->name;
    else if (!windowClass.isEmpty())
        identity.name = windowClass;
    else
        identity.name = identity.bundleID;
    cache_.insert(cacheKey, identity);
    return identity;
}

} // namespace brovik::xdg
