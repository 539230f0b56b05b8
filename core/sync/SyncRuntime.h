#pragma once

#include "core/sync/SyncStoreFiles.h"

#include <QString>

#include <memory>

namespace brovik {

class PersistenceController;
class SyncStoreAccess;

namespace SyncRuntime {

// Opens the activated live store beside the older store at `legacyPath` and
// returns its controller (the sync engine on). Holds `access` while it opens;
// given none, it takes a shared migration access of its own for the call (busy
// while an exclusive one is held anywhere). Throws SyncFailure
// migrationRequired when a given access belongs to another older store, when
// the "SyncV2" folder has no activation or no "Brovik.sqlite", or when the
// activation is invalid; read errors of the activation and the store's loading
// errors pass through. Writes nothing of its own.
std::unique_ptr<PersistenceController> open(const QString& legacyPath,
                                            const std::shared_ptr<SyncStoreAccess>& access = {},
                                            SyncStoreFiles& files = *SyncStoreFiles::system());

} // namespace SyncRuntime

} // namespace brovik
