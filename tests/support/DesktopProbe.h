#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace brovik::testing {

// What a user sees of the application in the test session's X server, read with
// the X utilities (xwininfo, xdotool), and the user's own actions there.

// Runs a shell command line (a copy with xclip, say) whose output goes nowhere,
// so that a program it leaves behind holds none of the test's pipes; its exit code.
int runShell(const QString& line);
// Runs a program to its end and answers its standard output, trimmed; its exit
// code goes to `exitCode` (-1 when it did not end by itself within 10 seconds).
QString runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr);
// Copies a text as another program does, with xclip, which stays behind
// serving the clipboard; true when xclip took it.
bool copyText(const QString& text);
// Runs xdotool; true when it succeeded. A run that fails fails the test.
bool xdotool(const QStringList& arguments);

// The shown windows of any client whose name matches `pattern` (a regular
// expression, as xdotool takes it), as decimal window IDs.
QStringList shownWindowsNamed(const QString& pattern);
// Whether a window whose name matches `pattern` is shown.
bool windowNamedShown(const QString& pattern);
// A window's frame in root coordinates, as xwininfo reports it.
QRect windowFrame(const QString& window);
// The window that has the keyboard.
quint64 activeWindow();
// The managed windows from bottom to top.
QList<quint64> stacking();
// The bar's window while it is mapped; none otherwise.
std::optional<quint64> barWindow();

// Where the tray host shows the application's icon (in root coordinates);
// none while it shows none.
std::optional<QRect> trayIconRect();
// The centre of that icon.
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
