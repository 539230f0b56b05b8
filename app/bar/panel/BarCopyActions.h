#pragma once

#include "app/bar/panel/BarCopyStore.h"
#include "app/bar/panel/BarState.h"
#include "app/textrecognition/TaskCancellation.h"
#include "app/textrecognition/TextRecognitionGate.h"
#include "core/services/PasteService.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class Dialogs;
class PasteboardWriting;

// The bar's ways of putting a clipping back on the clipboard: paste into the
// window the user was in, copy (the whole clipping or a selected excerpt, which
// becomes a clipping of its own), copy without line breaks, copy an image at a
// reduced size and copy the text recognised in an image; then the bookkeeping
// (the first card selected, the "copied" badge for 1.5 s, back to the history)
// and the alerts of these paths. A clipping that is gone from the store is
// ignored silently. Every store failure shows its alert and leaves the
// clipboard untouched. Main thread only.
class BarCopyActions : public QObject {
    Q_OBJECT
public:
    using Scheduler = PasteService::Scheduler;
    // Recognises the text of encoded image data for the user; `done` runs once,
    // on the main thread, with the text or an Error.
    using Recognizer = std::function<void(const QByteArray& data, std::shared_ptr<TaskCancellation> task,
                                          TextRecognitionGate::Completion done)>;
    // Re-encodes image data at a smaller size; throws Error when it cannot.
    using ImageResize = std::function<QByteArray(const QByteArray& data)>;

    struct Environment {
        BarCopyStore* store = nullptr;
        PasteService* pasteService = nullptr;
        // The clipboard pastes write to, and its change count (the clipboard
        // watcher's counter), which moves whenever anything is copied.
        PasteboardWriting* pasteboard = nullptr;
        std::function<qint64()> changeCount;
        Dialogs* dialogs = nullptr;
        Recognizer recognize;
        // Hides the bar at once (the keyboard goes back to the window that had it).
        std::function<void()> hideBar;
        // Quits and starts a new instance; a refused quit leaves nothing set.
        std::function<void()> requestRelaunch;
        // The name the permission alert calls the application by.
        QString displayName = QStringLiteral("Pandelworth");
        // The system clock and a single-shot timer unless given.
        std::function<QDateTime()> now;
        Scheduler schedule;
    };

    static constexpr std::chrono::milliseconds copiedBadgeDuration{1500};

    BarCopyActions(BarState& state, Environment environment, QObject* parent = nullptr);
    ~BarCopyActions() override;

    // Hides the bar, moves the clipping to the top and pastes it.
    void paste(const ObjectID& clipping);
    // An excerpt (a selected part of a text or link) is saved as a new clipping
    // and copied; otherwise the whole clipping moves to the top and is copied.
    void copy(const ObjectID& clipping, const std::optional<QString>& excerpt, bool singleLine,
              PasteboardWriting& pasteboard);
    // Texts and links only.
    void copyWithoutLineBreaks(const ObjectID& clipping, PasteboardWriting& pasteboard);
    // Images only.
    void copyImageAtSize(const ObjectID& clipping, const ImageResize& resize, PasteboardWriting& pasteboard);
    // Images with data only. The text comes from the image-text index when it has
    // the image, else from recognition; a newer copy replaces a running one, and
    // a copy whose clipping or clipboard changed meanwhile ends without a word.
    // `completion` runs once, with whether a text clipping was made.
    void copyImageText(const ObjectID& clipping, PasteboardWriting& pasteboard,
                       std::function<void(bool)> completion = {});
    bool copyingImageText() const { return imageTextCopyTask_ != nullptr; }

    void didCopy(const ObjectID& clipping);
    void showCopiedInHistory(const ObjectID& clipping);

    void presentAccessibilityAlert();
    void presentRecognitionTimeoutAlert();

private:
    void presentSaveFailure(const Error& error);
    void alert(const QString& message, const QString& informativeText);
    void finishImageText(const QUuid& generation, const std::function<void(bool)>& completion, bool success);
    void imageTextArrived(const QUuid& generation, const CopiedClipping& clipping, qint64 changeCount,
                          PasteboardWriting* pasteboard, const std::function<void(bool)>& completion,
                          TextRecognitionGate::Outcome outcome);

    BarState& state_;
    Environment environment_;
    std::shared_ptr<TaskCancellation> imageTextCopyTask_;
    QUuid imageTextCopyGeneration_ = QUuid::createUuid();
};

} // namespace brovik
