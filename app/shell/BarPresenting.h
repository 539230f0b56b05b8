#pragma once

#include <functional>
#include <memory>

namespace brovik {

class AppSettings;
class ClippingStore;
class PasteService;

// What the app controller needs of the clipboard bar: showing and hiding it,
// whether it is shown, whether a click in another application just hid it, and
// the news it passes on (captures waiting, history to redraw).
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
};

// Makes the bar over the application's store, paste service and settings, which
// outlive it.
using BarFactory = std::function<std::unique_ptr<BarPresenting>(ClippingStore& store, PasteService& paste,
                                                                AppSettings& settings)>;

} // namespace brovik
