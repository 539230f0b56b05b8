#include "core/support/Text.h"

#include <QByteArrayList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace brovik;

TEST(Text, DecodesUtf8Exactly) {
    const struct {
        QByteArray utf8;
        QString text;
    } cases[] = {
        {"\xEF\xBB\xBFhello", QStringLiteral("\uFEFFhello")},
        {"\xEF\xBB\xBF\xEF\xBB\xBF", QStringLiteral("\uFEFF\uFEFF")},
        {"\xEF\xBB\xBF", QStringLiteral("\uFEFF")},
        {"a\xEF\xBB\xBF", QStringLiteral("a\uFEFF")},
        {QByteArray("a\0b\r\n", 5), QStringLiteral("a") + QChar(0) + QStringLiteral("b\r\n")},
        {"\xF0\x9F\x98\x80 caf\xC3\xA9", QString::fromUtf16(u"\U0001F600 caf\u00E9")},
        {"bad \xFF", QStringLiteral("bad \uFFFD")},
        {"\xEF\xBB\xBF\xFF", QStringLiteral("\uFEFF\uFFFD")},
        {"", QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::fromUtf8(c.utf8), c.text) << c.utf8.toHex().constData();
        if (!c.utf8.contains('\xFF')) {
            EXPECT_EQ(text::fromUtf8(c.utf8).toUtf8(), c.utf8) << "round trip";
        }
    }
}

TEST(Text, CountsUserPerceivedCharacters) {
    struct Case {
        QString text;
        qsizetype count;
    };
    for (const Case& c : {Case{QString::fromUtf8("🇩🇪"), 1}, Case{QStringLiteral("e\u0301"), 1},
                          Case{QString::fromUtf8("👩‍👩‍👧"), 1}, Case{QStringLiteral("\r\n"), 1},
                          Case{QStringLiteral("abc"), 3}, Case{QString(), 0}}) {
        EXPECT_EQ(text::characterCount(c.text), c.count) << qPrintable(c.text);
    }
    EXPECT_EQ(text::prefixCharacters(QString::fromUtf8("🇩🇪🇫🇷x"), 2), QString::fromUtf8("🇩🇪🇫🇷"));
    EXPECT_EQ(text::prefixCharacters(QStringLiteral("ab"), 5), QStringLiteral("ab"));

    // Long texts: only their beginning is looked at, and characters far longer
    // than a code unit, or flags met at any offset, are never cut.
    QString accented;
    for (int i = 0; i < 400; ++i)
        accented += QStringLiteral("e") + QString(30, QChar(0x0301));
    EXPECT_EQ(text::prefixCharacters(accented, 300), accented.left(300 * 31));
    const QString flags =
        QString(2463, QLatin1Char('x')) + QString::fromUtf8("🇩🇪🇫🇷") + QString(5000, QLatin1Char('y'));
    EXPECT_EQ(text::prefixCharacters(flags, 2465), flags.left(2463 + 8));
    EXPECT_EQ(text::prefixCharacters(flags, 2464), flags.left(2463 + 4));
    EXPECT_EQ(text::prefixCharacters(QString(10, QLatin1Char('z')), 300), QString(10, QLatin1Char('z')));
}

TEST(Text, TrimsWhitespaceAndNewlinesAsThePlatformDefinesThem) {
    EXPECT_EQ(text::trimmed(QStringLiteral(" \t\n\r\u00A0\u2028\u0085x y\u3000 \u000B")),
              QStringLiteral("x y"));
    EXPECT_EQ(text::trimmed(QStringLiteral("   ")), QString());
    // Zero-width space is not white space to the platform.
    EXPECT_EQ(text::trimmed(QStringLiteral("\u200Bx")), QStringLiteral("\u200Bx"));
    EXPECT_TRUE(text::containsWhitespaceOrNewline(QStringLiteral("a\u2003b")));
    EXPECT_FALSE(text::containsWhitespaceOrNewline(QStringLiteral("a-b")));
}

