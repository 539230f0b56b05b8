/*
 * Turns sync failure cases into thrown error values and back again. make() packs a case into an
 * Error as domain, number and message, and from() recovers the case from the domain and number
 * alone, so the wording can change without affecting recognition. The two switches supply the
 * user's text and the log name, and both need an entry for a new case.
 */
#include "core/sync/SyncFailure.h"

namespace brovik::SyncFailureError {

QString errorDescription(SyncFailure failure) {
    switch (failure) {
    case SyncFailure::invalidRecord:
        return QStringLiteral(
            "Pandelworth Sync supplied an unsupported or inconsistent sync record. Local history is "
            "preserved.");
    case SyncFailure::missingIdentity:
        return QStringLiteral(
            "Pandelworth could not verify every item in this history. Your existing data has "
            "not been replaced.");
    case SyncFailure::accountChanged:
        return QStringLiteral(
            "Sync is paused because the Pandelworth Sync account changed. Sign back into the original "
            "account; local changes are preserved.");
    case SyncFailure::zoneRemoved:
        return QStringLiteral(
            "The Pandelworth Sync zone or a record was removed. Sync is paused to avoid restoring "
            "deleted history.");
    case SyncFailure::busy:
        return QStringLiteral("Another Pandelworth process is syncing. Changes remain queued.");
    case SyncFailure::migrationRequired:
        return QStringLiteral(
            "Pandelworth could not open its verified history. Your existing data has not been "
            "replaced.");
    case SyncFailure::historyDiffers:
        return QStringLiteral(
            "This backup does not match the history being restored. Your existing history has "
            "not been replaced.");
    case SyncFailure::incompleteSnapshot:
        return QStringLiteral(
            "This backup is incomplete or has changed. Choose a complete backup, including its "
            "attachments. Your existing history has not been replaced.");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a case
    // without a message. Reaching this line is undefined behaviour, so a raw number must pass the
    // range check in from() before it is used as a case.
    Q_UNREACHABLE();
    return {};
}

QString caseName(SyncFailure failure) {
    switch (failure) {
    case SyncFailure::invalidRecord:
        return QStringLiteral("invalidRecord");
    case SyncFailure::missingIdentity:
        return QStringLiteral("missingIdentity");
    case SyncFailure::accountChanged:
        return QStringLiteral("accountChanged");
    case SyncFailure::zoneRemoved:
        return QStringLiteral("zoneRemoved");
    case SyncFailure::busy:
        return QStringLiteral("busy");
    case SyncFailure::migrationRequired:
        return QStringLiteral("migrationRequired");
    case SyncFailure::historyDiffers:
        return QStringLiteral("historyDiffers");
    case SyncFailure::incompleteSnapshot:
        return QStringLiteral("incompleteSnapshot");
    }
    Q_UNREACHABLE();
    return {};
}

Error make(SyncFailure failure) {
    return Error(domain, qint64(failure), errorDescription(failure));
}

// Relies on the cases being numbered without gaps from invalidRecord to incompleteSnapshot. In the
// sync domain, code 4 gives busy, while 8 or -1 gives nullopt. A case added after the last one
// must also move the upper bound, or its errors are no longer recognised.
std::optional<SyncFailure> from(const Error& error) {
    if (error.domain != domain || error.code < qint64(SyncFailure::invalidRecord) ||
        error.code > qint64(SyncFailure::incompleteSnapshot))
        return std::nullopt;
    return SyncFailure(error.code);
}

} // namespace brovik::SyncFailureError
