/*
 * Decides the size and place of a pinned window, what its keys do, and how its clipping is copied
 * or saved, and reports back through the state and the callbacks in Services. A key is mapped by
 * keyAction and then carried out by perform. A copy takes one of two routes in copyClipping:
 * through the renderer's worker, coming back to the handlers connected in the constructor, or
 * entirely before the call returns; both hand their result to finishCopy. pendingCopy_ lets one
 * background copy run at a time. On either route the history is written before the clipboard, so a
 * failed store leaves the clipboard alone.
 */
#include "app/pinned/PinnedClippingWindowModel.h"

#include "app/markup/PinnedImageDocument.h"
#include "app/markup/PinnedImageRenderer.h"
#include "app/pinned/PinnedClippingState.h"
#include "app/windowing/Dialogs.h"
#include "core/model/AppSettings.h"
#include "core/services/PasteService.h"
#include "core/support/Logging.h"

#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <utility>

namespace brovik {

namespace {

// Masks out the other modifier bits, such as the keypad's, so Enter on the keypad counts as a key
// without modifiers.
constexpr Qt::KeyboardModifiers commandModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Puts the description, domain and code after the opening, as in "… (domain code)", and ends with
// the advice to save a file instead.
QString failureText(const QString& opening, const Error& error) {
    return opening + error.localizedDescription() + QStringLiteral(" (") + error.domain + QLatin1Char(' ') +
           QString::number(error.code) + QStringLiteral("). Use Save as… to keep a file copy.");
}

} // namespace

// The model is no QObject, so the renderer itself is the context of both connections and the
// lambdas hold a bare `this`. The connections are kept because the destructor has to cut them.
PinnedClippingWindowModel::PinnedClippingWindowModel(PinnedClippingState& state, Services services)
    : state_(state)
    , services_(std::move(services)) {
    if (PinnedImageRenderer* renderer = services_.copyRenderer) {
        connections_ << QObject::connect(
            renderer, &PinnedImageRenderer::renderedForCopy, renderer,
            [this](const QByteArray& png, const QByteArray& clipboard) {
                // The pending copy is taken out before anything else happens, so a new copy can be
                // asked for from here on. Without one, the signal only clears the copying state.
                const std::optional<PendingCopy> copy = std::exchange(pendingCopy_, std::nullopt);
                state_.setCopying(false);
                if (!copy)
                    return;
                // Stored on the worker already: what is left, then the clipboard.
                if (copy->stored) {
                    // The function the worker left may be empty, and calling an empty
                    // std::function throws, hence the second check.
                    if (*copy->stored)
                        (*copy->stored)();
                    finishCopy(std::nullopt, ClipContent::image(clipboard), copy->hasEdits, copy->closeAfter);
                    return;
                }
                // The history gets the picture at full size, the clipboard the possibly reduced
                // one.
                finishCopy(ClipContent::image(png), ClipContent::image(clipboard), copy->hasEdits,
                           copy->closeAfter);
            });
        connections_ << QObject::connect(
            renderer, &PinnedImageRenderer::failed, renderer, [this](const Error& error) {
                // A failure that belongs to no pending copy of this window leaves its state
                // untouched.
                if (!std::exchange(pendingCopy_, std::nullopt))
                    return;
                state_.setCopying(false);
                qCWarning(lcBrovik) << "A pinned copy failed:" << error.localizedDescription();
                state_.setError(copyFailureText(error));
            });
    }
}

// A renderer that outlives the model would otherwise call the lambdas with a dangling `this`.
PinnedClippingWindowModel::~PinnedClippingWindowModel() {
    for (const QMetaObject::Connection& connection : connections_)
        QObject::disconnect(connection);
}

// Works out the width first, then the scale that width allows, then the height. On a 1920 x 1080
// frame the cap is 1200 x 864; with 116 of controls a 1000 x 600 picture gives 1048 x 764 at scale
// 1, and a 2400 x 1200 one gives 1200 x 740 at scale 0.48.
QSizeF PinnedClippingWindowModel::contentSize(const std::optional<QSizeF>& picture,
                                              const std::optional<QRectF>& visibleFrame,
                                              double controlsHeight) {
    if (!picture || picture->width() <= 0 || picture->height() <= 0)
        return {480, 360};
    QSizeF cap = visibleFrame ? visibleFrame->size() * 0.8 : QSizeF(820, 644);
    cap = QSizeF(std::min(cap.width(), 1200.0), std::min(cap.height(), 900.0));
    // The cap is applied after the minimum, so it wins on a small screen: a frame 800 wide caps
    // the window at 640, below the usual 720. The 48 is the margin on both sides.
    const double width = std::min(std::max(picture->width() + 48, 720.0), cap.width());
    const double scale = std::min((width - 48) / picture->width(), 1.0);
    // Uses the scaled height, so a picture shrunk to fit the width leaves no empty band below it.
    const double height =
        std::min(std::max(picture->height() * scale + 48 + controlsHeight, 284.0), cap.height());
    return {width, height};
}

// Picks the screen first, then centres the frame on the point, then pushes it back inside that
// screen.
QRectF PinnedClippingWindowModel::placedFrame(const QSizeF& size, const QPointF& point,
                                              const QList<QRectF>& visibleFrames,
                                              const std::optional<QRectF>& fallback) {
    std::optional<QRectF> screen = fallback;
    for (const QRectF& frame : visibleFrames) {
        // Left and top are inclusive, right and bottom exclusive, so a point on a shared edge
        // matches just one of two neighbouring screens.
        if (point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() &&
            point.y() < frame.bottom()) {
            screen = frame;
            break;
        }
    }
    QRectF frame(QPointF(point.x() - size.width() / 2, point.y() - size.height() / 2), size);
    // With no usable screen the frame stays centred on the point, unclamped.
    if (!screen || screen->isEmpty())
        return frame;
    // Across, the right edge wins for a window wider than the screen; down (y
    // grows downward here), the top edge wins for one taller than it.
    frame.moveLeft(std::min(std::max(frame.left(), screen->left()), screen->right() - size.width()));
    // The order of min and max decides who wins: on a screen from 0 to 800 a window 900 tall is
    // first moved to -100, then back to 0, which keeps its top in view.
    frame.moveTop(std::max(std::min(frame.top(), screen->bottom() - size.height()), screen->top()));
    return frame;
}

// An empty stored title counts as none.
QString PinnedClippingWindowModel::windowTitle(const std::optional<QString>& storedTitle,
                                               const PinnedClippingState& state) {
    if (storedTitle && !storedTitle->isEmpty())
        return *storedTitle;
    return state.imageDocument() ? QStringLiteral("Image clipping") : state.title();
}

// Only maps the key and changes nothing, so the caller can look at the action before passing it to
// perform. With a sheet up, no key has an action here.
PinnedClippingWindowModel::KeyAction
PinnedClippingWindowModel::keyAction(int key, Qt::KeyboardModifiers modifiers, const KeyContext& context) {
    if (context.sheetShown)
        return KeyAction::none;
    const Qt::KeyboardModifiers held = modifiers & commandModifiers;
    if (!held) {
        // While typing goes into a field, Backspace and Return have to reach it, or editing would
        // delete marks or close the window.
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
            return context.editableTextFocused ? KeyAction::none : KeyAction::deleteSelection;
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return context.editableTextFocused ? KeyAction::none : KeyAction::done;
        return KeyAction::none;
    }
    // The same holds for shortcuts: with a text field focused, Ctrl+C or Ctrl+Z is left to the
    // field, and so are Ctrl+S and Ctrl+W.
    if (context.editableTextFocused)
        return KeyAction::none;
    // Compares the whole set of held modifiers, so Ctrl+Alt+C does not count as Ctrl+C.
    if (held == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_C:
            return context.textSelected ? KeyAction::copySelection : KeyAction::copy;
        case Qt::Key_S:
            return KeyAction::save;
        case Qt::Key_Z:
            return KeyAction::undo;
        case Qt::Key_W:
            return KeyAction::close;
        default:
            return KeyAction::none;
        }
    }
    if (held == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Z)
        return KeyAction::redo;
    return KeyAction::none;
}