TEST(Text, FoldIgnoresCaseAndDiacritics) {
    EXPECT_EQ(text::fold(QStringLiteral("CAFÉ")), text::fold(QStringLiteral("cafe")));
    EXPECT_TRUE(text::containsFolded(QStringLiteral("Un Café noir"), QStringLiteral("CAFE")));
    EXPECT_TRUE(text::containsFolded(QStringLiteral("Straße"), QStringLiteral("STRASSE")));
    EXPECT_TRUE(text::beginsWithFolded(QStringLiteral("Ångström"), QStringLiteral("angs")));
    EXPECT_FALSE(text::containsFolded(QStringLiteral("abc"), QStringLiteral("abd")));
    EXPECT_TRUE(text::unicodeEqual(QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301")));
}

TEST(Text, LongTextsFoldAndComposeAsTheirParts) {
    // Long texts are normalised piece by piece; the result must be the same as
    // for the whole. Each part is short enough to be taken whole, and the second
    // begins with an ASCII character, where a text may be split.
    const QString mixed = QString::fromUtf16(u"Cafe\u0301 \u00C5ngstr\u00F6m \uFB01le \u0130stanbul "
                                             u"\uD55C\u1100\u1161\u11A8 STRASSE Stra\u00DFe x\u0308\u0304 ");
    QString first;
    while (first.size() < 3000)
        first += mixed;
    const QString second = QStringLiteral("e\u0301") + first; // a mark right after the boundary
    const QString whole = first + second + second;
    ASSERT_GT(whole.size(), 8192);
    EXPECT_EQ(text::fold(whole), text::fold(first) + text::fold(second) + text::fold(second));
    EXPECT_EQ(text::nfc(whole), text::nfc(first) + text::nfc(second) + text::nfc(second));
    EXPECT_EQ(text::nfc(whole), whole.normalized(QString::NormalizationForm_C));
}

TEST(Text, SqliteFoldAgreesWithTheInMemoryFold) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(text::registerSqliteFunctions(db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT brovik_fold(?1)", -1, &statement, nullptr), SQLITE_OK);
    for (const QString& s : {QStringLiteral("CAFÉ"), QStringLiteral("100% _done_"), QStringLiteral("O'Brien"),
                             QString::fromUtf8("Émoji 😀 ÅSA"), QStringLiteral("ﬁle Straße"),
                             QStringLiteral("\uFEFFBOM first")}) {
        const QByteArray utf8 = s.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const QString fromSql =
            text::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        EXPECT_EQ(fromSql, text::fold(s));
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

namespace {

// brovik_contains_folded(haystack, needle) through SQL; the haystack as raw
// UTF-8 bytes (which may be malformed).
class ContainsFolded {
public:
    ContainsFolded() {
        sqlite3_open(":memory:", &db_);
        text::registerSqliteFunctions(db_);
        sqlite3_prepare_v2(db_, "SELECT brovik_contains_folded(?1, ?2), instr(brovik_fold(?1), ?2) > 0", -1,
                           &statement_, nullptr);
    }
    ~ContainsFolded() {
        sqlite3_finalize(statement_);
        sqlite3_close(db_);
    }
    // The function's answer and that of the plain fold.
    std::pair<int, int> operator()(const QByteArray& haystack, const QString& foldedNeedle) {
        const QByteArray needle = foldedNeedle.toUtf8();
        sqlite3_bind_text(statement_, 1, haystack.constData(), int(haystack.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement_, 2, needle.constData(), int(needle.size()), SQLITE_TRANSIENT);
        std::pair<int, int> answers{-1, -1};
        if (sqlite3_step(statement_) == SQLITE_ROW)
            answers = {sqlite3_column_int(statement_, 0), sqlite3_column_int(statement_, 1)};
        sqlite3_reset(statement_);
        return answers;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace

// The fast substring test of folded text answers exactly as folding the whole
// value does: ASCII text is lowered without being decoded, and only the span
// from the character before the first non-ASCII one to the last goes through
// the fold, which must still see a mark that follows an ASCII letter.
TEST(Text, ContainsFoldedAgreesWithTheWholeFold) {
    ContainsFolded containsFolded;
    const QStringList pieces{QStringLiteral("Cafe"),    QStringLiteral("\u0301"), QStringLiteral("é"),
                             QStringLiteral("STRASSE"), QStringLiteral("ß"),      QStringLiteral("ﬁ"),
                             QStringLiteral("İ"),       QStringLiteral("😀"),      QStringLiteral(" "),
                             QStringLiteral("Qx"),      QStringLiteral("z"),      QStringLiteral("[@`{"),
                             QStringLiteral("Ω"),       QStringLiteral("x\u0308")};
    const QByteArrayList malformed{"\xC3", "\xFF", "\xE2\x82"};
    QRandomGenerator random(4242);
    for (int round = 0; round < 3000; ++round) {
        QByteArray haystack;
        const int count = random.bounded(12);
        for (int i = 0; i < count; ++i) {
            if (random.bounded(20) == 0)
                haystack += malformed[random.bounded(int(malformed.size()))];
            else
                haystack += pieces[random.bounded(int(pieces.size()))].toUtf8();
        }
        const QString folded = text::fold(text::fromUtf8(haystack));
        // Needles cut from the folded text (found) and from the pieces (often not).
        QString needle;
        if (!folded.isEmpty() && random.bounded(2) == 0) {
            const int from = random.bounded(int(folded.size()));
            needle = folded.mid(from, 1 + random.bounded(4));
        } else {
            needle = text::fold(pieces[random.bounded(int(pieces.size()))]);
        }
        const auto [fast, whole] = containsFolded(haystack, needle);
        ASSERT_EQ(fast, whole) << haystack.toHex().constData() << " / " << needle.toStdString();
    }

    // ASCII text is searched sixteen places at a time: a needle at every offset
    // around those blocks and at the very end is found, with any case, and a
    // needle with a capital or outside ASCII never is.
    const QByteArray filler(53, '.');
    for (const char* word : {"q", "qX", "Abc", "seventeen letters"}) {
        const QByteArray needleBytes = QByteArray(word).toLower();
        for (int at = 0; at <= filler.size(); ++at) {
            QByteArray haystack = filler;
            haystack.insert(at, word);
            EXPECT_EQ(containsFolded(haystack, QString::fromLatin1(needleBytes)), std::make_pair(1, 1))
                << word << " at " << at;
            haystack = filler;
            haystack.insert(at, QByteArray(word).chopped(1)); // all but the last letter
            EXPECT_EQ(containsFolded(haystack, QString::fromLatin1(needleBytes)).first, 0)
                << word << " at " << at;
        }
    }
    EXPECT_EQ(containsFolded("CAFE au lait", QStringLiteral("CAFE")), std::make_pair(0, 0));
    EXPECT_EQ(containsFolded("cafe", QStringLiteral("café")), std::make_pair(0, 0));
    EXPECT_EQ(containsFolded("anything", QString()), std::make_pair(1, 1));
}
