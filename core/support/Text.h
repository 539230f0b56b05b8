#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

struct sqlite3;

namespace brovik::text {

// UTF-8 bytes as text, exactly: a leading U+FEFF stays part of the text (Qt's
// own decoding drops it), NUL characters stay, malformed sequences become
// U+FFFD. Use it wherever stored or copied text is decoded, so text round-trips.
QString fromUtf8(QByteArrayView bytes);

// The value of a lower-case hexadecimal digit ('0'-'9', 'a'-'f'); -1 for any
// other character. Digests and checksums are written in lower case.
constexpr int lowerHexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// White space and newlines as the platform's character set defines them:
// the Unicode separators (Zs, Zl, Zp), U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);
bool containsWhitespaceOrNewline(QStringView s);
// Removes white space and newlines from both ends.
QString trimmed(QStringView s);
QStringView trimmedView(QStringView s);

// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(QStringView s);
// The first `count` user-perceived characters of `s`.
QString prefixCharacters(QStringView s, qsizetype count);

// Canonical composition (NFC); equal under it means equal as Unicode strings.
QString nfc(const QString& s);
bool unicodeEqual(const QString& a, const QString& b);

// The fold behind case- and diacritic-insensitive comparisons: canonical
// decomposition, combining marks removed, full case folding, recomposition.
// "CAFÉ", "Cafe" and "café" fold alike. Comparing folds is the "[cd]" rule.
QString fold(const QString& s);
// Names this fold: it changes whenever fold() may give another result for some
// text (a new Unicode version, a changed rule), so stored folds can be renewed.
QString foldVersion();
bool containsFolded(const QString& haystack, const QString& needle);
bool beginsWithFolded(const QString& haystack, const QString& needle);

// Registers the same fold as the SQLite function brovik_fold(text) on a
// connection, so SQL and in-memory comparisons agree exactly;
// brovik_contains(haystack, needle), a fast substring test of UTF-8 texts; and
// brovik_contains_folded(haystack, foldedNeedle), the same answer as
// instr(brovik_fold(haystack), foldedNeedle) > 0 that folds only the part of the
// haystack outside ASCII through Qt. Returns the SQLite result code.
int registerSqliteFunctions(sqlite3* db);

} // namespace brovik::text
