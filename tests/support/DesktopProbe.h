#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

namespace brovik::testing {

// What a user sees of the application in the test session's X server, read with
// the X utilities (xwininfo, xdotool), and the user's own actions there.

// Runs a shell command line (a copy with xclip, say) whose output goes nowhere,
// so that a program it leaves behind holds none of the test's pipes; its exit code.
int runShell(const QString& line);
// Runs xdotool; true when it succeeded.
bool xdotool(const QStringList& arguments);

// Where the tray host shows the application's icon (its centre, in root
// coordinates); none while it shows none.
std::optional<QPoint> trayIconCentre();
// The number of the application's windows that are shown (a menu popup is one).
int shownWindows();
// Whether the bar's window is shown.
bool barShown();
// Clicks the tray icon with `button` ("1" left, "3" right) and waits for its menu.
bool openTrayMenu(const QPoint& icon, const QString& button);
// Chooses the tray menu's last item, "Quit Pandelworth".
bool quitFromTrayMenu(const QPoint& icon);

// The number of threads of a process with this name (at most 15 characters).
int threadsNamed(qint64 pid, const QString& name);

} // namespace brovik::testing
