#pragma once

#include "app/pinned/PinnedClippingController.h"
#include "app/pinned/PinnedImageCopySize.h"

#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class AppSettings;
class Dialogs;
class PasteService;
class PasteboardWriting;
class PinnedClippingState;
class PinnedImageRenderer;

// The decisions of one pinned window, without widgets: its size and place, what
// each key does, copying back into the history and the clipboard, saving to a
// file and the display mode. The panel calls it and closes when it says so.
class PinnedClippingWindowModel {
public:
    struct Services {
        PasteService* pasteService = nullptr;
        PasteboardWriting* pasteboard = nullptr;
        AppSettings* settings = nullptr;
        Dialogs* dialogs = nullptr;
        PinnedClippingController::CopyToHistory onCopyToHistory = {};
        // Used instead of onCopyToHistory for an edited picture copied through
        // the copy renderer, on its worker.
        PinnedClippingController::CopyToHistoryInBackground onCopyToHistoryInBackground = {};
        PinnedClippingController::CopyExcerptToHistory onCopyExcerptToHistory = {};
        // Closes the window.
        std::function<void()> close = {};
        // The window's opacity while a save dialog is up, and after.
        std::function<void(double)> setWindowOpacity = {};
        // Renders, encodes and reduces a marked-up picture for a copy off the
        // interface thread; without one a copy does that work before it returns.
        PinnedImageRenderer* copyRenderer = nullptr;
    };

    PinnedClippingWindowModel(PinnedClippingState& state, Services services);
    ~PinnedClippingWindowModel();
    PinnedClippingWindowModel(const PinnedClippingWindowModel&) = delete;
    PinnedClippingWindowModel& operator=(const PinnedClippingWindowModel&) = delete;

    PinnedClippingState& state() const { return state_; }

    // The first size of a window: 480 x 360 for text; for a picture of `picture`
    // pixels, the picture plus the canvas's 24-point margins and `controlsHeight`
    // (the rows above and below the canvas), at least 720 x 284 and at most 80 %
    // of the screen's visible frame (none: 820 x 644), never above 1200 x 900; a
    // picture is never enlarged, and one that fits shows at 100 %.
    static constexpr double defaultControlsHeight = 116;
    static QSizeF contentSize(const std::optional<QSizeF>& picture, const std::optional<QRectF>& visibleFrame,
                              double controlsHeight = defaultControlsHeight);
    // The smallest size of a window.
    static QSizeF minimumSize(bool picture) { return picture ? QSizeF(700, 284) : QSizeF(400, 260); }
    // A window of `size` (its frame: the window manager's title bar and borders
    // included) centred on `point` and kept inside the visible frame of the
    // screen holding the point (else `fallback`'s); one wider than the frame
    // keeps to its right edge, one taller keeps to its top. A point on the edge
    // two screens share belongs to the one to its right or below.
    static QRectF placedFrame(const QSizeF& size, const QPointF& point, const QList<QRectF>& visibleFrames,
                              const std::optional<QRectF>& fallback);
    // The window's title: the clipping's own, "Image clipping" for an untitled
    // picture, else the kind's name.
    static QString windowTitle(const std::optional<QString>& storedTitle, const PinnedClippingState& state);

    // What a key does in the window.
    enum class KeyAction { none, deleteSelection, done, copySelection, copy, save, undo, redo, close };
    struct KeyContext {
        bool sheetShown = false;          // a dialog of the window is up
        bool editableTextFocused = false; // typing goes into a text field
        bool textSelected = false;        // the focused text view has a selection
    };
    static KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const KeyContext& context);
    // Carries out a key's action; true when the key is used up.
    bool perform(KeyAction action);
    // Escape: drops the markup tool, else closes the window.
    void escape();

    // Copies the clipping (the picture with its marks) into the history at full
    // size and onto the clipboard at `size`; closes after when asked. A failure
    // leaves the clipboard as it was, keeps the window open and sets the error.
    // True when it copied. With a copy renderer, a picture's copy finishes
    // later (the state says it is copying meanwhile, and a second copy asked
    // for then is ignored); the answer is then whether it started. The copy is
    // of the picture as it was when asked for.
    bool copyClipping(bool closeAfter, PinnedImageCopySize size = PinnedImageCopySize::full);
    // Copies a selected part of a text clipping (all of it counts as the
    // clipping); the extracted text of a picture is always copied as text.
    // True when it copied.
    bool copyExcerpt(const QString& text, bool extracted = false);
    // Asks where to save and writes the file; closes the window once saved.
    void saveClipping();
    // Hides or shows the markup controls; hiding drops the tool and selection.
    void toggleDisplayMode();
    // Deletes the selected mark; false in display mode or with none selected.
    bool deleteSelection();
    // Drops the active tool; false when none was active.
    bool deselectTool();

    // Asks where to save and writes the file of `state`: a PNG picture, the
    // file of a file clipping, else text.
    static PinnedClippingController::SaveResult saveToFile(const PinnedClippingState& state,
                                                           AppSettings* settings, Dialogs& dialogs);

    // The messages of a failed copy.
    static QString copyFailureText(const Error& error);
    static QString excerptFailureText(const Error& error);

private:
    // Stores a copy's content (none: stored already) and puts `clipboard` on
    // the clipboard; the error text when it fails.
    bool finishCopy(const std::optional<ClipContent>& content, const ClipContent& clipboard, bool hasEdits,
                    bool closeAfter);

    struct PendingCopy {
        bool closeAfter = false;
        bool hasEdits = false;
        // Set when the worker stores the copy: what is left to do afterwards.
        std::shared_ptr<std::function<void()>> stored = {};
    };

    PinnedClippingState& state_;
    Services services_;
    std::optional<PendingCopy> pendingCopy_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace brovik
