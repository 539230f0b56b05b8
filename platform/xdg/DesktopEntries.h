#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brovik::xdg {

// The installed applications' desktop entries, read on first use from the XDG
// applications folders and read again after any of those folders changes (an
// application installed or removed while we run), and the identity of a running
// application derived from its window's properties. Main thread only.
class DesktopEntries {
public:
    struct Entry {
        QString id;                    // desktop file ID, e.g. "org.gnome.TextEditor"
        QString name;                  // the localised Name
        QString startupWMClass;        // StartupWMClass, or empty
        QString program;               // the program Exec starts (its file name), or empty
        QString icon;                  // Icon: an icon name or an absolute file path, or empty
        bool noDisplay = false;        // NoDisplay=true: not shown in menus (a settings or helper entry)
        bool execHasArguments = false; // Exec passes the program more than file or URL codes
    };

    struct AppIdentity {
        std::optional<QString> name;
        std::optional<QString> bundleID;
    };

    // The largest desktop entry read: 1 MiB, hundreds of times a real one with
    // all its translations. Larger files, and anything but regular files, are
    // passed over.
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    // Folders in priority order; by default the applications folders of the XDG data folders.
    explicit DesktopEntries(QStringList folders = defaultFolders(), QString localeName = {});

    static QStringList defaultFolders();

    // The identity of an application window: its GTK application ID when set,
    // else the ID of the entry that matched (the class itself when the entry's ID
    // is the class but for case), else the class; named by the matching entry's
    // Name, else by the class. The entry whose ID is the GTK application ID
    // matches first; else, best first: the StartupWMClass is the class (as it
    // stands, then in any case), the ID (or its last dotted part) is the class in
    // any case, the program its Exec starts is named like the class or the GTK
    // ID's last part with nothing but file codes after it, and then with other
    // arguments (a settings entry, "mousepad --preferences"). An entry hidden
    // from menus (NoDisplay) matches only when no other entry does. Cached until
    // the folders change.
    AppIdentity identify(const std::optional<QString>& gtkApplicationID,
                         const std::optional<QString>& wmClass);

    // The entry of an application identifier as identify() gives it: the entry
    // with that ID, else the one whose StartupWMClass is it, else one whose ID
    // equals it but for case.
    std::optional<Entry> entryForApplication(const QString& identifier);

    // Parses one desktop entry file; none when it has no [Desktop Entry] group with
    // a Name, or is hidden.
    static std::optional<Entry> parse(const QByteArray& contents, const QString& id,
                                      const QString& localeName);
    // The entries of the folders (priority order: the first folder holding an ID
    // wins); unreadable, oversized and unparsable files are passed over.
    static QList<Entry> readAll(const QStringList& folders, const QString& localeName);

private:
    void load();
    void watchFolders();
    const Entry* entryForClass(const QString& wmClass) const;
    // The best entry for a window (see identify()); `byOwnID` tells whether it
    // matched by its ID being the class but for case.
    const Entry* entryForWindow(const QString& windowClass, const QStringList& programNames,
                                bool* byOwnID = nullptr) const;

    QStringList folders_;
    QString localeName_;
    bool loaded_ = false;
    QFileSystemWatcher watcher_;
    QHash<QString, Entry> byID_;
    QHash<QString, AppIdentity> cache_;
};

} // namespace brovik::xdg
