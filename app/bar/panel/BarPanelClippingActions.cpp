// The bar's pinning, saving, renaming and clip-group actions.
#include "app/bar/panel/BarPanelController.h"

#include "app/bar/drag/DragPreviewPanel.h"
#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarPanel.h"
#include "app/bar/panel/BarView.h"
#include "app/bar/panel/LiveClipping.h"
#include "app/bar/preview/PreviewOverlayContent.h"
#include "app/cards/CardImageCache.h"
#include "app/cards/ClippingTextView.h"
#include "app/pinned/PinnedClippingState.h"
#include "app/windowing/DesktopDialogs.h"
#include "app/windowing/Dialogs.h"
#include "core/model/AppSettings.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace brovik {

// Looks a group up by id among the groups the store lists now, and gives nullptr when the id is
// not among them. The rename and delete actions call it twice, before and after their dialog,
// because a pointer found before the dialog may no longer be good once it closes.
Pinboard* BarPanelController::listedPinboard(const ObjectID& id) const {
    for (Pinboard* group : store_.pinboards()) {
        if (group->objectID() == id)
            return group;
    }
    return nullptr;
}

// Brings the bar to a clipping that has just been stored: the selection goes to index 0 and both
// tokens are bumped, so the view reloads as well as scrolls. The copy callbacks of a pinned window
// end here.
void BarPanelController::showCopiedInHistory(const ObjectID& clipping) {
    actions_->showCopiedInHistory(clipping);
    state_.setSelectedIndex(0);
    state_.bumpScrollToSelectionToken();
    state_.bumpReloadToken();
}

// Fills a setup for one pinned window and hands it to makePinnedClipping, whose result may be
// null; pinToScreen checks for that. The callbacks reach the bar only through the guard, testing
// it each time they run.
std::unique_ptr<PinnedClippingController> BarPanelController::makePinnedWindow(Clipping& clipping) {
    // The callbacks keep what they need of the clipping now: the window may
    // outlive both the clipping object and the bar.
    const QPointer<BarPanelController> guard(this);
    const ObjectID id = clipping.objectID();
    const std::optional<QString> appName = clipping.sourceAppName();
    const std::optional<QString> bundleID = clipping.sourceBundleID();
    // Only a text clipping hands its binary content on as rich text; for the other types this
    // stays empty, so their bytes are not taken for formatted text.
    const std::optional<QByteArray> richText =
        clipping.clipType() == ClipType::text ? clipping.binaryContent() : std::nullopt;
    // A copy asked for after the bar has gone throws this write error to the window, so that it
    // does not pass for a copy that was stored.
    const auto barGone = [] { return Error(CocoaError::domain, CocoaError::fileWriteUnknown); };

    PinnedClippingController::Setup setup;
    setup.clipping = &clipping;
    setup.pasteService = &pasteService_;
    setup.settings = &settings_;
    setup.textSize = settings_.cardTextSize();
    setup.pasteboard = pasteboard_;
    // The desktop's dialogs of a pinned window belong to it, not to the bar,
    // which may be hidden meanwhile.
    setup.dialogs = dialogs == desktopDialogs_.get() ? nullptr : dialogs;
    setup.requestRelaunch = requestRelaunch;
    setup.onCopyToHistory = [guard, id, appName, bundleID, richText, barGone](const ClipContent& content,
                                                                              bool hasEdits) {
        if (!guard)
            throw barGone();
        // With edits, a new clipping is captured from the content and the source app. Without
        // them, the original's id and rich text go along too, and the store makes the copy from
        // those.
        if (hasEdits) {
            // A marked-up picture is a clipping of its own: the original stays as it was.
            Clipping* saved = guard->store_.captureSavedSeparately({.content = content,
                                                                    .sourceAppName = appName,
                                                                    .sourceBundleID = bundleID,
                                                                    .date = guard->now()});
            // The capture may give nothing back. Control then falls out of this branch to the
            // refresh below, which reloads and selects index 0 without naming a clipping.
            if (saved) {
                guard->showCopiedInHistory(saved->objectID());
                return;
            }
        } else {
            guard->store_.copyToHistorySeparately(content, id, false, appName, bundleID, richText,
                                                  guard->now());
        }
        guard->state_.bumpReloadToken();
        guard->state_.setSelectedIndex(0);
        guard->state_.bumpScrollToSelectionToken();
    };
    // A marked-up picture is stored by the window's worker, in a background
    // context of the store (megabytes of PNG); the bar then shows it.
    setup.onCopyToHistoryInBackground = [guard, capture = store_.backgroundCapture(), clock = now, appName,
                                         bundleID](const ClipContent& content,
                                                   bool) -> std::function<void()> {
        // This part uses only what the callback holds by value, the capture function, the clock
        // and the source app, and never the bar, so it can run on the worker while the bar changes
        // or goes away.
        const ObjectID saved = capture(
            {.content = content, .sourceAppName = appName, .sourceBundleID = bundleID, .date = clock()});
        // The bar is touched only in this returned function, and only if it still exists when that
        // runs. The clipping is stored in either case.
        return [guard, saved] {
            if (guard)
                guard->showCopiedInHistory(saved);
        };
    };
    // An excerpt becomes a text clipping of its own with the original's source app but without its
    // rich text, which would describe the whole text and not the excerpt.
    setup.onCopyExcerptToHistory = [guard, appName, bundleID, barGone](const QString& text) {
        if (!guard)
            throw barGone();
        Clipping* saved = guard->store_.captureSavedSeparately({.content = ClipContent::text(text),
                                                                .sourceAppName = appName,
                                                                .sourceBundleID = bundleID,
                                                                .date = guard->now()});
        if (saved)
            guard->showCopiedInHistory(saved->objectID());
        else
            guard->state_.bumpReloadToken();
    };
    return makePinnedClipping(setup);
}

