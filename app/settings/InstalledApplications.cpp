#include "app/settings/InstalledApplications.h"

#include "core/support/Error.h"
#include "core/support/FileContents.h"

#include <QDirIterator>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace brovik {

namespace {

// Whether an entry asks not to be shown in menus (NoDisplay=true in its main group).
bool hiddenFromMenus(const QByteArray& contents) {
    bool inMainGroup = false;
    for (const QByteArray& raw : contents.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inMainGroup && equals > 0 && line.left(equals).trimmed() == "NoDisplay")
            return line.mid(equals + 1).trimmed() == "true";
    }
    return false;
}

} // namespace

InstalledApplications::InstalledApplications(xdg::DesktopEntries& entries, QStringList folders,
                                             QString localeName)
    : entries_(entries)
    , folders_(std::move(folders))
    , localeName_(localeName.isEmpty() ? QLocale::system().name() : std::move(localeName)) {}

QString InstalledApplications::identifierOf(const xdg::DesktopEntries::Entry& entry) const {
    // A window of an entry that names its window class is known by the entry's
    // ID; the others' windows carry the entry's ID as class or application ID.
    if (!entry.startupWMClass.isEmpty()) {
        if (auto identity = entries_.identify(std::nullopt, entry.startupWMClass); identity.bundleID)
            return *identity.bundleID;
    }
    return entry.id;
}

QList<InstalledApplications::Application> InstalledApplications::list() const {
    QList<Application> applications;
    QSet<QString> seen;
    for (const QString& folder : folders_) {
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = path.mid(prefix.size());
            id.chop(int(sizeof(".desktop")) - 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue; // a folder earlier in the list wins
            seen.insert(id);
            QByteArray contents;
            try {
                contents = readFileContents(path, xdg::DesktopEntries::maximumFileSize);
            } catch (const Error&) {
                continue;
            }
            if (hiddenFromMenus(contents))
                continue;
            if (auto entry = xdg::DesktopEntries::parse(contents, id, localeName_))
                applications.push_back({identifierOf(*entry), entry->name, entry->icon});
        }
    }
    std::sort(applications.begin(), applications.end(), [](const Application& a, const Application& b) {
        const int byName = a.name.localeAwareCompare(b.name);
        return byName != 0 ? byName < 0 : a.identifier < b.identifier;
    });
    return applications;
}

QList<InstalledApplications::Application>
InstalledApplications::matching(const QList<Application>& applications, const QString& text) {
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return applications;
    QList<Application> found;
    for (const Application& application : applications) {
        if (application.name.contains(wanted, Qt::CaseInsensitive) ||
            application.identifier.contains(wanted, Qt::CaseInsensitive))
            found.push_back(application);
    }
    return found;
}

std::optional<InstalledApplications::Application>
InstalledApplications::find(const QString& identifier) const {
    const auto entry = entries_.entryForApplication(identifier);
    if (!entry)
        return std::nullopt;
    return Application{identifier, entry->name, entry->icon};
}

std::optional<QString> InstalledApplications::excludedAs(const QString& identifier,
                                                         const QStringList& excluded) const {
    if (excluded.isEmpty())
        return std::nullopt;
    if (excluded.contains(identifier))
        return identifier;
    const auto entry = entries_.entryForApplication(identifier);
    if (!entry)
        return std::nullopt;
    for (const QString& candidate : {entry->id, identifierOf(*entry)}) {
        if (excluded.contains(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace brovik
