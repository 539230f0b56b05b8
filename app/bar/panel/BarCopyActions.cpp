/*
 * Puts clippings back on the clipboard for the bar, then updates the bar's state. The actions read
 * the clipping by ID, touch or save in the store, and only then write to the pasteboard, so a
 * store error leaves the clipboard as it was. Successful copies end in didCopy, directly or
 * through showCopiedInHistory when a new clipping was made. Copying an image's text is
 * asynchronous: copyImageText starts it, imageTextArrived takes the result and finishImageText
 * ends it, with a generation ID deciding which request owns the shared task and the recognizing
 * mark.
 */
#include "app/bar/panel/BarCopyActions.h"

#include "app/textrecognition/TextRecognitionError.h"
#include "app/windowing/Dialogs.h"
#include "core/model/ClipType.h"
#include "core/model/ImageTextIndex.h"
#include "core/support/Text.h"

#include <QPointer>
#include <QTimer>

namespace brovik {

namespace {

bool isTextOrLink(qint16 typeRaw) {
    return typeRaw == qint16(ClipType::text) || typeRaw == qint16(ClipType::link);
}

PasteService::ClippingFields fieldsOf(const CopiedClipping& clipping) {
    return {clipping.content, clipping.typeRaw, clipping.binaryContent};
}

} // namespace

BarCopyActions::BarCopyActions(BarState& state, Environment environment, QObject* parent)
    : QObject(parent)
    , state_(state)
    , environment_(std::move(environment)) {
    // Fills in the hooks that are later called without a check. The store and the paste service
    // are used unchecked too but have no default, so the caller must supply both; the other hooks
    // and pointers are tested before use and may stay empty.
    if (!environment_.now)
        environment_.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!environment_.schedule) {
        environment_.schedule = [](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, std::move(action));
        };
    }
    if (!environment_.changeCount)
        environment_.changeCount = [] { return qint64(0); };
}

BarCopyActions::~BarCopyActions() {
    // Pending callbacks hold a QPointer to this object, so after destruction they find it null and
    // report false instead of touching the state.
    if (imageTextCopyTask_)
        imageTextCopyTask_->cancel();
}

void BarCopyActions::alert(const QString& message, const QString& informativeText) {
    if (!environment_.dialogs)
        return;
    Dialogs::Alert alert;
    alert.message = message;
    alert.informativeText = informativeText;
    environment_.dialogs->runAlert(alert);
}

void BarCopyActions::presentSaveFailure(const Error& error) {
    const BarState::Alert texts = BarState::saveFailureAlert(error);
    alert(texts.message, texts.informativeText);
}

// The bar hides before the touch and the paste, because the paste is meant for the window that
// gets the keyboard back. If the touch then fails, the alert appears with the bar already hidden
// and nothing is pasted.
void BarCopyActions::paste(const ObjectID& id) {
    const auto clipping = environment_.store->clipping(id);
    if (!clipping)
        return;
    if (environment_.hideBar)
        environment_.hideBar();
    try {
        environment_.store->touchSeparately(id, environment_.now(), false);
    } catch (const Error& error) {
        presentSaveFailure(error);
        return;
    }
    if (!environment_.pasteboard)
        return;
    // The content as it was read before the touch: the touch re-dates, it does
    // not change what is pasted.
    const PasteService::PasteResult result =
        environment_.pasteService->paste(fieldsOf(*clipping), *environment_.pasteboard);
    if (result == PasteService::PasteResult::accessibilityRequired)
        presentAccessibilityAlert();
}

// Takes one of two routes. An excerpt is saved as a new clipping and written as plain text, and
// singleLine plays no part. Otherwise the existing clipping is touched, with promoteWithinGroup
// set as paste does not, and written whole or without line breaks.
void BarCopyActions::copy(const ObjectID& id, const std::optional<QString>& excerpt, bool singleLine,
                          PasteboardWriting& pasteboard) {
    const auto clipping = environment_.store->clipping(id);
    if (!clipping || !clipping->content)
        return;
    const std::optional<QString> plainText = clipping->content->plainText();
    // An excerpt equal to the whole text does not count: for the text "alpha beta", the excerpt
    // "beta" makes a new clipping, while "alpha beta" falls through and moves the existing one.
    if (excerpt && !excerpt->isEmpty() && isTextOrLink(clipping->typeRaw) && plainText != *excerpt) {
        std::optional<ObjectID> saved;
        try {
            saved = environment_.store->saveTextSeparately(*excerpt, clipping->sourceAppName,
                                                           clipping->sourceBundleID, environment_.now());
        } catch (const Error& error) {
            presentSaveFailure(error);
            return;
        }
        // The text is written even when saved is empty, since the save did not fail; only the jump
        // to the new card needs an ID.
        environment_.pasteService->writeToPasteboard(ClipContent::text(*excerpt), std::nullopt, pasteboard);
        if (saved)
            showCopiedInHistory(*saved);
        return;
    }
    try {
        environment_.store->touchSeparately(id, environment_.now(), true);
    } catch (const Error& error) {
        presentSaveFailure(error);
        return;
    }
    if (singleLine) {
        environment_.pasteService->copyWithoutLineBreaks(fieldsOf(*clipping), pasteboard);
    } else {
        // Only texts take their binary data along; for other types the content alone is written.
        const bool text = clipping->typeRaw == qint16(ClipType::text);
        environment_.pasteService->writeToPasteboard(
            *clipping->content, text ? clipping->binaryContent : std::nullopt, pasteboard);
    }
    didCopy(id);
}

