/*
 * Looks at and operates a desktop session from outside the application by running command line
 * tools and reading what they print. The queries go through runTool and parse its text, so a tool
 * that fails mostly looks like a window that is not there. Actions go through xdotool or a shell
 * line and report success by exit code. Opening the tray menu combines the two: it counts the
 * shown windows, clicks, and waits for the count to grow.
 */
#include "tests/support/DesktopProbe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace brovik::testing {

namespace {

// One window ID comes per line. Skipping empty parts turns empty output into an empty list;
// otherwise it would count as one window.
QStringList visibleWindows(const QString& by, const QString& pattern) {
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), by, pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// After a timeout, a crash or a failed start the code is -1, but whatever was printed until then
// is still returned. A caller that must tell "nothing found" from "did not run" has to pass
// exitCode.
QString runTool(const QString& program, const QStringList& arguments, int* exitCode) {
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(10000);
    if (exitCode)
        *exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The redirection is appended to the line, so in a pipeline it applies to the last command, whose
// exit code is also the one returned. copyText relies on both by putting xclip last.
int runShell(const QString& line) {
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"), line + QStringLiteral(" >/dev/null 2>&1")});
}

bool copyText(const QString& text) {
    QString quoted = text;
    // A single quote cannot stand inside a single-quoted word, so each one closes the word, adds
    // an escaped quote and opens it again: it's becomes it'\''s. Passing the text as an argument
    // to '%s' keeps printf from interpreting percent signs and backslashes in it.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return runShell(QStringLiteral("printf '%s' '%1' | xclip -selection clipboard").arg(quoted)) == 0;
}

bool xdotool(const QStringList& arguments) {
    const bool succeeded = QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    EXPECT_TRUE(succeeded) << "xdotool " << qPrintable(arguments.join(QLatin1Char(' ')));
    return succeeded;
}

// The size and the last pair of numbers are captured; the pair between them is relative to the
// parent window and skipped. The sample line gives QRect(1257, 1, 22, 22).
std::optional<QRect> trayIconRect() {
    // 0x600018 "Pandelworth": ("pandelworth" "Pandelworth")  22x22+0+0  +1257+1
    static const QRegularExpression line(
        QStringLiteral(R"(\("pandelworth" "[^"]*"\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    bool inTray = false;
    for (const QString& text :
         runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
             .split(QLatin1Char('\n'))) {
        // The tree lists a window's children after it, so matches count only from the tray host
        // onwards. A window of the same class listed earlier is no icon.
        if (text.contains(QStringLiteral("\"trayer\")")))
            inTray = true;
        const QRegularExpressionMatch match = line.match(text);
        if (inTray && match.hasMatch())
            return QRect(match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                         match.captured(2).toInt());
    }
    return std::nullopt;
}

std::optional<QPoint> trayIconCentre() {
    const std::optional<QRect> rect = trayIconRect();
    // The centre is rounded down to whole pixels: the sample icon gives (1267, 11).
    return rect ? std::optional<QPoint>(rect->center()) : std::nullopt;
}

int shownWindows() {
    return int(visibleWindows(QStringLiteral("--class"), QStringLiteral("pandelworth")).size());
}

bool barShown() {
    return barWindow().has_value();
}

QStringList shownWindowsNamed(const QString& pattern) {
    return visibleWindows(QStringLiteral("--name"), pattern);
}

bool windowNamedShown(const QString& pattern) {
    return !shownWindowsNamed(pattern).isEmpty();
}

QRect windowFrame(const QString& window) {
    const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    // A label that is missing, as when the window has gone, reads as 0, so the result is then an
    // empty rectangle at the origin.
    const auto number = [&](const char* label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height"));
}

// Answers 0 when the tool prints no number.
quint64 activeWindow() {
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}

// The IDs are printed in hexadecimal and turned into numbers, so they compare directly with those
// of activeWindow and barWindow. A missing property gives an empty list.
QList<quint64> stacking() {
    const QString line = runTool(QStringLiteral("xprop"),
                                 {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<quint64> windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = id.globalMatch(line); it.hasNext();)
        windows << it.next().captured().toULongLong(nullptr, 16);
    return windows;
}

std::optional<quint64> barWindow() {
    // The anchors keep out windows that merely have these words in a longer title.
    const QStringList found = shownWindowsNamed(QStringLiteral("^Clipboard Bar$"));
    if (found.isEmpty())
        return std::nullopt;
    return found.first().toULongLong();
}

bool openTrayMenu(const QPoint& icon, const QString& button) {
    // Counted before the click, since a menu that opened quickly would otherwise be part of the
    // starting number and never be noticed.
    const int before = shownWindows();
    const QStringList click{QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y()),
                            QStringLiteral("click"), button};
    if (!xdotool(click))
        return false;
    if (QTest::qWaitFor([&] { return shownWindows() > before; }, 3000))
        return true;
    // Now and then a click right after a window of the application hid opens
    // nothing; a second click must.
    qWarning("The tray icon's menu did not open on the first click; clicking again");
    return xdotool(click) && QTest::qWaitFor([&] { return shownWindows() > before; }, 5000);
}

bool quitFromTrayMenu(const QPoint& icon) {
    // No key is sent unless the menu opened, as it would go to some other window. Up in a menu
    // with nothing selected goes to its last item, and Return chooses it.
    return openTrayMenu(icon, QStringLiteral("3")) &&
           xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
}

// The kernel cuts thread names to 15 characters, so a longer name finds nothing. A process that
// has gone gives 0, and a thread that ends during the count is left out.
int threadsNamed(qint64 pid, const QString& name) {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(comm.readAll()).trimmed() == name)
            ++count;
    }
    return count;
}

} // namespace brovik::testing
