#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace brovik {

// What the sync engine tells the rest of the application: the line shown to the
// user, the counts, the dates and the step of the running session. The session
// publishes a copy on every visible change.
struct CloudSyncStatus {
    // The step of the running session.
    enum class Phase {
        waiting,
        checking,
        uploading,
        downloadingRecent,
        downloadingHistory,
        finishing,
        complete
    };

    // The fixed lines. The status presentation recognises `waitingMessage` and
    // `upToDateMessage` by their exact text.
    static inline const QString waitingMessage = QStringLiteral("Waiting to sync");
    static inline const QString checkingMessage = QStringLiteral("Checking Pandelworth Sync…");
    static inline const QString uploadingMessage = QStringLiteral("Uploading local changes…");
    static inline const QString downloadingRecentMessage = QStringLiteral("Downloading recent clippings…");
    static inline const QString recentAvailableMessage =
        QStringLiteral("Recent clippings available; downloading older history…");
    static inline const QString downloadingHistoryMessage =
        QStringLiteral("Downloading Pandelworth Sync changes…");
    static inline const QString finishingMessage =
        QStringLiteral("Checking for new Pandelworth Sync changes…");
    static inline const QString upToDateMessage = QStringLiteral("Up to date with Pandelworth Sync");
    static inline const QString pausedMessage = QStringLiteral("Sync paused");
    static inline const QString cancelledMessage =
        QStringLiteral("Sync paused; pending changes are saved for retry");

    // "3 changes waiting to upload".
    static QString waitingToUploadMessage(qint64 pending);
    // "3 changes saved; continuing sync…".
    static QString continuingMessage(qint64 pending);
    // "Next sync retry: " and the time in the locale's abbreviated date and short time.
    static QString nextRetryMessage(const QDateTime& retryAfter, const QLocale& locale = QLocale());
    // "Sync paused: could not save retry state. " and the error's description.
    static QString retryStateNotSavedMessage(const QString& errorDescription);

    QString message = waitingMessage;
    // Local changes still waiting to upload.
    qint64 pending = 0;
    std::optional<QDateTime> lastFetch;
    std::optional<QDateTime> lastSend;
    std::optional<QDateTime> lastReceive;
    // Documents received and records saved in the current transfer.
    qint64 receivedChanges = 0;
    qint64 uploadedChanges = 0;
    Phase phase = Phase::waiting;
    // The last session that ended with nothing pending.
    std::optional<QDateTime> lastSync;
    bool running = false;
    // The last session stopped early or left changes behind: run another.
    bool needsContinuation = false;

    bool operator==(const CloudSyncStatus&) const = default;
};

} // namespace brovik
