/*
 * Writes, checks and removes the one desktop file that makes a session start the application at
 * login. enable() turns down a command that an Exec line cannot hold, creates the folder and saves
 * the text from contents(), which passes each word of the command through execArgument().
 * isEnabled() and disable() look at the same path(). A failure to write or remove is thrown as an
 * Error, while isEnabled() answers false for a file it cannot parse.
 */
#include "platform/xdg/AutostartEntry.h"

#include "core/support/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>

namespace brovik::xdg {

namespace {

// The code is EIO whatever went wrong; only `reason` tells the cause. A single arg() call fills
// all three markers in one pass, so a "%1" inside a path stays as it is.
Error entryError(const QString& what, const QString& path, const QString& reason) {
    Error error(PosixError::domain, EIO, QStringLiteral("%1 %2: %3").arg(what, path, reason));
    return error;
}

} // namespace

AutostartEntry::AutostartEntry(QString folder)
    : folder_(std::move(folder)) {}

QString AutostartEntry::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QString AutostartEntry::path() const {
    return folder_ + QLatin1Char('/') + fileName;
}

bool AutostartEntry::isEnabled() const {
    const QFileInfo info(path());
    if (!info.isFile())
        return false;
    QSettings entry(path(), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    // Without a Hidden key the value is an empty string, so the entry counts as enabled.
    return entry.status() == QSettings::NoError &&
           entry.value(QStringLiteral("Hidden")).toString() != QStringLiteral("true");
}

QString AutostartEntry::execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    // Doubling alone asks for no quotes: "100%" becomes "100%%" and stays bare.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // An empty argument is quoted too, or it would vanish among the spaces that join the Exec
    // line.
    const bool needsQuotes = argument.isEmpty() || std::any_of(argument.begin(), argument.end(),
                                                               [](QChar c) { return reserved.contains(c); });
    if (needsQuotes) {
        QString inner;
        // This is the first of two rounds of escaping: a$b becomes "a\$b" here and "a\\$b" after
        // the last replacement, and one backslash of the argument ends up as four.
        for (QChar c : quoted) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                inner += QLatin1Char('\\');
            inner += c;
        }
        quoted = QLatin1Char('"') + inner + QLatin1Char('"');
    }
    // The Exec value is a string value too: its own backslashes are escaped once more.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

QByteArray AutostartEntry::contents(const QString& program, const QStringList& arguments) {
    QStringList exec{execArgument(program)};
    for (const QString& argument : arguments)
        exec << execArgument(argument);
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Pandelworth\n");
    text += QStringLiteral("Comment=Clipboard history\n");
    // TryExec is a plain string value: only its backslashes are escaped.
    text += QStringLiteral("TryExec=%1\n")
                .arg(QString(program).replace(QLatin1Char('\\'), QStringLiteral("\\\\")));
    text += QStringLiteral("Exec=%1\n").arg(exec.join(QLatin1Char(' ')));
    text += QStringLiteral("Icon=app.brovik.Brovik\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

void AutostartEntry::enable(const QString& program, const QStringList& arguments) {
    // A line break would end the Exec line early and start a key of its own.
    auto hasLineBreak = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    if (program.isEmpty() || hasLineBreak(program) ||
        std::any_of(arguments.begin(), arguments.end(), hasLineBreak))
        throw Error(PosixError::domain, EINVAL,
                    QStringLiteral("The program to start at login cannot be named in an autostart entry."));
    if (!QDir().mkpath(folder_))
        throw entryError(QStringLiteral("Could not create the folder"), folder_,
                         QStringLiteral("permission denied or not a folder"));
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        throw entryError(QStringLiteral("Could not write"), path(), file.errorString());
    // QSaveFile remembers a failed write, so commit() reports it and an older entry stays as it
    // was.
    file.write(contents(program, arguments));
    if (!file.commit())
        throw entryError(QStringLiteral("Could not write"), path(), file.errorString());
}

void AutostartEntry::disable() {
    QFile file(path());
    // exists() follows links and is false for one whose target is gone; isSymLink() makes sure
    // such a link is removed as well.
    if (!QFileInfo(path()).exists() && !QFileInfo(path()).isSymLink())
        return;
    if (!file.remove())
        throw entryError(QStringLiteral("Could not remove"), path(), file.errorString());
}

} // namespace brovik::xdg
