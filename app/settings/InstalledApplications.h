#pragma once

#include "platform/xdg/DesktopEntries.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brovik {

// The installed applications as the Privacy page offers and shows them: each
// named by the identifier that the clipboard watcher derives for its windows,
// with the name and icon of its desktop entry. Main thread only.
class InstalledApplications {
public:
    struct Application {
        // What the excluded list stores.
        QString identifier;
        QString name;
        // An icon name of the theme or an absolute file path; may be empty.
        QString icon;
    };

    explicit InstalledApplications(xdg::DesktopEntries& entries,
                                   QStringList folders = xdg::DesktopEntries::defaultFolders(),
                                   QString localeName = {});

    // Every application whose entry is shown in menus, by name; read each time.
    QList<Application> list() const;
    // The applications whose name or identifier contains `text` (any case, spaces around ignored).
    static QList<Application> matching(const QList<Application>& applications, const QString& text);

    // The installed application behind an identifier, or none.
    std::optional<Application> find(const QString& identifier) const;

    // The identifier among `excluded` that the application with `identifier`
    // (as the watcher derives it) is excluded by: the identifier itself, or the
    // identifier of its desktop entry (a window class that differs from the
    // entry's name in case only is still that application). None when it is
    // not excluded.
    std::optional<QString> excludedAs(const QString& identifier, const QStringList& excluded) const;

private:
    QString identifierOf(const xdg::DesktopEntries::Entry& entry) const;

    xdg::DesktopEntries& entries_;
    QStringList folders_;
    QString localeName_;
};

} // namespace brovik
