#include "tests/support/DesktopProbe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace brovik::testing {

namespace {

QString output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

int visibleWindows(const QString& by, const QString& pattern) {
    return int(output(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), by, pattern})
                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   .size());
}

} // namespace

int runShell(const QString& line) {
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"), line + QStringLiteral(" >/dev/null 2>&1")});
}

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

std::optional<QPoint> trayIconCentre() {
    // 0x600018 "Pandelworth": ("pandelworth" "Pandelworth")  22x22+0+0  +1257+1
    static const QRegularExpression line(
        QStringLiteral(R"(\("pandelworth" "[^"]*"\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    bool inTray = false;
    for (const QString& text :
         output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
             .split(QLatin1Char('\n'))) {
        if (text.contains(QStringLiteral("\"trayer\")")))
            inTray = true;
        const QRegularExpressionMatch match = line.match(text);
        if (inTray && match.hasMatch())
            return QPoint(match.captured(3).toInt() + match.captured(1).toInt() / 2,
                          match.captured(4).toInt() + match.captured(2).toInt() / 2);
    }
    return std::nullopt;
}

int shownWindows() {
    return visibleWindows(QStringLiteral("--class"), QStringLiteral("pandelworth"));
}

bool barShown() {
    return visibleWindows(QStringLiteral("--name"), QStringLiteral("^Clipboard Bar$")) > 0;
}

bool openTrayMenu(const QPoint& icon, const QString& button) {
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
    return openTrayMenu(icon, QStringLiteral("3")) &&
           xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
}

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
