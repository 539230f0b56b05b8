#pragma once

#include <QString>

namespace brovik {

// A count with its noun in the singular or plural form, as English reads it:
// "1 clipping", "0 clippings", "3 clippings".
QString countedNoun(qint64 count, const QString& singular, const QString& plural);

} // namespace brovik
