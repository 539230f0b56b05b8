#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace brovik::numbers {

// Number text that never depends on the process locale: always a point for
// decimals, no group separators.
// `decimals` places, rounded as printf's "%.*f" rounds (0.125 → "0.12").
QString fixed(double value, int decimals);
QString shortest(double value);
QString integer(qint64 value);

// Strict parses of the same forms; nullopt for anything else (surrounding
// space, group separators, a comma as decimal point, trailing text).
std::optional<double> parseDouble(QStringView text);
std::optional<qint64> parseInteger(QStringView text);

} // namespace brovik::numbers
