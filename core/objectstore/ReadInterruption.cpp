/*
 * Points each thread at its innermost Scope's stop flag, and puts the outer one back when that
 * Scope ends.
 */
#include "core/objectstore/ReadInterruption.h"

namespace brovik {

namespace {
// Not owned: the flag must outlive the Scope naming it.
thread_local const std::atomic_bool* currentStop = nullptr;
} // namespace

ReadInterruption::Scope::Scope(const std::atomic_bool* stop)
    : previous_(currentStop) {
    currentStop = stop;
}

ReadInterruption::Scope::~Scope() {
    currentStop = previous_;
}

bool ReadInterruption::requested() {
    return currentStop && currentStop->load(std::memory_order_relaxed);
}

} // namespace brovik
