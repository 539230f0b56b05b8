#pragma once

#include "core/model/HistoryArchive.h"

#include <QObject>
#include <QString>

#include <chrono>

namespace brovik {

class ShellClock;

// What the progress window of a backup or restore shows: the running totals of
// the copy. A run that ends within a second shows no window; a longer one shows
// it until it ends. Main thread only.
class ArchiveProgress : public QObject {
    Q_OBJECT
public:
    enum class Operation { backup, restore };

    static constexpr std::chrono::seconds showAfter{1};

    explicit ArchiveProgress(ShellClock& clock, QObject* parent = nullptr);

    void begin(Operation operation);
    void update(const HistoryArchive::RunningTotals& totals);
    void finish();

    bool isRunning() const { return running_; }
    // Whether the window is up.
    bool isShown() const { return shown_; }
    Operation operation() const { return operation_; }
    const HistoryArchive::RunningTotals& totals() const { return totals_; }

    // "Backing Up History" or "Restoring History".
    QString title() const;
    // The totals so far, in words.
    QString detail() const;

signals:
    void changed();

private:
    ShellClock& clock_;
    bool running_ = false;
    bool shown_ = false;
    Operation operation_ = Operation::backup;
    HistoryArchive::RunningTotals totals_;
    // A pending show is dropped when its run has ended.
    quint64 generation_ = 0;
};

} // namespace brovik
