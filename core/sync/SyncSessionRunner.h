#pragma once

#include "core/sync/SyncClock.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brovik {

class SyncCancellation;
class SyncExecutionLease;

// Runs sync sessions one at a time, each bounded by a token of its own. It
// knows nothing of the cloud: its owner gives it the work of one session
// (`operation`), the way to ask that work to stop (`stop`) and, optionally, a
// hook through which a host grants each session a lease.
//
// Lives on the main thread: every member is called there, and so is every
// `finished` callback. The operation and the stop run on threads of their own
// (they block until their work is done); their completion is queued back.
class SyncSessionRunner : public QObject {
    Q_OBJECT
public:
    using Token = std::shared_ptr<SyncCancellation>;
    // Runs one session's work under the token; blocks until it is done.
    using Operation = std::function<void(const Token& cancellation, bool userInitiated)>;
    // Asks the work that runs under the token to stop; may block.
    using Stop = std::function<void(const Token& cancellation)>;
    // The host's hook: given the session's expiry handler (to be called on the
    // main thread when the host wants the session stopped), it grants a lease
    // or refuses the session with none.
    using Protect = std::function<std::unique_ptr<SyncExecutionLease>(std::function<void()> expire)>;
    // Starts work off the main thread; none means a thread of its own.
    using Background = std::function<void(std::function<void()> work)>;

    SyncSessionRunner(Protect protect, Operation operation, Stop stop, Background background = {},
                      std::shared_ptr<SyncClock> clock = SyncClock::boot(), QObject* parent = nullptr);
    // Cancels nothing, but waits for the work it started to return: that work
    // uses what the runner's owner holds.
    ~SyncSessionRunner() override;
    SyncSessionRunner(const SyncSessionRunner&) = delete;
    SyncSessionRunner& operator=(const SyncSessionRunner&) = delete;

    // Runs a session of at most `timeout` seconds and calls `finished` once it
    // has ended. While a session runs, no second one starts: `finished` is
    // called when the running one ends. A hook that refuses the session calls
    // `finished` at once, without running anything.
    void run(double timeout, bool userInitiated, std::function<void()> finished = {});
    // Cancels the running session, if any (see cancel(id)).
    void cancel();
    // When the running session is `id`: cancels its token at once and asks its
    // work to stop; the session still ends only when its work returns.
    void cancel(const QUuid& id);

    bool isRunning() const { return session_.has_value(); }
    // The running session's identifier and token.
    std::optional<QUuid> sessionID() const;
    Token sessionCancellation() const;

private:
    struct Session {
        QUuid id;
        Token cancellation;
        std::shared_ptr<SyncExecutionLease> lease;
        std::vector<std::function<void()>> finished;
    };
    struct Work;

    void startStop(const Token& cancellation);
    void sessionEnded(const QUuid& id);
    void startWork(std::function<void()> work);

    const Protect protect_;
    const Operation operation_;
    const Stop stop_;
    Background background_;
    const std::shared_ptr<SyncClock> clock_;
    std::optional<Session> session_;
    std::shared_ptr<Work> work_;
};

} // namespace brovik
