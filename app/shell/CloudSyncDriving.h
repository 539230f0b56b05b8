#pragma once

#include "core/support/Error.h"

#include <QString>

#include <functional>
#include <memory>

namespace brovik {

class PersistenceController;

// What the app controller needs of the cloud sync driver: sessions on demand
// and on wake, on and off, and a notice whenever its published state changes.
class CloudSyncDriving {
public:
    virtual ~CloudSyncDriving() = default;

    // Schedules a debounced sync session when sync is enabled and active.
    virtual void request() = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Called on the main thread whenever the driver's state changes.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

// Makes the sync driver of an open store: none for a store that does not use
// the sync engine or is local-only. Throws Error when the store's activation is
// missing or unreadable.
using CloudSyncDriverFactory = std::function<std::unique_ptr<CloudSyncDriving>(
    PersistenceController& persistence, bool enabled, const QString& legacyStorePath)>;

} // namespace brovik
