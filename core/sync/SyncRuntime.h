#pragma once

#include "core/sync/CloudSyncDriver.h"
#include "core/sync/SyncStoreFiles.h"

#include <QString>

#include <memory>

namespace brovik {

class CloudContainer;
class PersistenceController;
class SyncStoreAccess;

namespace SyncRuntime {

// The sync driver of an open store, with a session coordinator on `container`
// for the store's zone: none for a store without the sync engine's tables or a
// local-only one. Throws SyncFailure migrationRequired when the "SyncV2"
// folder beside the older store at `legacyPath` has no activation; errors of
// reading the activation pass through.
std::unique_ptr<CloudSyncDriver> driver(const PersistenceController& persistence, bool enabled,
                                        const QString& legacyPath, std::shared_ptr<CloudContainer> container,
                                        SyncSessionRunner::Protect protection = {},
                                        CloudSyncDriver::Environment environment = {});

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
