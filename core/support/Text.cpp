#include "core/support/Text.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <sqlite3.h>

#include <cstring>

namespace brovik::text {

QString fromUtf8(QByteArrayView bytes) {
    // Only text that begins with the byte-order mark needs the slower decoder.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool isWhitespaceOrNewline(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool containsWhitespaceOrNewline(QStringView s) {
    // Code point by code point without converting the whole text first: a long
    // text usually answers at its first space.
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        if (isWhitespaceOrNewline(c))
            return true;
    }
    return false;
}

QString trimmed(QStringView s) {
    // Work on code points so that characters outside the BMP are never split.
    qsizetype begin = 0;
    qsizetype end = s.size();
    auto codePointAt = [&](qsizetype i, qsizetype& width) -> char32_t {
        QChar c = s[i];
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            width = 2;
            return QChar::surrogateToUcs4(c, s[i + 1]);
        }
        width = 1;
        return c.unicode();
    };
    while (begin < end) {
        qsizetype width = 1;
        if (!isWhitespaceOrNewline(codePointAt(begin, width)))
            break;
        begin += width;
    }
    while (end > begin) {
        qsizetype width = 1;
        qsizetype i = end - 1;
        if (s[i].isLowSurrogate() && i > begin && s[i - 1].isHighSurrogate())
            --i;
        if (!isWhitespaceOrNewline(codePointAt(i, width)))
            break;
        end = i;
    }
    return s.mid(begin, end - begin).toString();
}

qsizetype characterCount(QStringView s) {
    if (s.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.constData(), s.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefixCharacters(QStringView s, qsizetype count) {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.constData(), s.size());
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return s.toString();
        position = next;
        ++seen;
    }
    return s.left(position).toString();
}

namespace {

// A Unicode normalisation of a long text, piece by piece: Qt's normalisation
// moves the rest of the text for every character it changes, which makes a
// text of megabytes with many accented letters take minutes. A text splits
// safely before any ASCII character: it is a starter that no normalisation
// reorders across or composes with what precedes it, and it stays ASCII when
// case-folded. Pieces are about 4,096 code units long.
template <typename Transform> QString inPieces(const QString& s, Transform transform) {
    constexpr qsizetype piece = 4096;
    if (s.size() <= piece)
        return transform(s);
    QString out;
    out.reserve(s.size());
    qsizetype begin = 0;
    while (begin < s.size()) {
        qsizetype end = std::min(begin + piece, s.size());
        while (end < s.size() && s[end].unicode() >= 0x80)
            ++end;
        out += transform(s.mid(begin, end - begin));
        begin = end;
    }
    return out;
}

} // namespace

QString nfc(const QString& s) {
    return inPieces(s, [](const QString& part) { return part.normalized(QString::NormalizationForm_C); });
}

bool unicodeEqual(const QString& a, const QString& b) {
    return a == b || nfc(a) == nfc(b);
}

namespace {

// Full case folds that expand to several characters; the simple fold of Qt
// covers the rest.
void appendFullFold(QString& out, char32_t c) {
    switch (c) {
    case 0x00DF: // ß
    case 0x1E9E: // ẞ
        out += QStringLiteral("ss");
        return;
    case 0xFB00:
        out += QStringLiteral("ff");
        return;
    case 0xFB01:
        out += QStringLiteral("fi");
        return;
    case 0xFB02:
        out += QStringLiteral("fl");
        return;
    case 0xFB03:
        out += QStringLiteral("ffi");
        return;
    case 0xFB04:
        out += QStringLiteral("ffl");
        return;
    case 0xFB05:
    case 0xFB06:
        out += QStringLiteral("st");
        return;
    case 0x0130: // İ: its dot is a diacritic
        out += QLatin1Char('i');
        return;
    default:
        break;
    }
    char32_t folded = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(folded)) {
        out += QChar(QChar::highSurrogate(folded));
        out += QChar(QChar::lowSurrogate(folded));
    } else {
        out += QChar(char16_t(folded));
    }
}

bool isAscii(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

QString foldPiece(const QString& s) {
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (char32_t c : decomposed.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        appendFullFold(out, c);
    }
    return out.normalized(QString::NormalizationForm_C);
}

} // namespace

QString fold(const QString& s) {
    if (isAscii(s))
        return s.toLower(); // the common case: no marks, no special folds
    return inPieces(s, foldPiece);
}

QString foldVersion() {
    // Bump the rule number with every change to fold() or appendFullFold().
    constexpr int rule = 1;
    return QStringLiteral("%1-u%2").arg(rule).arg(int(QChar::currentUnicodeVersion()));
}

bool containsFolded(const QString& haystack, const QString& needle) {
    return fold(haystack).contains(fold(needle));
}

bool beginsWithFolded(const QString& haystack, const QString& needle) {
    return fold(haystack).startsWith(fold(needle));
}

namespace {

void sqliteFold(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int length = sqlite3_value_bytes(argv[0]);
    const QByteArray folded = fold(fromUtf8(QByteArrayView(bytes, length))).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// Whether the UTF-8 text of the first argument holds that of the second, byte for
// byte: 1 or 0, and NULL when either is NULL. UTF-8 never matches across
// character boundaries, so this is a character substring test, at memmem's speed.
void sqliteContains(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const void* haystack = sqlite3_value_text(argv[0]);
    const int haystackLength = sqlite3_value_bytes(argv[0]);
    const void* needle = sqlite3_value_text(argv[1]);
    const int needleLength = sqlite3_value_bytes(argv[1]);
    const bool found =
        needleLength == 0 ||
        (haystack && needle && memmem(haystack, size_t(haystackLength), needle, size_t(needleLength)));
    sqlite3_result_int(context, found ? 1 : 0);
}

} // namespace

int registerSqliteFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    const int rc = sqlite3_create_function_v2(db, "brovik_fold", 1, flags, nullptr, sqliteFold, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_create_function_v2(db, "brovik_contains", 2, flags, nullptr, sqliteContains, nullptr,
                                      nullptr, nullptr);
}

} // namespace brovik::text
