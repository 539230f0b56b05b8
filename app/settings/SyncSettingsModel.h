#pragma once

#include "core/support/Error.h"
#include "core/sync/CloudSyncStatus.h"
#include "core/sync/SyncStatusPresentation.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace brovik {

// The Pandelworth Sync page's state and actions: the sync switch (which
// follows the stored setting and is moved only by the controller, after a
// needed driver was built), the "Connecting…" state while a change runs, the
// red error of the last failed change, and what shows below: the driver's
// status, nothing (sync on without a driver: a history kept on this computer)
// or the note that sync is off. Main thread only.
class SyncSettingsModel : public QObject {
    Q_OBJECT
public:
    using Switched = std::function<void(const std::optional<Error>& error)>;
    struct Environment {
        // The stored "iCloudSync".
        std::function<bool()> syncEnabled;
        // The controller's switch; answers once, on the main thread.
        std::function<void(bool on, Switched done)> setCloudSyncEnabled;
        // The sync driver's published status; none without a driver.
        std::function<std::optional<CloudSyncStatus>()> status;
        // A session of the driver, not user-initiated.
        std::function<void()> syncNow;
        // Whether a sync server is set up (the sign-in passed its test).
        std::function<bool()> serverSet;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        QLocale locale = QLocale();
    };

    enum class Below { status, nothing, offNote };

    // The status section, as drawn from one status.
    struct StatusLine {
        SyncStatusPresentation::Kind kind;
        QString symbol;
        QString message;
        // "Last synced …", only with a last sync.
        std::optional<QString> lastSynced;
        QString buttonTitle;
        bool buttonEnabled;
        // The pending count in the locale's digits, only when 1 or more.
        std::optional<QString> waitingToUpload;
    };

    static inline const QString title = QStringLiteral("Pandelworth Sync");
    static inline const QString switchTitle = QStringLiteral("Sync with Pandelworth Sync");
    static inline const QString switchDetail = QStringLiteral(
        "Enabling sync uploads saved clippings and clip groups to your private Pandelworth Sync "
        "database on the same Pandelworth Sync account.");
    static inline const QString connectingText = QStringLiteral("Connecting to Pandelworth Sync…");
    static inline const QString offNote = QStringLiteral(
        "New changes stay on this computer while sync is off. Turning sync off does not remove "
        "items already stored in Pandelworth Sync.");
    static inline const QString noServerError =
        QStringLiteral("Set up the sync server below and test the connection before turning sync on.");

    explicit SyncSettingsModel(Environment environment, QObject* parent = nullptr);

    bool switchOn() const { return environment_.syncEnabled(); }
    bool switchEnabled() const { return !changing_; }
    bool changing() const { return changing_; }
    const std::optional<QString>& error() const { return error_; }
    Below below() const;
    // The status section; none unless `below()` is status.
    std::optional<StatusLine> statusLine() const;

    // The switch was turned.
    void setSync(bool on);
    // The status section's button.
    void syncNow();
    // The controller or its driver announced a change: draw again.
    void refresh() { emit changed(); }

signals:
    void changed();

private:
    Environment environment_;
    bool changing_ = false;
    std::optional<QString> error_;
};

} // namespace brovik