// Keeps at most one window for each clipping id: the first pin makes the window and stores it in
// pinnedClippings_, and a later one finds it there and only moves and raises it. An id whose
// clipping is gone does nothing.
void BarPanelController::pinToScreen(const ObjectID& clippingID, const std::optional<QPointF>& screenPoint) {
    Clipping* clipping = liveClipping(store_, clippingID);
    if (!clipping)
        return;
    state_.setPreviewedClipping(std::nullopt);
    auto found = pinnedClippings_.find(clippingID);
    if (found == pinnedClippings_.end()) {
        std::shared_ptr<PinnedClippingController> pinned = makePinnedWindow(*clipping);
        // When no window could be made, nothing is stored and the bar stays up, since it is hidden
        // only further down.
        if (!pinned)
            return;
        // The window's controller holds this callback itself, so the pointer in it has to be weak:
        // a shared one would make the controller own itself and it would never be freed.
        pinned->onDismiss = [guard = QPointer<BarPanelController>(this), clippingID,
                             window = std::weak_ptr<PinnedClippingController>(pinned)] {
            if (!guard)
                return;
            const auto entry = guard->pinnedClippings_.find(clippingID);
            // Acts only while the entry still holds this very window. If the clipping has been
            // pinned anew under the same id, the newer window keeps its entry.
            if (entry == guard->pinnedClippings_.end() || entry->second != window.lock())
                return;
            // The window is still inside its own close: it goes once that is over,
            // or with the bar if that goes first (never after the application).
            QTimer::singleShot(0, guard.data(), [closing = std::move(entry->second)] {});
            // The shared pointer has moved into the timer's function, so erasing the entry does
            // not destroy the window. With the entry gone, pinning the clipping again makes a new
            // window at once.
            guard->pinnedClippings_.erase(entry);
        };
        found = pinnedClippings_.emplace(clippingID, std::move(pinned)).first;
    }
    // This copy of the shared pointer keeps the window alive through the calls below, even if its
    // map entry is erased meanwhile.
    const std::shared_ptr<PinnedClippingController> pinned = found->second;
    hide(true);
    // Without a point the window is left where it is, which for one pinned before is its present
    // place.
    if (screenPoint)
        pinned->positionPanel(*screenPoint);
    if (QWidget* panel = pinned->panel()) {
        // Above the other windows, but the keyboard stays where it was until
        // the window is clicked.
        panel->show();
        panel->raise();
    }
}

// The pointer is borrowed: pinnedClippings_ owns the window, so do not keep it past a return to
// the event loop.
PinnedClippingController* BarPanelController::pinnedClipping(const ObjectID& clipping) const {
    const auto found = pinnedClippings_.find(clipping);
    return found == pinnedClippings_.end() ? nullptr : found->second.get();
}

