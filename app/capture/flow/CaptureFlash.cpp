#include "app/capture/flow/CaptureFlash.h"

#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/windowing/ShellClock.h"

#include <QCoreApplication>

namespace brovik {

std::shared_ptr<CaptureFlash> CaptureFlash::show(std::unique_ptr<CapturePanel> panel,
                                                 QPointer<CaptureAreaPicker> picker, ShellClock& clock,
                                                 Timing timing, bool fades) {
    std::shared_ptr<CaptureFlash> flash(new CaptureFlash(std::move(panel), std::move(picker)));
    flash->panel_->orderFront();
    clock.singleShot(timing.hold, QCoreApplication::instance(), [flash, &clock, timing, fades] {
        if (flash->complete_)
            return;
        if (!fades) {
            flash->complete();
            return;
        }
        flash->fade(timing.fade);
        clock.singleShot(timing.removal, QCoreApplication::instance(), [flash] {
            if (!flash->complete_)
                flash->complete();
        });
    });
    return flash;
}

void CaptureFlash::fade(std::chrono::milliseconds duration) {
    if (picker_) {
        for (const auto& overlay : picker_->panels())
            overlay->fadeOut(duration);
    }
    panel_->fadeOut(duration);
}

void CaptureFlash::cancel() {
    if (!complete_)
        complete();
}

void CaptureFlash::complete() {
    complete_ = true;
    panel_->orderOut();
    if (picker_)
        picker_->closePanels();
    std::vector<std::function<void()>> completions = std::move(completions_);
    completions_.clear();
    for (const auto& completion : completions)
        completion();
}

void CaptureFlash::whenComplete(std::function<void()> completion) {
    if (complete_)
        completion();
    else
        completions_.push_back(std::move(completion));
}

} // namespace brovik
