/*
 * Recognises history zones by name and picks the single one a device may join. Having none or
 * several becomes an Error with its own domain, which from() can turn back into the enum value.
 */
#include "core/sync/CloudHistoryJoin.h"

#include "core/support/Uuid.h"

namespace brovik::CloudHistoryJoin {

QString FailureError::errorDescription(Failure failure) {
    switch (failure) {
    case Failure::noHistory:
        return QStringLiteral("No Pandelworth Sync history was found.");
    case Failure::ambiguousHistory:
        return QStringLiteral(
            "Pandelworth found more than one Pandelworth Sync history and cannot choose safely. Your data "
            "has not been changed. Contact support to reconnect the correct history.");
    }
    Q_UNREACHABLE();
    return {};
}

Error FailureError::make(Failure failure) {
    return Error(domain, qint64(failure), errorDescription(failure));
}

std::optional<Failure> FailureError::from(const Error& error) {
    // Codes 0 and 1 are the enum's two values; a new failure must be admitted here too, or it will
    // not be recognised.
    if (error.domain != domain || (error.code != 0 && error.code != 1))
        return std::nullopt;
    return Failure(error.code);
}

bool isHistoryZoneName(const QString& name) {
    return name.startsWith(zonePrefix) && parseUuid(QStringView(name).mid(zonePrefix.size())).has_value();
}

QString select(const QStringList& candidates) {
    QString chosen;
    for (const QString& name : candidates) {
        // Given A, a foreign name and A again, the result is A. Two names that differ only in
        // letter case count as two histories, because the comparison is exact.
        if (!isHistoryZoneName(name) || name == chosen)
            continue;
        if (!chosen.isEmpty())
            throw FailureError::make(Failure::ambiguousHistory);
        chosen = name;
    }
    if (chosen.isEmpty())
        throw FailureError::make(Failure::noHistory);
    return chosen;
}

} // namespace brovik::CloudHistoryJoin
