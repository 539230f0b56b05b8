#pragma once

// The texts and clippings the history benchmarks fill their stores with.

#include <QDateTime>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace brovik {
class Clipping;
class ManagedObjectContext;
} // namespace brovik

namespace brovik::bench {

// Ordinary English words and the words of everyday errands.
const QStringList& historyWords();

// `length` characters of those words (about one in twelve capitalised), then
// each of `inserted` put in between two spaces at a random place.
QString sentence(QRandomGenerator& random, int length, const QStringList& inserted = {});

// Words that the history's texts hold only where a benchmark puts them, to be
// searched for: `midWord` in about 1% of clippings, `commonWord` in about 8%,
// `rareWord` in about 0.01% (as drawn by searchedWords).
inline const QString midWord = QStringLiteral("zinc");
inline const QString commonWord = QStringLiteral("quartz");
inline const QString rareWord = QStringLiteral("walrus");

// The searched words one clipping holds, drawn at the shares above.
QStringList searchedWords(QRandomGenerator& random);

// A new clipping of the context with a new identifier, the given date, and a
// source application drawn from `apps` (its bundle identifier made from it).
Clipping* newClipping(ManagedObjectContext& context, QRandomGenerator& random, const QDateTime& createdAt,
                      const QStringList& apps);

// A text as people copy them, from a mix of kinds described in the source:
// about 500 bytes of UTF-8 on average, most of them far shorter.
QString clipboardText(QRandomGenerator& random);

} // namespace brovik::bench