// The answer is about the key, not the outcome: a copy that fails or an undo without a picture
// still uses the key up. Deleting is the exception, since its key is used up only when a mark was
// deleted.
bool PinnedClippingWindowModel::perform(KeyAction action) {
    switch (action) {
    case KeyAction::none:
    case KeyAction::copySelection: // the text view copies its selection itself
        return false;
    case KeyAction::deleteSelection:
        return deleteSelection();
    case KeyAction::done:
        // Done is a copy that closes the window afterwards; a failed copy leaves it open.
        copyClipping(true);
        return true;
    case KeyAction::copy:
        copyClipping(false);
        return true;
    case KeyAction::save:
        saveClipping();
        return true;
    case KeyAction::undo:
        if (PinnedImageDocument* document = state_.imageDocument())
            document->undo();
        return true;
    case KeyAction::redo:
        if (PinnedImageDocument* document = state_.imageDocument())
            document->redo();
        return true;
    case KeyAction::close:
        if (services_.close)
            services_.close();
        return true;
    }
    return false;
}

// deselectTool does its work inside the condition: with a tool active, the first Escape drops it
// and the next one closes the window.
void PinnedClippingWindowModel::escape() {
    if (!deselectTool() && services_.close)
        services_.close();
}

bool PinnedClippingWindowModel::copyClipping(bool closeAfter, PinnedImageCopySize size) {
    PinnedImageDocument* document = state_.imageDocument();
    // A picture that stands for files takes the direct route below even when there is a renderer.
    if (services_.copyRenderer && document && !state_.standsForFiles()) {
        // Rendering, encoding and reducing a large picture take seconds: on
        // the worker, with the window answering meanwhile.
        if (pendingCopy_)
            return false;
        // Read now and kept with the pending copy, because the user may go on editing while the
        // worker runs.
        const bool hasEdits = state_.hasEdits();
        pendingCopy_ = PendingCopy{.closeAfter = closeAfter, .hasEdits = hasEdits};
        // An edited picture is stored on the worker too, before the clipboard
        // is touched (a failure leaves the clipboard as it was).
        PinnedClippingController::CopyToHistoryInBackground store;
        if (hasEdits && services_.onCopyToHistoryInBackground) {
            store = services_.onCopyToHistoryInBackground;
            // A non-null pointer tells the handler that the worker does the storing; the function
            // inside is filled in by the worker. Being shared, it outlives pendingCopy_ if the
            // model goes away first.
            pendingCopy_->stored = std::make_shared<std::function<void()>>();
        }
        // The pending copy and the copying state are both set before the renderer is called, since
        // its handlers clear them.
        state_.setCopying(true);
        // The lambda runs on the worker, so it captures copies of what it needs and no `this`.
        services_.copyRenderer->renderForCopy(
            document->scene(), [size, store, stored = pendingCopy_->stored](const QByteArray& png) {
                // Reducing comes before storing: if it throws, nothing has been added to the
                // history yet.
                QByteArray clipboard = PinnedImageCopySizes::resizedImageData(png, size);
                if (store)
                    *stored = store(ClipContent::image(png), true);
                return clipboard;
            });
        return true;
    }
    std::optional<ClipContent> content;
    std::optional<ClipContent> clipboard;
    try {
        // Getting the content and reducing the picture can both throw; either way neither the
        // history nor the clipboard has been touched. Content other than a picture goes to the
        // clipboard unreduced.
        content = state_.contentForCopy();
        clipboard = content;
        if (content->type() == ClipType::image && document)
            clipboard =
                ClipContent::image(PinnedImageCopySizes::resizedImageData(content->imageData(), size));
    } catch (const Error& error) {
        qCWarning(lcBrovik) << "A pinned copy failed:" << error.localizedDescription();
        state_.setError(copyFailureText(error));
        return false;
    }
    return finishCopy(*content, *clipboard, state_.hasEdits(), closeAfter);
}

