#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace brovik {

// Whether the user's desktop session is locked, asked without waiting on the
// interface thread.
class SessionLock {
public:
    virtual ~SessionLock() = default;
    // Answers once, on the main thread, unless `context` is gone by then.
    virtual void query(QObject* context, std::function<void(bool locked)> answer) = 0;
};

// The desktop's answer: logind's LockedHint of this session (system bus), or an
// active screen saver (org.freedesktop.ScreenSaver on the session bus). Either
// one saying so means locked; a service that is missing or silent within the
// time limit says nothing.
class DesktopSessionLock final : public SessionLock {
public:
    static constexpr std::chrono::milliseconds timeLimit{1000};
    void query(QObject* context, std::function<void(bool locked)> answer) override;
};

} // namespace brovik
