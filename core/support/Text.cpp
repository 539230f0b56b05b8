#include "core/support/Text.h"

#include <QChar>
#include <QList>
#include <QScopeGuard>

#include <algorithm>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <sqlite3.h>

#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    return trimmedView(s).toString();
}

QStringView trimmedView(QStringView s) {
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
    return s.mid(begin, end - begin);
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
    // Only the beginning of a long text is segmented: a window that grows until
    // it holds `count` characters. A boundary inside the window is one of the
    // whole text (the rules look at what precedes it); its end may not be.
    for (qsizetype window = std::min(s.size(), count * 8 + 64);; window = std::min(s.size(), window * 4)) {
        const bool whole = window == s.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.constData(), window);
        qsizetype seen = 0;
        for (;;) {
            const qsizetype next = finder.toNextBoundary();
            if (next == -1 || (!whole && next == window))
                break;
            if (++seen == count)
                return s.left(next).toString();
        }
        if (whole)
            return s.toString();
    }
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

// The characters of UTF-8 text as SQLite's substr and length count them (code
// points), over all its bytes: those two stop at the first NUL.
qsizetype utf8Characters(const char* bytes, qsizetype size) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < size; ++i)
        count += (uchar(bytes[i]) & 0xC0) != 0x80;
    return count;
}

// The UTF-8 bytes of a text argument. sqlite3_value_text would first copy a
// value that does not end in a NUL, as a row's new text does while it is being
// inserted (the whole of a 100 MB text, for each function over it); the bytes
// of a text value are its UTF-8 as they stand (the store's encoding is UTF-8),
// and other values read as their text.
QByteArrayView utf8Argument(sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_TEXT) {
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
        return QByteArrayView(bytes, bytes ? sqlite3_value_bytes(value) : 0);
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return QByteArrayView(text, text ? sqlite3_value_bytes(value) : 0);
}

// brovik_index_text(text, n): the fold of the first n characters of the text,
// each NUL given as U+FFFD (the trigram tokenizer ends a text at its first NUL,
// which would hide everything after it from the index).
void sqliteIndexText(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArrayView text = utf8Argument(argv[0]);
    const char* bytes = text.data();
    qsizetype length = text.size();
    const sqlite3_int64 limit = sqlite3_value_int64(argv[1]);
    if (length > limit) {
        qsizetype characters = 0;
        for (qsizetype i = 0; i < length; ++i) {
            if ((uchar(bytes[i]) & 0xC0) != 0x80 && characters++ == limit) {
                length = i;
                break;
            }
        }
    }
    QString folded = fold(fromUtf8(QByteArrayView(bytes, length)));
    folded.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    const QByteArray utf8 = folded.toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// brovik_longer_than(text, n): whether the text has more than n characters,
// counted over all its bytes.
void sqliteLongerThan(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArrayView text = utf8Argument(argv[0]);
    const sqlite3_int64 limit = sqlite3_value_int64(argv[1]);
    sqlite3_result_int(context, text.size() > limit && utf8Characters(text.data(), text.size()) > limit);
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

// The fold of UTF-8 text, as UTF-8, without decoding what needs no fold: the
// ASCII text before the first other character and after the last is lowered in
// place, and only the span between them (from the ASCII character before it,
// which may compose with what follows) goes through fold(). Splitting before an
// ASCII character is safe for the same reason as in inPieces, and an ASCII byte
// always ends a malformed sequence, so the result equals fold() of the whole.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

void appendFoldedUtf8(QByteArrayView bytes, QByteArray& out) {
    const auto isAsciiByte = [](char c) { return (uchar(c) & 0x80) == 0; };
    const qsizetype size = bytes.size();
    qsizetype first = 0;
    while (first < size && isAsciiByte(bytes[first]))
        ++first;
    if (first == size) {
        out.resize(size);
        std::transform(bytes.begin(), bytes.end(), out.begin(), asciiLower);
        return;
    }
    qsizetype last = size - 1;
    while (isAsciiByte(bytes[last]))
        --last;
    const qsizetype spanBegin = first > 0 ? first - 1 : 0;
    const QByteArray span = fold(fromUtf8(bytes.sliced(spanBegin, last + 1 - spanBegin))).toUtf8();
    out.resize(spanBegin + span.size() + (size - last - 1));
    auto at = std::transform(bytes.begin(), bytes.begin() + spanBegin, out.begin(), asciiLower);
    at = std::copy(span.begin(), span.end(), at);
    std::transform(bytes.begin() + last + 1, bytes.end(), at, asciiLower);
}

bool allAscii(const char* bytes, size_t size) {
    quint64 any = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, 8);
        any |= word;
    }
    for (; i < size; ++i)
        any |= uchar(bytes[i]);
    return (any & 0x8080808080808080ULL) == 0;
}

// Whether ASCII text, lowered, holds the needle: the lowered text is never
// made, candidates are the places where the needle's first and last bytes
// meet, sixteen places at a time.
bool asciiLoweredContains(const char* haystack, size_t size, const char* needle, size_t length) {
    if (length > size)
        return false;
    auto matchesAt = [&](size_t at) {
        for (size_t k = 0; k < length; ++k) {
            if (asciiLower(haystack[at + k]) != needle[k])
                return false;
        }
        return true;
    };
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    const __m128i beforeA = _mm_set1_epi8('A' - 1);
    const __m128i afterZ = _mm_set1_epi8('Z' + 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    auto lowered = [&](const char* from) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, beforeA), _mm_cmplt_epi8(bytes, afterZ));
        return _mm_or_si128(bytes, _mm_and_si128(upper, caseBit));
    };
    for (; at + length - 1 + 16 <= size; at += 16) {
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(lowered(haystack + at), first),
                                           _mm_cmpeq_epi8(lowered(haystack + at + length - 1), last));
        for (unsigned mask = unsigned(_mm_movemask_epi8(both)); mask; mask &= mask - 1) {
            if (matchesAt(at + size_t(std::countr_zero(mask))))
                return true;
        }
    }
