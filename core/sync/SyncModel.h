#pragma once

#include "core/objectstore/ManagedObjectModel.h"

#include <QString>

#include <memory>
#include <vector>

namespace brovik::SyncModel {

// The bookkeeping tables of a store that takes part in sync. Rows are plain
// managed objects, read and written by attribute name.
//
// "SyncEdit": one journalled local edit — "recordKey", "key" (a fresh UUID
// string per row), "payload" (SyncMutation JSON), "queuedAt".
// "SyncRecord": the sync copy of one object — "key" (its record key),
// "payload" (document bytes), "systemFields" (optional, the cloud record's
// archived system fields), "size" (payload byte count), "pending".
// "SyncState": one remembered value — "key", "payload" (JSON).
inline const QString editEntity = QStringLiteral("SyncEdit");
inline const QString recordEntity = QStringLiteral("SyncRecord");
inline const QString stateEntity = QStringLiteral("SyncState");

// Their attributes.
inline const QString keyAttribute = QStringLiteral("key");
inline const QString payloadAttribute = QStringLiteral("payload");
inline const QString recordKeyAttribute = QStringLiteral("recordKey");
inline const QString queuedAtAttribute = QStringLiteral("queuedAt");
inline const QString systemFieldsAttribute = QStringLiteral("systemFields");
inline const QString sizeAttribute = QStringLiteral("size");
inline const QString pendingAttribute = QStringLiteral("pending");

// The transaction author of the sync side's own saves, which the journal skips.
inline const QString syncEngineAuthor = QStringLiteral("Brovik.CKSyncEngine");

// The three entities, in this order; every attribute required except
// "systemFields", one uniqueness constraint on "key" each, no defaults, no indexes.
std::vector<EntityDescription> bookkeepingEntities();

// The history model with the bookkeeping entities appended after its own;
// built once per process on first use (safe against concurrent first use).
std::shared_ptr<const ManagedObjectModel> model();

} // namespace brovik::SyncModel
