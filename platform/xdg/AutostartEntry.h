#pragma once

#include <QString>
#include <QStringList>

namespace brovik::xdg {

// The application's entry in the user's XDG autostart folder, which desktop
// sessions read at login to start it: "app.brovik.Brovik.desktop" in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart).
class AutostartEntry {
public:
    static inline const QString fileName = QStringLiteral("app.brovik.Brovik.desktop");

    // The entry in `folder`; by default the user's autostart folder.
    explicit AutostartEntry(QString folder = defaultFolder());

    static QString defaultFolder();
    QString path() const;

    // Whether the session starts the application at login: the entry exists and
    // is not hidden.
    bool isEnabled() const;
    // Writes the entry (replacing it whole) so that the session runs `program`
    // (an absolute path) with `arguments`. Throws Error when it cannot be written.
    void enable(const QString& program, const QStringList& arguments = {});
    // Removes the entry; no entry is no error. Throws Error when it stays.
    void disable();

    // The text of an entry that runs `program` with `arguments`; the session
    // skips it once `program` is gone (TryExec).
    static QByteArray contents(const QString& program, const QStringList& arguments = {});
    // One argument of an Exec line: quoted when it holds anything a desktop
    // entry's Exec key reserves, "%" doubled, then escaped as a string value.
    static QString execArgument(const QString& argument);

private:
    QString folder_;
};

} // namespace brovik::xdg
