/*
 * Holds the state of one backup or restore at a time and decides when its window may appear. begin
 * clears the totals and starts a timer, update replaces the totals, and finish ends the run;
 * changed() tells the window to read the state again.
 */
#include "app/shell/ArchiveProgress.h"

#include "app/windowing/ShellClock.h"
#include "core/support/Plural.h"

namespace brovik {

ArchiveProgress::ArchiveProgress(ShellClock& clock, QObject* parent)
    : QObject(parent)
    , clock_(clock) {}

void ArchiveProgress::begin(Operation operation) {
    running_ = true;
    shown_ = false;
    operation_ = operation;
    totals_ = {};
    // A short first run gets 1 and finish makes it 2. If a second run then takes 3, the first
    // timer still holds 1 and cannot show the window early.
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
    QString text = countedNoun(totals_.created, QStringLiteral("clipping"), QStringLiteral("clippings")) +
                   QStringLiteral(" and ") +
                   countedNoun(totals_.boards, QStringLiteral("clip group"), QStringLiteral("clip groups")) +
                   QStringLiteral(" so far.");
    // Only a restore mentions skipped items, and only from one upwards: 3 gives "3 were already
    // present."
    if (operation_ == Operation::restore && totals_.skipped > 0)
        text += totals_.skipped == 1 ? QStringLiteral(" 1 was already present.")
                                     : QStringLiteral(" %1 were already present.").arg(totals_.skipped);
    return text;
}

} // namespace brovik
