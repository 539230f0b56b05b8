/*
 * Runs a lease's closing action at most once, emptying the slot before the call so that a nested
 * finish() finds nothing.
 */
#include "core/sync/SyncExecutionLease.h"

#include <utility>

namespace brovik {

void SyncExecutionLease::finish() {
    std::function<void()> body = std::exchange(finishBody_, nullptr);
    if (body)
        body();
}

} // namespace brovik
