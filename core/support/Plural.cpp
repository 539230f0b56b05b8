/*
 * Joins a count and its noun; exactly 1 takes the singular, -1 does not.
 */
#include "core/support/Plural.h"

namespace brovik {

QString countedNoun(qint64 count, const QString& singular, const QString& plural) {
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

} // namespace brovik