void BarPanelController::saveClipping(const ObjectID& clippingID) {
    const Clipping* clipping = liveClipping(store_, clippingID);
    if (!clipping)
        return;
    // The state to save is made before the bar hides and any dialog runs. After this the clipping
    // object is not used again, so it does not matter if it goes meanwhile.
    const std::unique_ptr<PinnedClippingState> saving = PinnedClippingState::of(*clipping);
    state_.setPreviewedClipping(std::nullopt);
    hide(true);
    if (const std::optional<Error> error =
            PinnedClippingController::saveToFile(*saving, &settings_, *dialogs).error) {
        dialogs->runAlert({.message = QStringLiteral("Could not save the clipping"),
                           .informativeText = error->localizedDescription(),
                           .style = Dialogs::Style::warning});
    }
}

// An empty optional makes the callers stop, while an empty string is an answer: renameClipping
// takes it as removing the title, renamePinboard ignores it.
std::optional<QString> BarPanelController::promptForText(const QString& message, const QString& initial) {
    return dialogs->promptForText({.message = message, .initialText = initial});
}

void BarPanelController::renameClipping(const ObjectID& clippingID) {
    const Clipping* asked = liveClipping(store_, clippingID);
    if (!asked)
        return;
    const std::optional<QString> typed =
        promptForText(QStringLiteral("Rename Clipping"), asked->title().value_or(QString()));
    if (!typed)
        return;
    // The prompt ran the event loop: the clipping may have gone meanwhile.
    Clipping* clipping = liveClipping(store_, clippingID);
    if (!clipping)
        return;
    // Spaces around the title are dropped: “ Notes ” is stored as “Notes”, and “   ” becomes
    // empty, which clears the title instead of storing blanks.
    const QString title = typed->trimmed();
    try {
        store_.renameSeparately(clipping, title.isEmpty() ? std::nullopt : std::optional<QString>(title));
    } catch (const Error& error) {
        // After a failed save the reload token stays as it was, since there is no new title to
        // show.
        state_.presentSaveFailure(error);
        return;
    }
    state_.bumpReloadToken();
}

void BarPanelController::renamePinboard(const ObjectID& groupID) {
    const Pinboard* listed = listedPinboard(groupID);
    if (!listed)
        return;
    const std::optional<QString> typed =
        promptForText(QStringLiteral("Rename Clip Group"), listed->name().value_or(QString()));
    if (!typed)
        return;
    const QString name = typed->trimmed();
    // Looked up again, as the group may have been deleted while the prompt was open. Unlike a
    // clipping's title, a group's name cannot be cleared: an empty one leaves the group alone.
    Pinboard* group = listedPinboard(groupID);
    if (name.isEmpty() || !group)
        return;
    try {
        store_.updatePinboardSeparately(group, name, std::nullopt);
    } catch (const Error& error) {
        state_.presentSaveFailure(error);
        return;
    }
    state_.bumpReloadToken();
}

void BarPanelController::deletePinboard(const ObjectID& groupID) {
    const Pinboard* listed = listedPinboard(groupID);
    if (!listed)
        return;
    const std::optional<QString> name = listed->name();
    // “Untitled” stands in for a missing or empty name in the question only; the stored name is
    // not touched.
    const QString shown = name && !name->isEmpty() ? *name : QStringLiteral("Untitled");
    const int answer = dialogs->runAlert(
        {.message = QStringLiteral("Delete “%1”?").arg(shown),
         .informativeText = QStringLiteral("Clippings in this clip group return to Clipboard History."),
         .style = Dialogs::Style::warning,
         .buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")},
         .destructiveButton = 0,
         .cancelButton = 1});
    // 0 is the place of “Delete” in the button list above, so reordering the buttons means
    // changing this test and the two button indices with it.
    if (answer != 0)
        return;
    Pinboard* group = listedPinboard(groupID);
    if (!group)
        return;
    try {
        store_.deletePinboardSeparately(group);
    } catch (const Error& error) {
        state_.presentSaveFailure(error);
        return;
    }
    // Compares by id, because the group object must not be used after the delete. If the deleted
    // group's tab was selected, the bar returns to the history and its first card; otherwise the
    // tab and the selection stay.
    if (state_.selectedTab() == Tab::pinboard(groupID)) {
        state_.setSelectedTab(Tab::history());
        state_.setSelectedIndex(0);
    }
    state_.setPreviewedClipping(std::nullopt);
    state_.bumpReloadToken();
}

} // namespace brovik
