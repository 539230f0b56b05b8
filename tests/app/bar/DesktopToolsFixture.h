#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brovik::testing {

// The desktop of the test session through its command-line tools.

// Runs a program and answers its standard output, trimmed.
QString runTool(const QString& program, const QStringList& arguments);
// Runs xdotool; a failing run fails the test.
void xdotool(const QStringList& arguments);
// The window that has the keyboard.
quint64 activeWindow();
// The managed windows from bottom to top.
QList<quint64> stacking();
// The bar's window while it is mapped; none otherwise.
std::optional<quint64> barWindow();

} // namespace brovik::testing
