// Backup and restore of the whole history by the application controller.
#include "app/shell/AppController.h"
#include "app/shell/ArchiveProgress.h"
#include "app/windowing/Dialogs.h"
#include "core/model/HistoryArchive.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/Logging.h"
#include "core/support/Plural.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <variant>

namespace brovik {

namespace {

using Outcome = std::variant<HistoryArchive::Tally, Error>;

// Runs one copy on its context's queue; the outcome and the running totals reach
// the controller on the main thread.
template <typename Copy>
void runArchiveCopy(const std::shared_ptr<ManagedObjectContext>& context, Copy copy,
                    QPointer<AppController> guard,
                    std::function<void(AppController&, const Outcome&)> finished, std::function<void()> end) {
    // The task holds its own reference to the context, which therefore lives until the copy is
    // over even though the caller's pointer goes out of scope at once.
    context->perform([context, copy = std::move(copy), guard, finished = std::move(finished),
                      end = std::move(end)] {
        // Called by the copy while it works. The totals are captured by value because the queued
        // call runs later on the controller's thread, when the copy has already moved on.
        const HistoryArchive::Progress progress = [guard](const HistoryArchive::RunningTotals& totals) {
            if (guard)
                QMetaObject::invokeMethod(
                    guard.data(),
                    [guard, totals] {
                        if (guard)
                            guard->archiveProgress().update(totals);
                    },
                    Qt::QueuedConnection);
        };
        // Starts as a failure, so a success is reported only when the copy returned a tally.
        Outcome outcome = Error(CocoaError::domain, CocoaError::coreData);
        try {
            outcome = copy(*context, progress);
        } catch (const Error& error) {
            // Both handlers turn an exception into an outcome. One that escaped would skip the
            // report and `end()`, leaving the archive marked as running and the controller's
            // destructor waiting for work that never finishes.
            outcome = error;
        } catch (const std::exception& error) {
            outcome = Error(CocoaError::domain, CocoaError::coreData, QString::fromLocal8Bit(error.what()));
        }
        // Queued to the same receiver as the progress calls, so totals posted earlier from this
        // thread are delivered first and none of them updates the progress after it was finished.
        if (guard)
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, outcome, finished] {
                    if (guard)
                        finished(*guard, outcome);
                },
                Qt::QueuedConnection);
        // Comes last, once the copy has stopped using the store: it lowers the count the
        // destructor waits on.
        end();
    });
}

QString clippingsText(qint64 count) {
    return countedNoun(count, QStringLiteral("clipping"), QStringLiteral("clippings"));
}

// The wording shown to the user for what the tally counts as `pinboards`.
QString groupsText(qint64 count) {
    return countedNoun(count, QStringLiteral("clip group"), QStringLiteral("clip groups"));
}

// Cleaning the path first drops a trailing slash, which would otherwise give an empty name:
// "/data/Backups/" yields "Backups". The root folder still yields an empty string.
QString folderName(const QString& folder) {
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

} // namespace

// Returns the index of the chosen button in `buttons`, so callers compare it with the position
// they listed the button at.
int AppController::runAlert(const QString& message, const QString& informative, bool warning,
                            const QStringList& buttons, std::optional<int> destructiveButton) {
    if (!environment_.dialogs)
        return 0;
    Dialogs::Alert alert;
    alert.message = message;
    alert.informativeText = informative;
    alert.style = warning ? Dialogs::Style::warning : Dialogs::Style::informational;
    alert.buttons = buttons;
    alert.destructiveButton = destructiveButton;
    // An alert that destroys something is cancelled by Escape and by closing it.
    if (destructiveButton && buttons.contains(QStringLiteral("Cancel")))
        alert.cancelButton = int(buttons.indexOf(QStringLiteral("Cancel")));
    return environment_.dialogs->runAlert(alert);
}

void AppController::setArchiveRunning(bool running) {
    // A repeated call with the same value neither finishes the progress again nor emits the
    // signal.
    if (archiveRunning_ == running)
        return;
    archiveRunning_ = running;
    // The progress is finished before the signal, so a listener told that the run ended finds it
    // already closed.
    if (!running)
        archiveProgress_->finish();
    emit archiveRunningChanged(running);
}

