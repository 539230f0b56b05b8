#pragma once

#include "core/model/RetentionPolicy.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace brovik {

class AppSettings;

// The History page's state and actions: how long the history is kept, the size
// of the store's folder (measured off the interface thread), clearing the
// history, rebuilding the previews, and starting a backup or a restore, which
// the application runs and reports itself. Main thread only.
class HistorySettingsModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        AppSettings* settings = nullptr;
        // The folder that holds the store file.
        QString storeFolder = {};
        // The size of a folder in bytes; runs off the interface thread. None
        // means StoreSize::bytes.
        std::function<qint64(const QString& folder)> measure = {};
        // Runs a job off the interface thread; none means the global thread pool.
        std::function<void(std::function<void()> job)> runInBackground = {};
        // Deletes every clipping outside clip groups; throws Error.
        std::function<void()> clearHistory = {};
        // The clipboard bar reads its listing again.
        std::function<void()> reloadBar = {};
        // Rebuilds every image preview and reports the result.
        std::function<void()> rebuildPreviews = {};
        std::function<void()> backUpHistory = {};
        std::function<void()> restoreHistory = {};
        std::function<bool()> archiveRunning = {};
        // Asks before clearing: true when the user chose "Clear History".
        std::function<bool()> confirmClear = {};
        // Shows a failure of the page's own work.
        std::function<void(const QString& message, const QString& informative)> showError = {};
    };

    struct RetentionChoice {
        QString title;
        RetentionPolicy policy;
    };
    // The picker's entries in the order shown (not the policies' raw-value order).
    static const std::array<RetentionChoice, 6>& retentionChoices();
    static inline const QString calculating = QStringLiteral("Calculating…");

    explicit HistorySettingsModel(Environment environment, QObject* parent = nullptr);

    // The page appears: reads the policy and measures the store again.
    void load();

    RetentionPolicy retention() const { return retention_; }
    // The picker's row of the current policy; -1 (no row) while the stored
    // value names no period.
    int retentionIndex() const;
    // What the page says while the stored value names no period (nothing is
    // removed then); none otherwise.
    std::optional<QString> retentionProblem() const;
    // Stores the policy of picker row `index`; the next retention run applies it.
    void chooseRetention(int index);

    // The formatted size, or none while it is being measured.
    const std::optional<QString>& storeSize() const { return storeSize_; }
    QString storeSizeText() const { return storeSize_.value_or(calculating); }
    void refreshStoreSize();
    // The size as the page shows it ("1.2 MB").
    static QString formatSize(qint64 bytes);

    // Asks, then deletes the clippings outside clip groups; a failure is shown.
    void confirmClearHistory();
    // Clears the stored backfill flag first, so the rebuild always runs.
    void rebuildPreviews();
    // Backup and restore are offered only while neither runs.
    bool archiveActionsEnabled() const;
    void backUpHistory();
    void restoreHistory();

public slots:
    // The application's archive work started or ended.
    void archiveRunningChanged();

signals:
    void changed();

private:
    Environment environment_;
    RetentionPolicy retention_ = RetentionPolicy::month;
    // The stored value, as the settings file writes it, while it names no period.
    std::optional<QString> unreadableRetention_;
    std::optional<QString> storeSize_;
    // Counts the measurements asked for; only the latest one may set the size.
    quint64 measurement_ = 0;
};

} // namespace brovik