#endif
    for (; at + length <= size; ++at) {
        if (matchesAt(at))
            return true;
    }
    return false;
}

// Whether the fold of UTF-8 text holds an already folded needle (not empty):
// at a fraction of the cost of folding the whole for text that is mostly
// ASCII, and without a copy for text that is all ASCII (whose fold is its
// lowered self).
bool utf8ContainsFolded(QByteArrayView haystack, QByteArrayView needle) {
    if (allAscii(haystack.data(), size_t(haystack.size()))) {
        // Lowered ASCII holds no capital and nothing outside ASCII.
        const bool foldable = std::none_of(
            needle.begin(), needle.end(), [](char c) { return (uchar(c) & 0x80) || (c >= 'A' && c <= 'Z'); });
        return foldable && asciiLoweredContains(haystack.data(), size_t(haystack.size()), needle.data(),
                                                size_t(needle.size()));
    }
    thread_local QByteArray folded;
    appendFoldedUtf8(haystack, folded);
    const bool found =
        memmem(folded.constData(), size_t(folded.size()), needle.data(), size_t(needle.size()));
    if (folded.capacity() > (1 << 20))
        folded = QByteArray(); // one long value should not pin its buffer
    return found;
}

// Whether the fold of the first argument holds the second (an already folded
// needle): 1 or 0, and NULL when either is NULL. The same answer as
// instr(brovik_fold(haystack), needle) > 0.
void sqliteContainsFolded(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* haystack = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int haystackLength = sqlite3_value_bytes(argv[0]);
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int needleLength = sqlite3_value_bytes(argv[1]);
    if (needleLength == 0) {
        sqlite3_result_int(context, 1);
        return;
    }
    if (!haystack || !needle) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_int(context, utf8ContainsFolded(QByteArrayView(haystack, haystackLength),
                                                   QByteArrayView(needle, needleLength)));
}

// The bytes of a long stored value that are read first when it is searched.
constexpr int storedHeadBytes = 256 * 1024;

// brovik_stored_contains_folded(table, column, rowid, foldedNeedle), registered
// with the others by registerSqliteFunctions: the answer
// of brovik_contains_folded for the text stored in that row and column, read in
// increments: its first 256 KiB first, and the whole only when they do not hold
// the needle. Folding is the same character by character on either side of two
// ASCII characters, so the head, cut between two of them, holds the needle only
// where the whole does. A row searched for a common word then never loads a
// text of a hundred megabytes. NULL when the row or its value is missing.
void sqliteStoredContainsFolded(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 4 || sqlite3_value_type(argv[3]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* table = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* column = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const QByteArrayView needle = utf8Argument(argv[3]);
    if (!table || !column) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3* db = sqlite3_context_db_handle(context);
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", table, column, sqlite3_value_int64(argv[2]), 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        sqlite3_result_null(context); // a NULL value, or a row gone
        return;
    }
    const auto close = qScopeGuard([blob] { sqlite3_blob_close(blob); });
    if (needle.isEmpty()) {
        sqlite3_result_int(context, 1);
        return;
    }
    const int size = sqlite3_blob_bytes(blob);
    QByteArray bytes;
    if (size > 2 * storedHeadBytes) {
        bytes.resize(storedHeadBytes);
        if (sqlite3_blob_read(blob, bytes.data(), storedHeadBytes, 0) != SQLITE_OK) {
            sqlite3_result_error(context, "brovik_stored_contains_folded: the value could not be read", -1);
            return;
        }
        qsizetype cut = bytes.size() - 1;
        while (cut > 0 && !((uchar(bytes[cut - 1]) | uchar(bytes[cut])) < 0x80))
            --cut;
        if (cut > 0 && utf8ContainsFolded(QByteArrayView(bytes.constData(), cut), needle)) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    bytes = QByteArray(); // the head goes before the whole comes
    bytes.resize(size);
    if (sqlite3_blob_read(blob, bytes.data(), size, 0) != SQLITE_OK) {
        sqlite3_result_error(context, "brovik_stored_contains_folded: the value could not be read", -1);
        return;
    }
    sqlite3_result_int(context, utf8ContainsFolded(bytes, needle));
}

} // namespace

int registerSqliteFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    const int rc = sqlite3_create_function_v2(db, "brovik_fold", 1, flags, nullptr, sqliteFold, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    const int containsRc = sqlite3_create_function_v2(db, "brovik_contains", 2, flags, nullptr,
                                                      sqliteContains, nullptr, nullptr, nullptr);
    if (containsRc != SQLITE_OK)
        return containsRc;
    // Reads the store: neither deterministic nor innocuous.
    const int storedRc =
        sqlite3_create_function_v2(db, "brovik_stored_contains_folded", 4, SQLITE_UTF8, nullptr,
                                   sqliteStoredContainsFolded, nullptr, nullptr, nullptr);
    if (storedRc != SQLITE_OK)
        return storedRc;
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    const std::pair<const char*, Function> twoArguments[] = {{"brovik_contains_folded", sqliteContainsFolded},
                                                             {"brovik_index_text", sqliteIndexText},
                                                             {"brovik_longer_than", sqliteLongerThan}};
    for (const auto& [name, function] : twoArguments) {
        const int functionRc =
            sqlite3_create_function_v2(db, name, 2, flags, nullptr, function, nullptr, nullptr, nullptr);
        if (functionRc != SQLITE_OK)
            return functionRc;
    }
    return SQLITE_OK;
}

} // namespace brovik::text
