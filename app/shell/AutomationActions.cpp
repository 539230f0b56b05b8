/*
 * Carries out automation requests against the running controller and answers through callbacks.
 * Requests pass through run, which asks the session lock first, then polls until a controller
 * exists, and then calls the action. An action reports success by calling done and may report
 * failure by throwing, which run turns into an error for the same callback. The two copy requests
 * share copyClippingForAutomation, and the group requests share clipGroupsOf.
 */
#include "app/shell/AutomationActions.h"

#include "app/capture/flow/CaptureAutomationFailure.h"
#include "app/shell/AppController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BrovikAutomationError.h"
#include "app/shell/SessionLock.h"
#include "app/windowing/ShellClock.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"

#include <QLocale>

namespace brovik {

namespace {

// A thrown Error keeps its domain and code; any other exception is wrapped in a general error that
// carries its what() text.
Error asError(const std::exception& thrown) {
    if (const auto* error = dynamic_cast<const Error*>(&thrown))
        return *error;
    return Error(CocoaError::domain, CocoaError::coreData, QString::fromLocal8Bit(thrown.what()));
}

} // namespace

AutomationActions::AutomationActions(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , clock_(environment_.clock ? *environment_.clock : ShellClock::system()) {}

// Null means that no controller is running yet, and poll goes on waiting.
AppController* AutomationActions::currentController() const {
    return environment_.controller ? environment_.controller() : AppDelegate::currentController().data();
}

void AutomationActions::waitForController(std::function<void(const Result<AppController*>&)> done) {
    // The deadline is fixed once as a point in time, so repeated polls do not extend the wait.
    poll(clock_.now().addMSecs(std::chrono::milliseconds(controllerWait).count()), std::move(done));
}

// The first look happens at once, so done may be called before this returns. The controller is
// looked for before the deadline is tested, so one that appears just in time is still used. A
// failure message ends the wait immediately, even though the delegate may try again later.
void AutomationActions::poll(const QDateTime& deadline,
                             std::function<void(const Result<AppController*>&)> done) {
    if (AppController* controller = currentController()) {
        done(controller);
        return;
    }
    const std::optional<QString> failure = environment_.startupFailureMessage
                                               ? environment_.startupFailureMessage()
                                               : AppDelegate::startupFailureMessage();
    if (failure) {
        done(BrovikAutomationErrorCase::make(BrovikAutomationError::unavailable, *failure));
        return;
    }
    if (clock_.now() < deadline) {
        // mutable lets the lambda move done on to the next round; otherwise the captured callback
        // would be const and would be copied.
        clock_.singleShot(controllerPoll, this, [this, deadline, done = std::move(done)]() mutable {
            poll(deadline, std::move(done));
        });
        return;
    }
    done(BrovikAutomationErrorCase::make(BrovikAutomationError::unavailable));
}

void AutomationActions::run(std::function<void(const Error&)> fail,
                            std::function<void(AppController&)> action) {
    // Takes fail and action by value, because the lock's answer and the controller may come after
    // run has returned.
    auto proceed = [this, fail, action](bool locked) {
        if (locked) {
            fail(BrovikAutomationErrorCase::make(BrovikAutomationError::sessionLocked));
            return;
        }
        waitForController([fail, action](const Result<AppController*>& controller) {
            if (const auto* error = std::get_if<Error>(&controller)) {
                fail(*error);
                return;
            }
            // Covers only what is thrown while the action itself runs. An action must throw before
            // it calls done, or the caller would be answered twice.
            try {
                action(*std::get<AppController*>(controller));
            } catch (const std::exception& thrown) {
                fail(asError(thrown));
            }
        });
    };
    // With no session lock configured, the request goes ahead as if the session were unlocked.
    if (environment_.sessionLock)
        environment_.sessionLock->query(this, std::move(proceed));
    else
        proceed(false);
}

void AutomationActions::captureArea(std::function<void(const Result<QByteArray>&)> done) {
    run([done](const Error& error) { done(error); },
        [this, done](AppController& controller) {
            // A second capture is refused while a pick is under way; it is not queued.
            if (environment_.isPicking && environment_.isPicking(controller)) {
                done(CaptureAutomationFailureError::make(CaptureAutomationFailure::busy));
                return;
            }
            if (!environment_.captureArea) {
                done(BrovikAutomationErrorCase::make(BrovikAutomationError::unavailable,
                                                     QStringLiteral("Screen capture is not available yet.")));
                return;
            }
            environment_.captureArea(controller, done);
        });
}

// Returns null for an empty list, and the first of several equal dates. With the dates none, 10:00
// and 10:00, the first clipping is taken to begin with, the second replaces it because it has a
// date, and the third is not newer, so the second is returned.
Clipping* AutomationActions::latestClipping(const QList<Clipping*>& clippings) {
    Clipping* latest = nullptr;
    std::optional<QDateTime> latestDate;
    for (Clipping* clipping : clippings) {
        const std::optional<QDateTime> date = clipping->createdAt();
        // Strictly newer only; a missing date is the distant past.
        if (!latest || (date && (!latestDate || *date > *latestDate))) {
            latest = clipping;
            latestDate = date;
        }
    }
    return latest;
}

void AutomationActions::copyClippingForAutomation(Clipping* clipping, AppController& controller,
                                                  PasteboardWriting& pasteboard) {
    if (!clipping || clipping->isDeleted())
        throw BrovikAutomationErrorCase::make(BrovikAutomationError::emptyHistory);
    // Content is checked before the store is touched, so a clipping without content throws and
    // leaves history and pasteboard as they were.
    const std::optional<ClipContent> content = clipping->content();
    if (!content)
        throw BrovikAutomationErrorCase::make(BrovikAutomationError::emptyHistory);
    const std::optional<QByteArray> rtfData =
        clipping->clipType() == ClipType::text ? clipping->binaryContent() : std::nullopt;
    controller.store().touchSeparately(clipping, clock_.now(), false);
    controller.pasteService().writeToPasteboard(*content, rtfData, pasteboard);
    // Only a write to the general pasteboard is followed by a poll of the watcher; another
    // pasteboard passed by the caller leaves it alone.
    if (&pasteboard == controller.generalPasteboard())
        controller.watcher().poll();
    emit controller.historyReloadRequested();
}

void AutomationActions::copyLatestClipping(Done done) {
    run([done](const Error& error) { done(error); },
        [this, done](AppController& controller) {
            // Tested first, because the pointer is dereferenced for the copy below.
            if (!controller.generalPasteboard())
                throw BrovikAutomationErrorCase::make(BrovikAutomationError::unavailable,
                                                      QStringLiteral("The clipboard is not available."));
            Clipping* latest = latestClipping(controller.store().history());
            if (!latest)
                throw BrovikAutomationErrorCase::make(BrovikAutomationError::emptyHistory);
            copyClippingForAutomation(latest, controller, *controller.generalPasteboard());
            done(std::nullopt);
        });
}

void AutomationActions::copyClippingFromGroup(const QUuid& group, qint64 position, Done done) {
    run([done](const Error& error) { done(error); },
        [this, group, position, done](AppController& controller) {
            if (!controller.generalPasteboard())
                throw BrovikAutomationErrorCase::make(BrovikAutomationError::unavailable,
                                                      QStringLiteral("The clipboard is not available."));
            Pinboard* chosen = nullptr;
            for (Pinboard* pinboard : controller.store().pinboards()) {
                // A null group or a pinboard without an id matches nothing, so such a request ends
                // as missingGroup.
                if (!group.isNull() && pinboard->id() && *pinboard->id() == group) {
                    chosen = pinboard;
                    break;
                }
            }
            if (!chosen)
                throw BrovikAutomationErrorCase::make(BrovikAutomationError::missingGroup);
            const QList<Clipping*> members = controller.store().clippings(chosen);
            // Positions count from 1. In a group of three, position 3 reads index 2, while 0 and 4
            // end as missingItem.
            if (position < 1 || position - 1 >= members.size())
                throw BrovikAutomationErrorCase::make(BrovikAutomationError::missingItem);
            copyClippingForAutomation(members[qsizetype(position - 1)], controller,
                                      *controller.generalPasteboard());
            done(std::nullopt);
        });
}

QList<ClipGroupEntity> AutomationActions::clipGroupsOf(AppController& controller) {
    QList<ClipGroupEntity> groups;
    for (Pinboard* pinboard : controller.store().pinboards()) {
        // A group without an id could not be asked for later, so it is left out. "Untitled" stands
        // in only for a missing name.
        if (!pinboard->id())
            continue;
        const std::optional<QString> name = pinboard->name();
        groups.append({*pinboard->id(), name ? *name : QStringLiteral("Untitled")});
    }
    return groups;
}

void AutomationActions::suggestedClipGroups(std::function<void(const Result<QList<ClipGroupEntity>>&)> done) {
    run([done](const Error& error) { done(error); },
        [done](AppController& controller) { done(clipGroupsOf(controller)); });
}

void AutomationActions::clipGroupsForIdentifiers(
    const QList<QUuid>& identifiers, std::function<void(const Result<QList<ClipGroupEntity>>&)> done) {
    run([done](const Error& error) { done(error); },
        [identifiers, done](AppController& controller) {
            const QList<ClipGroupEntity> groups = clipGroupsOf(controller);
            QList<ClipGroupEntity> found;
            // The result follows the order of the identifiers. Unknown ones are skipped and
            // repeated ones appear again: asking for B, X, B when only B exists gives B twice.
            for (const QUuid& identifier : identifiers) {
                for (const ClipGroupEntity& group : groups) {
                    if (group.id == identifier) {
                        found.append(group);
                        break;
                    }
                }
            }
            done(found);
        });
}

void AutomationActions::clipGroupsMatching(const QString& text,
                                           std::function<void(const Result<QList<ClipGroupEntity>>&)> done) {
    run([done](const Error& error) { done(error); },
        [text, done](AppController& controller) {
            // Case folded with the user's locale.
            const QLocale locale;
            // Both sides are lowered, so "WOR" finds "Work" anywhere in the name. Empty text
            // matches every group, as each string contains the empty one.
            const QString needle = locale.toLower(text);
            QList<ClipGroupEntity> found;
            for (const ClipGroupEntity& group : clipGroupsOf(controller)) {
                if (locale.toLower(group.name).contains(needle))
                    found.append(group);
            }
            done(found);
        });
}

} // namespace brovik
