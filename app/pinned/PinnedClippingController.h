#pragma once

#include "app/pinned/PinnedClippingState.h"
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

// The controller of one floating pinned-clipping window. Made for a clipping
// and centred on the mouse; not shown until its owner orders its panel front.
// The window copies back into the history through its two callbacks, which
// throw Error when the copy fails (the window keeps itself open and says so).
//
// The full window (markup, editing, copying) comes later; until then make()
// gives a stand-in that shows the clipping in a frameless on-top window the
// user can close.
class PinnedClippingController {
public:
    // The window's content was copied; hasEdits when the image was edited.
    using CopyToHistory = std::function<void(const ClipContent& content, bool hasEdits)>;
    // A text selection of the window was copied.
    using CopyExcerptToHistory = std::function<void(const QString& text)>;

    struct Setup {
        Clipping* clipping = nullptr;
        PasteService* pasteService = nullptr;
        AppSettings* settings = nullptr;
        CopyToHistory onCopyToHistory;
        CopyExcerptToHistory onCopyExcerptToHistory;
        double textSize = 13;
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

    // The stand-in window described above.
    static std::unique_ptr<PinnedClippingController> make(const Setup& setup);

    // The frame of a panel of `size` centred on `point`, moved inside the visible
    // frame that holds the point, else inside `fallback` (the primary screen's).
    static QRectF centredFrame(const QSizeF& size, const QPointF& point, const QList<QRectF>& visibleFrames,
                               const QRectF& fallback);

    // Asks where to save and writes PNG for an image, else the plain text; the
    // error when writing failed, none on success or cancel.
    static std::optional<Error> saveToFile(const PinnedClippingState& state, Dialogs& dialogs);
};

} // namespace brovik
