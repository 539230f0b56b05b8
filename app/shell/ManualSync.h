#pragma once

#include "core/sync/CloudSyncDriving.h"
#include "core/sync/CloudSyncStatus.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace brovik {

// A sync started from the tray menu: one session run directly on the driver's
// coordinator, on a thread of its own, with a 45 s limit and the retry back-off
// ignored; then the coordinator's status is read every 0.25 s until it stops
// running, and the last status is handed back on this object's thread.
//
// A coordinator that never stops running is given up on once the session's
// limit and a grace period have passed since the start, so the menu item does
// not stay busy until the application restarts.
class ManualSync : public QObject {
    Q_OBJECT
public:
    static constexpr double sessionTimeoutSeconds = 45;
    static constexpr std::chrono::milliseconds pollInterval{250};
    static constexpr std::chrono::seconds gracePeriod{15};

    using Clock = std::chrono::steady_clock;
    struct Environment {
        // Runs the work off the interface thread; none means a thread of its own.
        std::function<void(std::function<void()>)> runInBackground = {};
        // The time on the worker thread and the pause between two reads; none
        // means the steady clock and a real sleep.
        std::function<Clock::time_point()> now = {};
        std::function<void(std::chrono::milliseconds)> sleep = {};
    };
    // The last status read, and whether the wait was given up with the session
    // still running.
    using Finished = std::function<void(const CloudSyncStatus& last, bool gaveUp)>;

    explicit ManualSync(Environment environment, QObject* parent = nullptr);
    // A run still under way stops reading the status and reports nothing.
    ~ManualSync() override;

    void run(std::shared_ptr<CloudSyncCoordinating> coordinator, Finished finished);

private:
    struct Shared;

    Environment environment_;
    std::shared_ptr<Shared> shared_;
};

} // namespace brovik
