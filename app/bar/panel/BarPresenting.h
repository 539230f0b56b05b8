#pragma once

#include "app/pinned/PinnedImageCopySize.h"
#include "core/objectstore/ObjectID.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class AppSettings;
class ClippingStore;
class PasteService;

// What the app controller needs of the clipboard bar: showing and hiding it,
// whether it is shown, whether a click in another application just hid it, the
// news it passes on (captures waiting, history to redraw), and the clipping
// actions the capture previews share with the bar's own menus.
class BarPresenting {
public:
    virtual ~BarPresenting() = default;

    virtual bool barShown() const = 0;
    virtual void show() = 0;
    virtual void hide(bool animated) = 0;
    // Reads and clears whether the last hide came from a left click in another application.
    virtual bool takeOutsideClickDismissedBar() = 0;
    virtual void setPendingCaptureCount(int count) = 0;
    virtual void reloadHistory() = 0;
    // The bar lists the history (not a clip group) from now on.
    virtual void selectHistoryTab() = 0;
    // Where the bar stands while it shows (the toolkit's screen coordinates), so
    // that other floating windows keep clear of it; none while it is hidden.
    // `observer` hears every change: a show, a re-layout and the start of a hide.
    virtual std::optional<QRectF> shownFrame() const { return std::nullopt; }
    virtual void observeShownFrame(std::function<void(const std::optional<QRectF>&)> observer) {
        (void)observer;
    }

    // The clipping actions; each ignores a clipping that is gone from the store,
    // and the copies write to the general clipboard.
    virtual void paste(const ObjectID& clipping) = 0;
    virtual void copy(const ObjectID& clipping) = 0;
    virtual void copyWithoutLineBreaks(const ObjectID& clipping) = 0;
    virtual void copyImageAtSize(const ObjectID& clipping, PinnedImageCopySize size) = 0;
    // `completion` runs once, with whether the text was copied.
    virtual void copyImageText(const ObjectID& clipping, std::function<void(bool)> completion) = 0;
    virtual void saveClipping(const ObjectID& clipping) = 0;
    // With a point (in the toolkit's screen coordinates) the window is centred on it.
    virtual void pinToScreen(const ObjectID& clipping, const std::optional<QPointF>& screenPoint) = 0;
    virtual void renameClipping(const ObjectID& clipping) = 0;
    // Opens the clip-group manager's new-group form; the group it makes receives the clipping.
    virtual void newGroup(const ObjectID& clipping) = 0;
    // Opens the bar's preview of the clipping.
    virtual void preview(const ObjectID& clipping) = 0;
    // "Text recognition stopped responding", with the offer to relaunch.
    virtual void presentRecognitionTimeoutAlert() = 0;
};

// Makes the bar over the application's store, paste service and settings, which
// outlive it.
using BarFactory = std::function<std::unique_ptr<BarPresenting>(ClippingStore& store, PasteService& paste,
                                                                AppSettings& settings)>;

} // namespace brovik
