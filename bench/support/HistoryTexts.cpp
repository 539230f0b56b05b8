#include "bench/support/HistoryTexts.h"

#include "core/model/Clipping.h"

#include <QUuid>

namespace brovik::bench {

const QStringList& historyWords() {
    static const QStringList list =
        QStringLiteral(
            "the of and to in is was for on that with as by at from his her this have are be not or which "
            "one all were they there been has their more when will would who so if out about up into than "
            "them can only other new some time could these two may then first any my now such like our over "
            "man me even most made after also did many before must through back years where much your way "
            "well down should because each just those people how too little state good very make world still "
            "own see men work long get here between both life being under never day same another know while "
            "last might us great old year off come since against go came right used take three meeting notes "
            "project budget invoice report draft review schedule office client account password address "
            "phone street city country morning evening weekend holiday summer winter spring autumn coffee "
            "lunch dinner market price order delivery package payment receipt ticket flight hotel station "
            "train number email")
            .split(QLatin1Char(' '));
    return list;
}

QString sentence(QRandomGenerator& random, int length, const QStringList& inserted) {
    QString text;
    text.reserve(length + 16);
    const auto& vocabulary = historyWords();
    while (text.size() < length) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        QString word = vocabulary[random.bounded(int(vocabulary.size()))];
        if (random.bounded(12) == 0)
            word[0] = word[0].toUpper();
        text += word;
    }
    text.truncate(length);
    for (const QString& word : inserted)
        text.insert(random.bounded(int(text.size()) + 1), QLatin1Char(' ') + word + QLatin1Char(' '));
    return text;
}

QStringList searchedWords(QRandomGenerator& random) {
    QStringList words;
    if (random.bounded(100) == 0)
        words.append(midWord);
    if (random.bounded(100) < 8)
        words.append(commonWord);
    if (random.bounded(10'000) == 0)
        words.append(rareWord);
    return words;
}

Clipping* newClipping(ManagedObjectContext& context, QRandomGenerator& random, const QDateTime& createdAt,
                      const QStringList& apps) {
    Clipping* clipping = Clipping::create(context);
    clipping->setId(QUuid::createUuid());
    clipping->setCreatedAt(createdAt);
    const QString app = apps[random.bounded(int(apps.size()))];
    clipping->setSourceAppName(app);
    clipping->setSourceBundleID(QStringLiteral("org.example.") + app.toLower());
    return clipping;
}

namespace {

QString word(QRandomGenerator& random) {
    const auto& vocabulary = historyWords();
    return vocabulary[random.bounded(int(vocabulary.size()))];
}

// A word, a name, a number or an address: 3 to about 30 characters.
QString token(QRandomGenerator& random) {
    switch (random.bounded(4)) {
    case 0:
        return word(random);
    case 1:
        return word(random) + QLatin1Char('.') + word(random) + QStringLiteral("@example.org");
    case 2:
        return QString::number(random.bounded(100'000'000));
    default: {
        QString name = word(random) + QLatin1Char(' ') + word(random);
        name[0] = name[0].toUpper();
        return name;
    }
    }
}

// A link: 40 to about 150 characters.
QString link(QRandomGenerator& random) {
    QString url =
        QStringLiteral("https://www.") + word(random) + word(random) + QStringLiteral(".example.com");
    const int parts = 1 + random.bounded(5);
    for (int i = 0; i < parts; ++i)
        url += QLatin1Char('/') + word(random) + QLatin1Char('-') + word(random);
    if (random.bounded(2) == 0)
        url += QStringLiteral("?id=") + QString::number(random.bounded(1'000'000)) + QStringLiteral("&ref=") +
               word(random);
    return url;
}

// A line of code or a shell command: 20 to about 120 characters.
QString codeLine(QRandomGenerator& random) {
    switch (random.bounded(4)) {
    case 0:
        return QStringLiteral("const auto %1 = %2.%3(%4, %5);")
            .arg(word(random), word(random), word(random), word(random))
            .arg(random.bounded(1000));
    case 1:
        return QStringLiteral("git commit -m \"%1\"").arg(sentence(random, 20 + random.bounded(60)));
    case 2:
        return QStringLiteral("if (%1 != nullptr && %1->%2() > %3) { return %4; }")
            .arg(word(random), word(random))
            .arg(random.bounded(100))
            .arg(word(random));
    default:
        return QStringLiteral("grep -rn \"%1\" src/%2/ | sort | head -n %3")
            .arg(word(random), word(random))
            .arg(random.bounded(50));
    }
}

QString sentences(QRandomGenerator& random, int length) {
    QString text;
    while (text.size() < length) {
        QString one = sentence(random, 40 + random.bounded(120));
        one[0] = one[0].toUpper();
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + one + QLatin1Char('.');
    }
    return text;
}

} // namespace

// What people copy, by count: a quarter single words, names, numbers and
// addresses; a sixth links; a quarter single sentences; a sixth lines of code
// or commands; a sixth paragraphs (300 to 1,500 characters); one in twenty a
// long text of several paragraphs (2,000 to 10,000). Most copies are short, but
// the few long ones carry most of the bytes: about 500 bytes a text on
// average. Comparisons of stores are made on such texts: a store's fixed cost
// per clipping (identifier, dates, indexes, a few hundred bytes) over texts of
// 60 bytes says more about the count of clippings than about the text; a peer
// measured at 1.07 bytes per byte of text cannot carry any such cost unless its
// texts averaged several hundred bytes.
QString clipboardText(QRandomGenerator& random) {
    const int kind = random.bounded(60);
    if (kind < 15)
        return token(random);
    if (kind < 24)
        return link(random);
    if (kind < 39)
        return sentences(random, 1);
    if (kind < 48)
        return codeLine(random);
    if (kind < 57)
        return sentences(random, 300 + random.bounded(1201));
    QString text;
    const int length = 2000 + random.bounded(8001);
    while (text.size() < length)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                sentences(random, 200 + random.bounded(800));
    return text;
}

} // namespace brovik::bench
