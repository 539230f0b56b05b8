#pragma once

#include "core/sync/SyncStartup.h"

namespace brovik::SyncStartup {

// What the roads of the opening share of their environment.
SyncStoreFiles& filesOf(const Environment& environment);
std::shared_ptr<SyncClock> clockOf(const Environment& environment);
// The application's cloud container, or none without a cloud layer.
std::shared_ptr<CloudContainer> containerOf(const Environment& environment);
// Throws the cancellation error when the calling task asked to stop.
void checkCancelled(const Environment& environment);

} // namespace brovik::SyncStartup
