/*
 * Asks the window manager and X server about windows by running xdotool and xprop and parsing what
 * they print. The window queries go through runTool, so a tool that prints nothing gives 0, an
 * empty list or no window.
 */
#include "DesktopToolsFixture.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace brovik::testing {

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList& arguments) {
    // ASSERT_EQ leaves only this function; the calling test is marked failed but runs on.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << qPrintable(arguments.join(' '));
}

quint64 activeWindow() {
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}

QList<quint64> stacking() {
    const QString line = runTool(QStringLiteral("xprop"),
                                 {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<quint64> windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    // Base 16 accepts the 0x prefix, so each match converts as captured, in the printed order.
    for (auto it = id.globalMatch(line); it.hasNext();)
        windows << it.next().captured().toULongLong(nullptr, 16);
    return windows;
}

std::optional<quint64> barWindow() {
    const QString found =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QStringLiteral("^Clipboard Bar$")});
    if (found.isEmpty())
        return std::nullopt;
    // The search prints one ID per line; the first match is taken.
    return found.split(QLatin1Char('\n')).first().toULongLong();
}

} // namespace brovik::testing
