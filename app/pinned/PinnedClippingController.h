#pragma once

#include "core/model/ClipContent.h"
#include "core/support/Error.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace brovik {

class AppSettings;
class Clipping;
class Dialogs;
class PasteService;
class PasteboardWriting;
class PinnedClippingState;

// The controller of one floating pinned-clipping window. Made for a clipping
// and centred on the mouse; not shown until its owner orders its panel front.
// The window copies back into the history through its two callbacks, which
// throw Error when the copy fails (the window keeps itself open and says so).
// make() gives the real window: selectable text, or the picture in the markup
// editor, with copying, saving and text extraction.
class PinnedClippingController {
public:
    // The window's content was copied; hasEdits when the image was edited.
    using CopyToHistory = std::function<void(const ClipContent& content, bool hasEdits)>;
    // A text selection of the window was copied.
    using CopyExcerptToHistory = std::function<void(const QString& text)>;
    // CopyToHistory for a worker thread, used for a marked-up picture (whose
    // store write of many megabytes must not hold up the window): it stores
    // the content where it runs, throws Error when it cannot, and answers what
    // is left to do on the interface thread (showing the new clipping, say).
    using CopyToHistoryInBackground =
        std::function<std::function<void()>(const ClipContent& content, bool hasEdits)>;

    struct Setup {
        Clipping* clipping = nullptr;
        PasteService* pasteService = nullptr;
        AppSettings* settings = nullptr;
        CopyToHistory onCopyToHistory;
        CopyToHistoryInBackground onCopyToHistoryInBackground;
        CopyExcerptToHistory onCopyExcerptToHistory;
        double textSize = 13;
        // The clipboard copies go to, and the dialogs the window asks through
        // (none: the desktop's, in front of the window and transient for it).
        PasteboardWriting* pasteboard = nullptr;
        Dialogs* dialogs = nullptr;
        // Quits and starts the application again (the recognition sheet offers it).
        std::function<void()> requestRelaunch;
    };
    using Factory = std::function<std::unique_ptr<PinnedClippingController>(const Setup& setup)>;

    virtual ~PinnedClippingController();

    // The window's panel; the owner orders it front.
    virtual QWidget* panel() const = 0;
    // Centres the panel on a screen point, kept inside the visible frame of the
    // screen under the point, else of the primary screen.
    virtual void positionPanel(const QPointF& screenPoint) = 0;

    // Called once when the window closes.
    std::function<void()> onDismiss;

    // The window described above.
    static std::unique_ptr<PinnedClippingController> make(const Setup& setup);

    // How a save ended: saved, cancelled (neither) or failed.
    struct SaveResult {
        bool saved = false;
        std::optional<Error> error = std::nullopt;
    };
    // Asks where to save (in the default save folder when one is set) and writes
    // a PNG for a picture, the file itself for an unedited file clipping, else
    // the plain text. Writes only the file: history and clipboard stay as they are.
    static SaveResult saveToFile(const PinnedClippingState& state, AppSettings* settings, Dialogs& dialogs);
};

} // namespace brovik
