#pragma once

#include "app/capture/flow/ScreenCaptureDesktop.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace brovik {

class CaptureAreaPicker;
class ShellClock;

// The visible sign that a shot was taken: a white veil over the captured area that holds
// for a moment, fades out together with the picker's frozen-screen overlays, and is then
// removed with them. Without translucent windows the veil is opaque, so it is removed
// right after the hold instead of fading. Interface thread only; the pending steps keep
// the flash alive, so a flash that was replaced still ends on its own.
class CaptureFlash : public std::enable_shared_from_this<CaptureFlash> {
public:
    struct Timing {
        std::chrono::milliseconds hold;
        std::chrono::milliseconds fade;
        std::chrono::milliseconds removal;
    };

    // Shows the panel at once and starts the timeline.
    static std::shared_ptr<CaptureFlash> show(std::unique_ptr<CapturePanel> panel,
                                              QPointer<CaptureAreaPicker> picker, ShellClock& clock,
                                              Timing timing, bool fades);

    CapturePanel* panel() const { return panel_.get(); }
    bool isComplete() const { return complete_; }
    // Ends the flash at once: the panel and the picker's overlays go without fading.
    void cancel();
    // Calls `completion` once the flash has ended (at once when it has).
    void whenComplete(std::function<void()> completion);

private:
    CaptureFlash(std::unique_ptr<CapturePanel> panel, QPointer<CaptureAreaPicker> picker)
        : panel_(std::move(panel))
        , picker_(std::move(picker)) {}
    void fade(std::chrono::milliseconds duration);
    void complete();

    std::unique_ptr<CapturePanel> panel_;
    QPointer<CaptureAreaPicker> picker_;
    bool complete_ = false;
    std::vector<std::function<void()>> completions_;
};

} // namespace brovik
