/*
 * Writes UUIDs in one fixed text form and reads that form back strictly, checking each character
 * before Qt parses the text.
 */
#include "core/support/Uuid.h"

namespace brovik {

QString uuidString(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(QStringView text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? c != QLatin1Char('-') : !isxdigit(c.unicode() < 0x80 ? c.toLatin1() : 0))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    // A failed parse and the all-zero UUID both come back null; comparing the text keeps the
    // latter valid.
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

} // namespace brovik