// The last step of both copy routes. An error from the history callback skips the clipboard, and
// any error caught here returns before the window could close.
bool PinnedClippingWindowModel::finishCopy(const std::optional<ClipContent>& content,
                                           const ClipContent& clipboard, bool hasEdits, bool closeAfter) {
    try {
        if (content && services_.onCopyToHistory)
            services_.onCopyToHistory(*content, hasEdits);
        if (services_.pasteService && services_.pasteboard)
            services_.pasteService->writeToPasteboard(clipboard, state_.rtfData(), *services_.pasteboard);
    } catch (const Error& error) {
        qCWarning(lcBrovik) << "A pinned copy failed:" << error.localizedDescription();
        state_.setError(copyFailureText(error));
        return false;
    }
    state_.setFeedback(QStringLiteral("Copied"));
    // Closing comes last, and no member is used after it.
    if (closeAfter && services_.close)
        services_.close();
    return true;
}

// Returns false for an empty text without setting an error, as there is nothing to copy.
bool PinnedClippingWindowModel::copyExcerpt(const QString& text, bool extracted) {
    if (text.isEmpty())
        return false;
    // A selection of the whole text is the clipping itself (with its rich text);
    // text read from a picture never is, even when it matches the picture's preview.
    // Text views hand a selection over with line feeds only, whatever the
    // clipping's own line ends.
    const auto lineFeeds = [](QString value) {
        // The pairs go first; replacing single carriage returns first would turn each "\r\n" into
        // two line feeds. With this order "a\r\nb" and "a\nb" compare equal.
        return value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    };
    if (!extracted && !state_.imageDocument() && lineFeeds(text) == lineFeeds(state_.text()))
        return copyClipping(false);
    try {
        // A failed history entry returns before the clipboard is written.
        if (services_.onCopyExcerptToHistory)
            services_.onCopyExcerptToHistory(text);
    } catch (const Error& error) {
        qCWarning(lcBrovik) << "A pinned excerpt copy failed:" << error.localizedDescription();
        state_.setError(excerptFailureText(error));
        return false;
    }
    // An excerpt goes out as plain text, without the clipping's rich text.
    if (services_.pasteService && services_.pasteboard)
        services_.pasteService->writeToPasteboard(ClipContent::text(text), std::nullopt,
                                                  *services_.pasteboard);
    state_.setFeedback(QStringLiteral("Copied"));
    return true;
}