void AppController::backUpHistory() {
    if (archiveRunning_ || !environment_.dialogs)
        return;
    const std::optional<QString> folder = environment_.dialogs->chooseFolder({
        .prompt = QStringLiteral("Back Up"),
        .message = QStringLiteral(
            "Choose a folder to save Pandelworth's history to. An archive already there is replaced."),
        .canCreateFolders = true,
    });
    if (!folder || folder->isEmpty())
        return;
    // The archive's store file alone marks a folder as holding a backup; other files in it raise
    // no question.
    if (QFileInfo::exists(QDir(*folder).filePath(HistoryArchive::storeName))) {
        // Cancel is button 0 and Replace button 1, which is also the destructive one. Any answer
        // but 1 leaves the folder untouched, and no running state has been set yet.
        const int chosen = runAlert(
            QStringLiteral("Replace the archive in %1?").arg(folderName(*folder)),
            QStringLiteral("This folder already contains a backup. Replace it with your current history? To "
                           "keep both, choose another folder."),
            true, {QStringLiteral("Cancel"), QStringLiteral("Replace")}, 1);
        if (chosen != 1)
            return;
    }

    // Set only after the last question, so a cancelled dialog needs no cleanup, and before the
    // work is queued, so a second request is turned away.
    setArchiveRunning(true);
    archiveProgress_->begin(ArchiveProgress::Operation::backup);
    auto context = persistence_->container().newBackgroundContext();
    context->setTransactionAuthor(PersistenceController::localTransactionAuthor);
    // Counted before the task is queued; counting inside it would let the destructor see no work
    // while the copy was still waiting to start. Each `begin()` is paired with the `end()` passed
    // below, which holds the shared counter itself and not the controller.
    background_->begin();
    runArchiveCopy(
        context,
        [folder = *folder](ManagedObjectContext& source, const HistoryArchive::Progress& progress) {
            return HistoryArchive::export_(source, folder, archiveBatchSize,
                                           HistoryArchive::defaultFileOperations(), progress);
        },
        this,
        [folder = *folder](AppController& controller, const Outcome& outcome) {
            // Cleared before the alert, so the progress is already over while the message is on
            // screen.
            controller.setArchiveRunning(false);
            // The variant holds either a tally or an error, so a null result here means the error
            // can be fetched. The three-argument `arg` fills all markers in one pass, leaving a
            // folder name that contains "%1" as it is.
            if (const auto* tally = std::get_if<HistoryArchive::Tally>(&outcome))
                controller.runAlert(QStringLiteral("Backup complete"),
                                    QStringLiteral("Saved %1 and %2 to %3.")
                                        .arg(clippingsText(tally->clippings), groupsText(tally->pinboards),
                                             QDir::toNativeSeparators(folder)),
                                    false);
            else
                controller.presentArchiveFailure(std::get<Error>(outcome), QStringLiteral("Backup failed"));
        },
        [background = background_] { background->end(); });
}

void AppController::restoreHistory() {
    if (archiveRunning_ || !environment_.dialogs)
        return;
    const std::optional<QString> folder = environment_.dialogs->chooseFolder({
        .prompt = QStringLiteral("Restore"),
        .message = QStringLiteral("Choose the folder you backed up Pandelworth's history to."),
        .canCreateFolders = false,
    });
    if (!folder || folder->isEmpty())
        return;

    // No confirmation: a restore only adds.
    setArchiveRunning(true);
    archiveProgress_->begin(ArchiveProgress::Operation::restore);
    auto context = persistence_->container().newBackgroundContext();
    context->setTransactionAuthor(PersistenceController::localTransactionAuthor);
    // When a save conflicts with changes stored meanwhile by another context, the properties this
    // import changed win and the others keep their stored values.
    context->setMergePolicy(ManagedObjectContext::MergePolicy::mergeByPropertyObjectTrump);
    background_->begin();
    runArchiveCopy(
        context,
        [folder = *folder](ManagedObjectContext& destination, const HistoryArchive::Progress& progress) {
            return HistoryArchive::import(folder, destination, archiveBatchSize, progress);
        },
        this,
        [](AppController& controller, const Outcome& outcome) {
            controller.setArchiveRunning(false);
            // With 3 clippings, 1 group and 1 skipped entry the text ends in "1 was already
            // present and was skipped."; any other count, 0 included, takes the plural sentence.
            if (const auto* tally = std::get_if<HistoryArchive::Tally>(&outcome))
                controller.runAlert(QStringLiteral("Restore complete"),
                                    QStringLiteral("Added %1 and %2. %3")
                                        .arg(clippingsText(tally->clippings), groupsText(tally->pinboards),
                                             tally->skipped == 1
                                                 ? QStringLiteral("1 was already present and was skipped.")
                                                 : QStringLiteral("%1 were already present and were skipped.")
                                                       .arg(tally->skipped)),
                                    false);
            else
                controller.presentArchiveFailure(std::get<Error>(outcome), QStringLiteral("Restore failed"));
        },
        [background = background_] { background->end(); });
}

void AppController::presentArchiveFailure(const Error& error, const QString& title) {
    // The log gets the title, domain and code; the localized description, which may hold an
    // exception's text, goes only to the alert.
    qCWarning(lcBrovik, "Brovik: %s (%s, %lld)", qUtf8Printable(title), qUtf8Printable(error.domain),
              static_cast<long long>(error.code));
    runAlert(title, error.localizedDescription(), true);
}

} // namespace brovik
