#include "core/sync/StatusRelay.h"

#include "core/sync/CloudSyncDriver.h"

#include <QMetaObject>

namespace brovik {

void StatusRelay::publish(const CloudSyncStatus& status) {
    post([status](CloudSyncDriver& driver) { driver.setStatus(status); });
}

void StatusRelay::post(std::function<void(CloudSyncDriver&)> call) {
    std::lock_guard lock(mutex_);
    if (!driver_)
        return;
    // The driver lives on the main thread; it detaches there before it goes,
    // so a call that finds it attached there finds it alive.
    QMetaObject::invokeMethod(
        driver_,
        [relay = shared_from_this(), call = std::move(call)] {
            CloudSyncDriver* driver = nullptr;
            {
                std::lock_guard attached(relay->mutex_);
                driver = relay->driver_;
            }
            if (driver)
                call(*driver);
        },
        Qt::QueuedConnection);
}

void StatusRelay::attach(CloudSyncDriver* driver) {
    std::lock_guard lock(mutex_);
    driver_ = driver;
}

} // namespace brovik
