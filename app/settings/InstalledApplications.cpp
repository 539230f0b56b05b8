/*
 * Lists installed applications from their desktop entries and matches them against stored
 * identifiers. list() reads the entry files of the given folders on each call, while find() and
 * excludedAs() ask the shared entries_ object. identifierOf() ties the two together, as it gives
 * the listing and the exclusion test the same identifier for an entry.
 */
#include "app/settings/InstalledApplications.h"

#include <QLocale>

#include <algorithm>

namespace brovik {

// The entries object is kept by reference and must outlive this one. An empty locale name selects
// the system locale for the entry names.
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
    // Also reached when a window class is named but identify() finds no identifier for it.
    return entry.id;
}

QList<InstalledApplications::Application> InstalledApplications::list() const {
    QList<Application> applications;
    for (const xdg::DesktopEntries::Entry& entry : xdg::DesktopEntries::readAll(folders_, localeName_)) {
        if (!entry.noDisplay) // entries hidden from menus are settings panels and helpers
            applications.push_back({identifierOf(entry), entry.name, entry.icon});
    }
    std::sort(applications.begin(), applications.end(), [](const Application& a, const Application& b) {
        const int byName = a.name.localeAwareCompare(b.name);
        // Equal names fall back to the identifier, so two applications with the same name keep a
        // fixed order from one call to the next.
        return byName != 0 ? byName < 0 : a.identifier < b.identifier;
    });
    return applications;
}

QList<InstalledApplications::Application>
InstalledApplications::matching(const QList<Application>& applications, const QString& text) {
    const QString wanted = text.trimmed();
    // Blank text means no filter, so the full list comes back.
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
    // Returns the identifier as it was passed in, not the one identifierOf() would derive, so the
    // result still equals the caller's stored value.
    return Application{identifier, entry->name, entry->icon};
}

std::optional<QString> InstalledApplications::excludedAs(const QString& identifier,
                                                         const QStringList& excluded) const {
    if (excluded.isEmpty())
        return std::nullopt;
    // An exact, case-sensitive match is tried first and needs no entry lookup.
    if (excluded.contains(identifier))
        return identifier;
    const auto entry = entries_.entryForApplication(identifier);
    if (!entry)
        return std::nullopt;
    // The result is the spelling found in the excluded list, which may differ from the argument.
    // If "Foo" resolves to an entry with ID "foo" and the list holds "foo", the answer is "foo",
    // the string a caller would have to remove.
    for (const QString& candidate : {entry->id, identifierOf(*entry)}) {
        if (excluded.contains(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace brovik
