#pragma once

#include "app/shell/SyncServerSetupCommand.h"

#include <QString>
#include <QStringList>

namespace brovik {

// What a launch of the program is asked to do by its command line. Read before
// any application object exists, so that what needs no display (the help, the
// version, the sync server's set-up) is answered without one and without
// starting or contacting the running application.
struct LaunchRequest {
    enum class Kind {
        // Start the tray application (or hand over to the running one).
        start,
        // Print `text` (the options, or the version) to standard output; exit 0.
        help,
        version,
        // Set up a sync server (`syncServerSetup`) and exit.
        syncServerSetup,
        // The command line is wrong: print `text` and a hint to standard error; exit 2.
        invalid,
    };
    Kind kind = Kind::start;
    QString text;
    SyncServerSetupCommand::Request syncServerSetup;
    // The windowing system asked for with Qt's "-platform"; empty when none was.
    QString platform;
    // The X display asked for with Qt's "-display"; empty when none was.
    QString display;
    // --settings: the settings window, of the running application if there is
    // one, else of this one once its history is open.
    bool openSettings = false;
};

namespace CommandLine {

// The program's name as its user types it.
inline const QString programName = QStringLiteral("pandelworth");

// Reads `arguments` (the program's, its name first). Qt's own options
// ("-platform xcb", "-session ID" and the like) are accepted and left to Qt.
LaunchRequest parse(const QStringList& arguments);

// What --help prints: the usage line and every option.
QString helpText();
// What --version prints.
QString versionText();
// The names of the options --help lists (without dashes), for the manual page's check.
QStringList documentedOptions();

} // namespace CommandLine

} // namespace brovik
