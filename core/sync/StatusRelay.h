#pragma once

#include "core/sync/CloudSyncStatus.h"

#include <functional>
#include <memory>
#include <mutex>

namespace brovik {

class CloudSyncDriver;

// Carries what other threads have for the sync driver (the coordinator's
// statuses, the store's saves) to the driver on the main thread, each as a
// queued call of its own, in the order they were posted. Once the driver is
// detached (it is going away), nothing more reaches it.
class StatusRelay : public std::enable_shared_from_this<StatusRelay> {
public:
    // Any thread.
    void publish(const CloudSyncStatus& status);
    void post(std::function<void(CloudSyncDriver&)> call);

    // Main thread.
    void attach(CloudSyncDriver* driver);
    void detach() { attach(nullptr); }

private:
    std::mutex mutex_;
    CloudSyncDriver* driver_ = nullptr;
};

} // namespace brovik