// The type is checked here because copy does not check it when singleLine is set.
void BarCopyActions::copyWithoutLineBreaks(const ObjectID& id, PasteboardWriting& pasteboard) {
    const auto clipping = environment_.store->clipping(id);
    if (!clipping || !isTextOrLink(clipping->typeRaw))
        return;
    copy(id, std::nullopt, true, pasteboard);
}

void BarCopyActions::copyImageAtSize(const ObjectID& id, const ImageResize& resize,
                                     PasteboardWriting& pasteboard) {
    const auto clipping = environment_.store->clipping(id);
    if (!clipping || !clipping->content || clipping->content->type() != ClipType::image)
        return;
    QByteArray resized;
    try {
        // Re-encoding comes before the touch, so an image that cannot be resized leaves both the
        // history order and the clipboard alone. Without a resize function the stored data is
        // copied as it is.
        resized = resize ? resize(clipping->content->imageData()) : clipping->content->imageData();
    } catch (const Error& error) {
        alert(QStringLiteral("Could not copy the image"), error.localizedDescription());
        return;
    }
    try {
        environment_.store->touchSeparately(id, environment_.now(), true);
    } catch (const Error& error) {
        // A refused save leaves the clipboard as it was.
        alert(QStringLiteral("Could not copy the image"), error.localizedDescription());
        return;
    }
    environment_.pasteService->writeToPasteboard(ClipContent::image(resized), std::nullopt, pasteboard);
    didCopy(id);
}

// Needs the checksum as well as the data, because it is the key into the index and later shows
// whether the image is still the same. An accepted request cancels the running one, takes a new
// generation and leaves the lookup and recognition to a scheduled step.
void BarCopyActions::copyImageText(const ObjectID& id, PasteboardWriting& pasteboard,
                                   std::function<void(bool)> completion) {
    const auto clipping = environment_.store->clipping(id);
    if (!clipping || clipping->typeRaw != qint16(ClipType::image) || !clipping->checksum ||
        !clipping->binaryContent) {
        if (completion)
            completion(false);
        return;
    }
    if (imageTextCopyTask_)
        imageTextCopyTask_->cancel();
    const QUuid generation = QUuid::createUuid();
    // From here on, a result with an older generation fails the comparison in imageTextArrived,
    // and its finishImageText call leaves the new request's task and mark in place.
    imageTextCopyGeneration_ = generation;
    state_.setRecognizingClippingID(id);
    // Taken before the wait, so that something copied during recognition shows up as a different
    // count and the late result does not overwrite it.
    const qint64 changeCount = environment_.changeCount();
    auto task = TaskCancellation::make();
    imageTextCopyTask_ = task;

    QPointer<BarCopyActions> self(this);
    // Kept as a bare pointer through the wait, so the pasteboard has to outlive the request.
    PasteboardWriting* target = &pasteboard;
    environment_.schedule(std::chrono::milliseconds(0), [self, task, generation, clipping = *clipping,
                                                         changeCount, target,
                                                         completion = std::move(completion)] {
        if (!self) {
            if (completion)
                completion(false);
            return;
        }
        // Known text, recognised text and errors all go through this callback, so the race checks
        // and the cleanup apply to each. It tests self again because the object can be destroyed
        // while recognition runs.
        const auto arrived = [self, generation, clipping, changeCount, target,
                              completion](TextRecognitionGate::Outcome outcome) {
            if (!self) {
                if (completion)
                    completion(false);
                return;
            }
            self->imageTextArrived(generation, clipping, changeCount, target, completion, std::move(outcome));
        };
        // A newer request made before this step ran has already cancelled the task, so the lookup
        // and the recognition are skipped.
        if (task->isCancelled()) {
            arrived(CancellationError::make());
            return;
        }
        const std::shared_ptr<ImageTextIndex> index = self->environment_.store->imageTextIndex();
        if (index) {
            if (std::optional<QString> known = index->text(*clipping.checksum)) {
                arrived(*known);
                return;
            }
        }
        if (!self->environment_.recognize) {
            arrived(TextRecognitionError::make(TextRecognitionError::timedOut));
            return;
        }
        self->environment_.recognize(*clipping.binaryContent, task, arrived);
    });
}

