#include "app/shell/ArchiveProgress.h"

#include "app/shell/ShellClock.h"

namespace brovik {

ArchiveProgress::ArchiveProgress(ShellClock& clock, QObject* parent)
    : QObject(parent)
    , clock_(clock) {}

void ArchiveProgress::begin(Operation operation) {
    running_ = true;
    shown_ = false;
    operation_ = operation;
    totals_ = {};
    const quint64 generation = ++generation_;
    clock_.singleShot(showAfter, this, [this, generation] {
        if (generation != generation_ || !running_)
            return;
        shown_ = true;
        emit changed();
    });
    emit changed();
}

void ArchiveProgress::update(const HistoryArchive::RunningTotals& totals) {
    if (!running_)
        return;
    totals_ = totals;
    emit changed();
}

void ArchiveProgress::finish() {
    if (!running_)
        return;
    running_ = false;
    shown_ = false;
    ++generation_;
    emit changed();
}

QString ArchiveProgress::title() const {
    return operation_ == Operation::backup ? tr("Backing Up History") : tr("Restoring History");
}

QString ArchiveProgress::detail() const {
    QString text = tr("%1 clippings and %2 clip groups so far.").arg(totals_.created).arg(totals_.boards);
    if (operation_ == Operation::restore && totals_.skipped > 0)
        text += QLatin1Char(' ') + tr("%1 were already present.").arg(totals_.skipped);
    return text;
}

} // namespace brovik
