#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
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
        QString id;             // desktop file ID, e.g. "org.gnome.TextEditor"
        QString name;           // the localised Name
        QString startupWMClass; // StartupWMClass, or empty
        QString program;        // the program Exec starts (its file name), or empty
        QString icon;           // Icon: an icon name or an absolute file path, or empty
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
    // else the ID of the entry whose StartupWMClass is the window class, else the
    // class; named by the matching entry's Name, else by the class. An entry
    // matches by its ID (the GTK application ID, or the class in any case), else
    // by its StartupWMClass, else by the program its Exec starts (named like the
    // class or the GTK ID's last part, in any case). Cached until the folders
    // change.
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

private:
    void load();
    void watchFolders();
    const Entry* entryForClass(const QString& wmClass) const;
    const Entry* entryForProgram(const QStringList& names) const;

    QStringList folders_;
    QString localeName_;
    bool loaded_ = false;
    QFileSystemWatcher watcher_;
    QHash<QString, Entry> byID_;
    QHash<QString, AppIdentity> cache_;
};

} // namespace brovik::xdg
