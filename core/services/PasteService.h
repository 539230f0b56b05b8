#pragma once

#include "core/model/AppSettings.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/services/ClipboardWatcher.h"
#include "core/services/PasteboardWriting.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace brovik {

// Puts a clipping back where the user wants it: writes its content to a pasteboard
// in the forms other applications read (plain text, rich text, PNG, file URLs),
// marking the write as the application's own for the clipboard watcher first, and,
// when direct paste is on and keystrokes may be posted, pastes it into the focused
// window with the paste keystroke 0.05 s later. Main thread only.
//
// Reads "plainTextPaste" and "directPaste" from the settings' user defaults: each
// counts as off only when a value is stored and reads false.
class PasteService {
public:
    enum class PasteResult {
        noContent,             // nothing readable; the pasteboard was not touched
        copiedOnly,            // written; direct paste is off
        accessibilityRequired, // written; keystrokes cannot be posted on this desktop
        pasteScheduled,        // written; the paste keystroke follows in 0.05 s
    };

    // What a paste reads of a stored clipping.
    struct ClippingFields {
        std::optional<ClipContent> content; // none when the stored content cannot be read
        qint16 typeRaw = 0;                 // the stored kind; out of range reads as text
        std::optional<QByteArray> binaryContent;

        // The fields of a stored clipping (reading its content loads the content column).
        static ClippingFields of(const Clipping& clipping);
    };

    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

    static constexpr std::chrono::milliseconds pasteDelay{50};

    // The watcher's skip flag is set before every write; the watcher is held weakly
    // (none, or one that is gone, means writes without the flag). `accessibilityGranted`
    // answers whether the paste keystroke can be posted on this desktop; `sendPaste`
    // posts it (on X11: x11::isPasteKeystrokeAvailable, x11::sendPasteKeystroke).
    // `schedule` runs an action after a delay on the main thread (a single-shot timer
    // unless given).
    PasteService(AppSettings& settings, ClipboardWatcher* watcher, std::function<bool()> accessibilityGranted,
                 std::function<void()> sendPaste, Scheduler schedule = {});

    // The watcher the writes are marked for; none when it is gone.
    ClipboardWatcher* watcher() const { return watcher_; }

    void writeToPasteboard(const ClipContent& content, const std::optional<QByteArray>& rtfData,
                           PasteboardWriting& pasteboard);
    PasteResult paste(const ClippingFields& clipping, PasteboardWriting& pasteboard);
    PasteResult paste(const Clipping& clipping, PasteboardWriting& pasteboard) {
        return paste(ClippingFields::of(clipping), pasteboard);
    }
    // Writes the clipping's plain text on one line; never pastes. Images are not copied.
    void copyWithoutLineBreaks(const ClippingFields& clipping, PasteboardWriting& pasteboard);
    void copyWithoutLineBreaks(const Clipping& clipping, PasteboardWriting& pasteboard) {
        copyWithoutLineBreaks(ClippingFields::of(clipping), pasteboard);
    }

    // Line breaks (LF, CR, CRLF) become single spaces; blank lines are dropped; each
    // line is trimmed, and a line of blanks between two others leaves two spaces.
    static QString singleLineText(const QString& text);
    // The image re-encoded as PNG; PNG data, and bytes that cannot be decoded or
    // encoded, unchanged.
    static QByteArray pngData(const QByteArray& imageData);

private:
    bool isSwitchOff(const QString& key) const;
    PasteResult requestDirectPaste();

    AppSettings& settings_;
    QPointer<ClipboardWatcher> watcher_;
    std::function<bool()> accessibilityGranted_;
    std::function<void()> sendPaste_;
    Scheduler schedule_;
};

} // namespace brovik
