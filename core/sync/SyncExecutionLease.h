#pragma once

#include <functional>

namespace brovik {

// What a host hands the session runner when it lets a session run: one closing
// action, run exactly once when the session's work has returned. Destroying a
// lease does not run it.
class SyncExecutionLease {
public:
    explicit SyncExecutionLease(std::function<void()> finish)
        : finishBody_(std::move(finish)) {}
    SyncExecutionLease(const SyncExecutionLease&) = delete;
    SyncExecutionLease& operator=(const SyncExecutionLease&) = delete;

    // Runs the closing action the first time; later calls do nothing.
    void finish();

private:
    std::function<void()> finishBody_;
};

} // namespace brovik
