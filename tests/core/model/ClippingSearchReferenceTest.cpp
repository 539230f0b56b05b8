// Every way of searching the history against the plainest possible answer: the
// clippings whose title, text, link or preview holds the needle once both are
// folded (case and diacritics), found by scanning every value in memory.
#include "HistoryStoreFixture.h"

#include "core/model/ClippingListing.h"
#include "core/support/Text.h"

#include <QRandomGenerator>
#include <QUrl>

#include <array>

using namespace brovik;
using namespace brovik::testing;

namespace {

// Text that folding and the index treat specially: case, accents composed and
// decomposed, expanding folds, characters outside the basic plane, NUL
// characters, white space, the query syntax of the index.
const QStringList& pieces() {
    static const QStringList list{
        QStringLiteral("café"),       QStringLiteral("CAFE"),    QStringLiteral("cafe\u0301"),
        QStringLiteral("Straße"),     QStringLiteral("STRASSE"), QStringLiteral("naïve"),
        QStringLiteral("İz"),         QStringLiteral("ﬁle"),     QStringLiteral("👍🏽"),
        QStringLiteral("\U0001F600"), QStringLiteral("Ωmega"),   QStringLiteral("日本語"),
        QStringLiteral("th"),         QStringLiteral("the "),    QStringLiteral("People"),
        QStringLiteral("qx"),         QStringLiteral("\0"),      QStringLiteral("a\0b"),
        QStringLiteral(" "),          QStringLiteral("\n\t"),    QStringLiteral("\"*"),
        QStringLiteral("AND"),        QStringLiteral("NEAR("),   QStringLiteral("%_"),
        QStringLiteral("e"),          QStringLiteral("É"),       QStringLiteral("ss"),
        QStringLiteral("0x1F")};
    return list;
}

QString randomText(QRandomGenerator& random, int most) {
    QString text;
    for (int i = random.bounded(most + 1); i > 0; --i)
        text += pieces()[random.bounded(int(pieces().size()))];
    return text;
}

// A piece of `text` of up to `most` UTF-16 units, never splitting a surrogate
// pair, in its own case or upper case.
QString randomNeedle(QRandomGenerator& random, const QString& text, int most) {
    if (text.isEmpty())
        return {};
    qsizetype from = random.bounded(int(text.size()));
    if (text.at(from).isLowSurrogate())
        --from;
    qsizetype to = std::min(text.size(), from + 1 + random.bounded(most));
    if (to < text.size() && text.at(to).isLowSurrogate())
        ++to;
    const QString needle = text.mid(from, to - from);
    return random.bounded(3) == 0 ? needle.toUpper() : needle;
}

class ClippingSearchReferenceTest : public HistoryStoreTest {
protected:
    struct Row {
        ObjectID id;
        std::array<QString, 4> folded; // title, text, link, preview
    };

    // The reference: every row whose folded values hold the folded needle,
    // newest first (every clipping has its own date).
    QList<ObjectID> scan(const QString& needle) const {
        const QString folded = text::fold(needle);
        QList<ObjectID> found;
        for (const Row& row : rows) {
            if (std::any_of(row.folded.begin(), row.folded.end(),
                            [&](const QString& value) { return value.contains(folded); }))
                found.append(row.id);
        }
        return found;
    }

    std::vector<Row> rows; // newest first
};

template <typename Listing> QList<ObjectID> idsOf(const Listing& listing) {
    QList<ObjectID> ids;
    for (const auto& entry : listing) {
        if constexpr (std::is_pointer_v<std::decay_t<decltype(entry)>>)
            ids.append(entry->objectID());
        else
            ids.append(entry.objectID);
    }
    return ids;
}

// 5,000 random clippings, a few of them longer than the index holds (with the
// needle past its end) and many holding NUL characters, searched for pieces of
// their own values (one to eight characters, changed case, spanning NULs and
// accents) and for words nobody copied.
TEST_F(ClippingSearchReferenceTest, EverySearchAnswersWhatAFoldedScanAnswers) {
    QRandomGenerator random(70);
    constexpr int count = 5000;
    QList<Clipping*> made;
    const QString longFiller = QString(1'000'000, QLatin1Char('w')).replace(7, 3, QStringLiteral("the"));
    for (int i = 0; i < count; ++i) {
        // Every clipping unique (no duplicate groups to collapse) and dated apart.
        const QString unique = QStringLiteral(" #%1").arg(i);
        const qint64 second = qint64(count - i) * 10;
        Clipping* c = nullptr;
        if (i % 1000 == 500) {
            c = addText(longFiller + randomText(random, 6) + QStringLiteral("Tail-Ünique") + unique, second);
        } else if (i % 17 == 0) {
            c = add(ClipContent::link(QUrl(QStringLiteral("https://example.org/") +
                                           QString::number(random.bounded(100)) + QStringLiteral("/Café"))),
                    second);
        } else {
            c = addText(randomText(random, 8) + unique, second,
                        random.bounded(8) == 0 ? std::optional(randomText(random, 3)) : std::nullopt);
        }
        made.append(c);
    }
    saveOrFail();
    for (Clipping* c : std::as_const(made)) {
        Row row;
        row.id = c->objectID();
        row.folded = {
            text::fold(c->title().value_or(QString())), text::fold(c->textContent().value_or(QString())),
            text::fold(c->urlString().value_or(QString())), text::fold(c->preview().value_or(QString()))};
        rows.push_back(std::move(row));
    }
    context().reset();

    QStringList needles{QStringLiteral("th"),     QStringLiteral("People"),      QStringLiteral("qx"),
                        QStringLiteral("zqzqzq"), QStringLiteral("tail-unique"), QStringLiteral("wwwthe"),
                        QStringLiteral("CAFÉ"),   QStringLiteral("strasse"),     QStringLiteral("org/4"),
                        QString(QChar(0)),        QStringLiteral("\0b"),         QStringLiteral("b\0c")};
    while (needles.size() < 160) {
        const Row& row = rows[size_t(random.bounded(count))];
        const QString& source = row.folded[size_t(random.bounded(4))];
        const QString needle = randomNeedle(random, source, 8);
        if (!needle.isEmpty())
            needles.append(needle);
    }
    int nulNeedles = 0;
    for (const QString& needle : std::as_const(needles)) {
        SCOPED_TRACE(QString(needle).replace(QChar(0), QStringLiteral("\\0")).toStdString());
        nulNeedles += needle.contains(QChar(0));
        const QList<ObjectID> expected = scan(needle);
        EXPECT_EQ(idsOf(store->searchAll(needle)), expected);
        EXPECT_EQ(idsOf(ClippingListings::search(*store, needle)), expected);
        // The first page from a window of the newest clippings, and from the whole search.
        for (const qsizetype window : {600, 16384})
            EXPECT_EQ(idsOf(ClippingListings::searchStart(*store, needle, {}, 60, window)),
                      expected.mid(0, 60))
                << window;
        context().reset();
    }
    EXPECT_GT(nulNeedles, 5);
    EXPECT_EQ(scan(QStringLiteral("tail-ünique")).size(), 5);
    EXPECT_GT(scan(QStringLiteral("th")).size(), count / 5);
}

} // namespace
