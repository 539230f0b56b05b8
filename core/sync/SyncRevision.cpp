/*
 * Orders and serialises field revisions. The counter decides first and the writer text breaks a
 * tie, so the result depends on the two values alone, whichever device compares them.
 */
#include "core/sync/SyncRevision.h"

namespace brovik {

std::strong_ordering compareCodePoints(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // A surrogate pair is read as one code point; a lone surrogate counts as its own value.
        const char32_t x = QChar::isHighSurrogate(a[i].unicode()) && i + 1 < a.size() &&
                                   QChar::isLowSurrogate(a[i + 1].unicode())
                               ? QChar::surrogateToUcs4(a[i], a[i + 1])
                               : a[i].unicode();
        const char32_t y = QChar::isHighSurrogate(b[j].unicode()) && j + 1 < b.size() &&
                                   QChar::isLowSurrogate(b[j + 1].unicode())
                               ? QChar::surrogateToUcs4(b[j], b[j + 1])
                               : b[j].unicode();
        // U+1F600 sorts after U+FF5E here, although its first UTF-16 unit, D83D, is the smaller
        // number.
        if (x != y)
            return x <=> y;
        i += x > 0xFFFF ? 2 : 1;
        j += y > 0xFFFF ? 2 : 1;
    }
    // One text ran out with no difference found, so a prefix sorts first: "ab" before "abc".
    const bool aDone = i == a.size();
    const bool bDone = j == b.size();
    if (aDone && bDone)
        return std::strong_ordering::equal;
    return aDone ? std::strong_ordering::less : std::strong_ordering::greater;
}

std::strong_ordering SyncRevision::operator<=>(const SyncRevision& other) const {
    if (const auto c = counter <=> other.counter; c != 0)
        return c;
    return compareCodePoints(writer, other.writer);
}

json::Value SyncRevision::toJson() const {
    return json::Value{{"counter", std::uint64_t(counter)}, {"writer", writer.toStdString()}};
}

SyncRevision SyncRevision::fromJson(const JsonReader& reader) {
    return SyncRevision{reader.member("counter").uint64(), reader.member("writer").string()};
}

} // namespace brovik
