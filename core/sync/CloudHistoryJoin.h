#pragma once

#include "core/support/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brovik::CloudHistoryJoin {

// History zones are named "BrovikV2-" followed by a UUID.
inline const QString zonePrefix = QStringLiteral("BrovikV2-");
// The zone of a local-only store, and of an account that holds no history yet.
inline const QString defaultZoneName = QStringLiteral("BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934");
// The name under which the sync engine subscribes to changes of the history
// zone; a push that carries it asks for a sync session.
inline const QString subscriptionID = QStringLiteral("BrovikV2-changes");

// The ways choosing the cloud history can fail; the start-up window shows them.
enum class Failure { noHistory = 0, ambiguousHistory = 1 };
namespace FailureError {
inline const QString domain = QStringLiteral("BrovikCore.CloudHistoryJoin.Failure");
QString errorDescription(Failure failure);
Error make(Failure failure);
std::optional<Failure> from(const Error& error);
} // namespace FailureError

// The prefix followed by a UUID in its standard 8-4-4-4-12 form, either case,
// nothing before or after.
bool isHistoryZoneName(const QString& name);

// The one history zone among the candidates. Names that are no history zone
// names are ignored and duplicates count once (exact text); none left throws
// noHistory, more than one ambiguousHistory: the choice never guesses.
QString select(const QStringList& candidates);

} // namespace brovik::CloudHistoryJoin