void BarCopyActions::imageTextArrived(const QUuid& generation, const CopiedClipping& clipping,
                                      qint64 changeCount, PasteboardWriting* pasteboard,
                                      const std::function<void(bool)>& completion,
                                      TextRecognitionGate::Outcome outcome) {
    // A newer copy cancelled this one: it ends here, silently.
    const bool cancelled =
        generation != imageTextCopyGeneration_ || (imageTextCopyTask_ && imageTextCopyTask_->isCancelled());
    if (cancelled) {
        finishImageText(generation, completion, false);
        return;
    }
    if (const Error* error = std::get_if<Error>(&outcome)) {
        if (CancellationError::matches(*error)) {
            // nothing to say
        } else if (TextRecognitionError::matches(*error, TextRecognitionError::timedOut)) {
            presentRecognitionTimeoutAlert();
        } else {
            alert(QStringLiteral("Could not copy image text"), error->localizedDescription());
        }
        finishImageText(generation, completion, false);
        return;
    }
    const QString text = std::get<QString>(std::move(outcome));
    // The race checks: the clipping is still there with the same image, and
    // nothing else was copied meanwhile.
    const auto now = environment_.store->clipping(clipping.id);
    if (!now || now->checksum != clipping.checksum || environment_.changeCount() != changeCount) {
        finishImageText(generation, completion, false);
        return;
    }
    // Recorded before the empty check, so the result is kept for images without text too. The
    // checksum can be dereferenced because copyImageText refuses clippings without one.
    if (const std::shared_ptr<ImageTextIndex> index = environment_.store->imageTextIndex()) {
        try {
            index->record(text, *clipping.checksum);
        } catch (const Error&) {
            // The text stays in memory; the next write of the index stores it.
        }
    }
    if (text::trimmed(text).isEmpty()) {
        alert(QStringLiteral("No text found"), QStringLiteral("Try an image with larger, clearer text."));
        finishImageText(generation, completion, false);
        return;
    }
    std::optional<ObjectID> saved;
    try {
        saved = environment_.store->saveTextSeparately(text, clipping.sourceAppName, clipping.sourceBundleID,
                                                       environment_.now());
    } catch (const Error& error) {
        alert(QStringLiteral("Could not copy image text"), error.localizedDescription());
        finishImageText(generation, completion, false);
        return;
    }
    // Through the paste service, so the clipboard watcher does not take the
    // application's own write for a new copy.
    environment_.pasteService->writeToPasteboard(ClipContent::text(text), std::nullopt, *pasteboard);
    if (saved)
        showCopiedInHistory(*saved);
    finishImageText(generation, completion, true);
}

// The completion runs first and may delete this object or start another image copy, hence the
// QPointer and the generation test before the shared state is cleared. When request B has replaced
// A, A's finish still calls A's completion but leaves the mark and the task for B to clear.
void BarCopyActions::finishImageText(const QUuid& generation, const std::function<void(bool)>& completion,
                                     bool success) {
    QPointer<BarCopyActions> self(this);
    if (completion)
        completion(success);
    if (!self || imageTextCopyGeneration_ != generation)
        return;
    state_.setRecognizingClippingID(std::nullopt);
    imageTextCopyTask_.reset();
}

// Selects index 0 on the premise that the touch or save has put the clipping first, so it belongs
// after the store change.
void BarCopyActions::didCopy(const ObjectID& clipping) {
    state_.setSelectedIndex(0);
    state_.bumpScrollToSelectionToken();
    state_.setCopiedClippingID(clipping);
    state_.bumpReloadToken();
    QPointer<BarCopyActions> self(this);
    // Clears the badge only if it still belongs to this clipping: when B is copied 1 s after A,
    // A's timer fires 0.5 s later, finds B and leaves it.
    environment_.schedule(copiedBadgeDuration, [self, clipping] {
        if (self && self->state_.copiedClippingID() == clipping)
            self->state_.setCopiedClippingID(std::nullopt);
    });
}

// Drops the query and both filters because each of them could hide the new clipping from the list.
void BarCopyActions::showCopiedInHistory(const ObjectID& clipping) {
    state_.setSelectedTab(Tab::history());
    state_.setQuery(QString());
    state_.setAppFilter(std::nullopt);
    state_.setKindFilter(std::nullopt);
    didCopy(clipping);
}

void BarCopyActions::presentAccessibilityAlert() {
    const QString& name = environment_.displayName;
    // There is no permission to grant on X11: direct paste needs the X server's
    // XTEST extension, which this desktop lacks.
    alert(QStringLiteral("Allow ") + name + QStringLiteral(" to paste into other apps"),
          QStringLiteral("The clipping is copied, but this desktop doesn’t let ") + name +
              QStringLiteral(" paste it automatically: its X server offers no XTEST extension. ") +
              QStringLiteral("You can press Ctrl+V in your app now. To enable direct paste, run ") + name +
              QStringLiteral(" in an X11 session whose X server has the XTEST extension turned on."));
}

void BarCopyActions::presentRecognitionTimeoutAlert() {
    Dialogs::Alert alert;
    alert.message = QStringLiteral("Text recognition stopped responding");
    alert.informativeText = QStringLiteral("Try again. If it keeps happening, relaunch Pandelworth.");
    alert.style = Dialogs::Style::warning;
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Relaunch Pandelworth")};
    if (!environment_.dialogs)
        return;
    // The answer is compared with 1, the position of the relaunch button in the list above; other
    // answers just end the alert.
    if (environment_.dialogs->runAlert(alert) == 1 && environment_.requestRelaunch)
        environment_.requestRelaunch();
}

} // namespace brovik
