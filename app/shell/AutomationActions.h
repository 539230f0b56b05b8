#pragma once

#include "core/support/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace brovik {

class AppController;
class Clipping;
class PasteboardWriting;
class SessionLock;
class ShellClock;

// One clip group as the automation's caller chooses it: its identifier and its
// name ("Untitled" when it has none).
struct ClipGroupEntity {
    QUuid id;
    QString name;
    friend bool operator==(const ClipGroupEntity&, const ClipGroupEntity&) = default;
};

// The automation actions the desktop's shortcuts run (over D-Bus): capture an
// area as PNG, copy the latest clipping, copy the clipping at a position of a
// clip group, and the clip-group queries. Each first refuses while the session
// is locked, then waits for the running controller (the application may still
// be opening its history), and answers once through its completion, on the main
// thread. Main thread only.
class AutomationActions : public QObject {
    Q_OBJECT
public:
    template <typename T> using Result = std::variant<T, Error>;
    using Done = std::function<void(const std::optional<Error>& error)>;

    struct Environment {
        // The running controller; none means AppDelegate::currentController().
        std::function<AppController*()> controller = {};
        // The text of the last failed start-up; none means AppDelegate::startupFailureMessage().
        std::function<std::optional<QString>()> startupFailureMessage = {};
        // Time and the polling; none means the system clock.
        ShellClock* clock = nullptr;
        // Whether the session is locked; none means it never is.
        SessionLock* sessionLock = nullptr;
        // Whether the colour picker is picking; none means it never is.
        std::function<bool(AppController&)> isPicking = {};
        // Takes the picture of the Capture Area action: PNG data or the capture's
        // failure. None means screen capture is not available.
        std::function<void(AppController&, std::function<void(const Result<QByteArray>&)>)> captureArea = {};
    };

    static constexpr std::chrono::seconds controllerWait{30};
    static constexpr std::chrono::milliseconds controllerPoll{100};
    static inline const QString screenshotFileName = QStringLiteral("Screenshot.png");

    explicit AutomationActions(Environment environment, QObject* parent = nullptr);

    // The running controller, polled every 0.1 s for at most 30 s; a failed
    // start-up ends the wait at once with its text.
    void waitForController(std::function<void(const Result<AppController*>&)> done);

    void captureArea(std::function<void(const Result<QByteArray>&)> done);
    void copyLatestClipping(Done done);
    // `position` counts from 1.
    void copyClippingFromGroup(const QUuid& group, qint64 position, Done done);
    // Every clip group with an identifier, in display order.
    void suggestedClipGroups(std::function<void(const Result<QList<ClipGroupEntity>>&)> done);
    // The groups of the identifiers asked for, in that order; unknown ones are left out.
    void clipGroupsForIdentifiers(const QList<QUuid>& identifiers,
                                  std::function<void(const Result<QList<ClipGroupEntity>>&)> done);
    // The groups whose name contains the text, ignoring case.
    void clipGroupsMatching(const QString& text,
                            std::function<void(const Result<QList<ClipGroupEntity>>&)> done);

    // The clipping with the newest creation date; ties keep the earlier one in
    // the list, and a missing date counts as the distant past. None for no clippings.
    static Clipping* latestClipping(const QList<Clipping*>& clippings);
    // Moves the clipping to the top of its list and writes it to `pasteboard`,
    // which the watcher then skips. Throws emptyHistory for a deleted clipping or
    // one without content, and the store's failures.
    void copyClippingForAutomation(Clipping* clipping, AppController& controller,
                                   PasteboardWriting& pasteboard);

private:
    // Refuses while the session is locked, else runs `action` with the controller.
    void run(std::function<void(const Error&)> fail, std::function<void(AppController&)> action);
    void poll(const QDateTime& deadline, std::function<void(const Result<AppController*>&)> done);
    AppController* currentController() const;
    static QList<ClipGroupEntity> clipGroupsOf(AppController& controller);

    Environment environment_;
    ShellClock& clock_;
};

} // namespace brovik