// A cancelled dialog has neither an error nor a saved file, so the window just stays open.
void PinnedClippingWindowModel::saveClipping() {
    if (!services_.dialogs)
        return;
    // The window is opaque while the dialog is up; the opacity from the state is put back
    // afterwards whatever the result, before any closing.
    if (services_.setWindowOpacity)
        services_.setWindowOpacity(1);
    const PinnedClippingController::SaveResult result =
        saveToFile(state_, services_.settings, *services_.dialogs);
    if (services_.setWindowOpacity)
        services_.setWindowOpacity(state_.opacity());
    if (result.error)
        state_.setError(QStringLiteral("Could not save the clipping: ") +
                        result.error->localizedDescription());
    else if (result.saved && services_.close)
        services_.close();
}

// The tool and selection are dropped before the controls hide, and showing the controls again does
// not bring them back.
void PinnedClippingWindowModel::toggleDisplayMode() {
    const bool hiding = !state_.isDisplayMode();
    if (hiding) {
        if (PinnedImageDocument* document = state_.imageDocument()) {
            if (document->tool())
                document->chooseTool(*document->tool()); // choosing the active tool again drops it
            document->clearSelection();
        }
    }
    state_.setDisplayMode(hiding);
}

// Display mode is checked here as well, so the Delete key cannot remove a mark while the controls
// are hidden.
bool PinnedClippingWindowModel::deleteSelection() {
    PinnedImageDocument* document = state_.imageDocument();
    if (state_.isDisplayMode() || !document)
        return false;
    return document->deleteSelection();
}

// The false answer is what lets escape go on to close the window.
bool PinnedClippingWindowModel::deselectTool() {
    PinnedImageDocument* document = state_.imageDocument();
    if (!document || !document->tool())
        return false;
    document->chooseTool(*document->tool());
    return true;
}

// Needs no model, only the state and the dialogs. Errors from making the data or writing the file
// come back in the result instead of being thrown.
PinnedClippingController::SaveResult PinnedClippingWindowModel::saveToFile(const PinnedClippingState& state,
                                                                           AppSettings* settings,
                                                                           Dialogs& dialogs) {
    Dialogs::SaveChoice choice{.title = QStringLiteral("Save as…"),
                               .suggestedName = state.suggestedFileName()};
    switch (state.saveKind()) {
    case PinnedClippingState::SaveKind::png:
        choice.filter = QStringLiteral("PNG image (*.png)");
        break;
    case PinnedClippingState::SaveKind::file:
        choice.filter = QStringLiteral("All files (*)");
        break;
    case PinnedClippingState::SaveKind::text:
        choice.filter = QStringLiteral("Plain text (*.txt)");
        break;
    }
    if (settings) {
        try {
            // An unreadable folder setting does not stop the save: the dialog opens without a
            // preset folder and explains why.
            if (const std::optional<QString> folder = settings->clippingSaveFolder())
                choice.directory = *folder;
        } catch (const Error&) {
            choice.message =
                QStringLiteral("Your default save folder is unavailable. Choose another folder below.");
        }
    }
    const std::optional<ClipContent>& content = state.content();
    // A file clipping saved as text holds paths, not the files' contents, so the dialog says so.
    // The note goes on its own line below the folder message when both apply.
    if (state.saveKind() == PinnedClippingState::SaveKind::text && content &&
        content->type() == ClipType::file) {
        QStringList lines;
        if (!choice.message.isEmpty())
            lines << choice.message;
        lines << QStringLiteral("Save the file paths as a text document.");
        choice.message = lines.join(QLatin1Char('\n'));
    }

    // A cancelled dialog returns a default result before any data is made.
    const std::optional<QString> path = dialogs.chooseSaveFile(choice);
    if (!path)
        return {};
    try {
        const QByteArray bytes = state.dataForSaving();
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves an existing file as it was.
        QSaveFile file(*path);
        // A short write counts as a failure too, and the commit is then not reached.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            Error error(
                CocoaError::domain, CocoaError::fileWriteUnknown,
                QStringLiteral("The file “%1” could not be saved: %2").arg(*path, file.errorString()));
            error.userInfo.insert(ErrorKey::filePath, *path);
            // Caught just below, together with errors from dataForSaving, so both leave by one
            // path.
            throw error;
        }
    } catch (const Error& error) {
        return {.saved = false, .error = error};
    }
    return {.saved = true};
}

QString PinnedClippingWindowModel::copyFailureText(const Error& error) {
    return failureText(
        QStringLiteral("Could not copy the clipping and update history. Your clipping is still open. "),
        error);
}

QString PinnedClippingWindowModel::excerptFailureText(const Error& error) {
    return failureText(
        QStringLiteral("Could not copy the selected text and update history. Your clipping is still open. "),
        error);
}

} // namespace brovik
