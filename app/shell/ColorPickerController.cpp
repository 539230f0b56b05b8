/*
 * Runs a colour pick as an asynchronous chain: start raises the flag and begins the pause, the
 * timer calls pick, and the sampler's reply reaches answered, which lowers the flag and converts
 * the colour. Only start checks the flag, so a direct call of pick skips both that check and the
 * pause.
 */
#include "app/shell/ColorPickerController.h"

#include "app/windowing/ShellClock.h"

#include <QPointer>

#include <cmath>

namespace brovik {

ColorPickerController::ColorPickerController(Sample sample, std::function<void()> prepare,
                                             std::function<void(const PickedColor&)> picked,
                                             ShellClock* clock, QObject* parent)
    : QObject(parent)
    , sample_(std::move(sample))
    , prepare_(std::move(prepare))
    , picked_(std::move(picked))
    , clock_(clock ? *clock : ShellClock::system()) {}

void ColorPickerController::setPicking(bool picking) {
    if (isPicking_ == picking)
        return;
    isPicking_ = picking;
    emit pickingChanged(picking);
}

void ColorPickerController::start() {
    if (isPicking_)
        return;
    // Raised before prepare_ runs, so a start made from inside it returns at once.
    setPicking(true);
    if (prepare_)
        prepare_();
    // The context ends the wait with the controller: nothing is shown then.
    clock_.singleShot(pause, this, [this] { pick(); });
}

void ColorPickerController::pick() {
    // Ends like a cancelled pick; otherwise the flag would stay up and block later starts.
    if (!sample_) {
        answered(std::nullopt);
        return;
    }
    // The reply may come after the controller is gone; the guard is null then and the reply is
    // dropped.
    sample_([guard = QPointer<ColorPickerController>(this)](const std::optional<QColor>& color) {
        if (guard)
            guard->answered(color);
    });
}

void ColorPickerController::answered(const std::optional<QColor>& color) {
    setPicking(false);
    if (!color)
        return;
    const std::optional<PickedColor> picked = pickedColor(*color, clock_.now());
    if (picked && picked_)
        picked_(*picked);
}

std::uint8_t ColorPickerController::component(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 255;
    // std::round rounds halves away from zero.
    const double scaled = std::round(value * 255.0);
    // Clamped before the cast: 0.5 gives 127.5 and so 128, 1.2 gives 306 and so 255.
    if (scaled <= 0)
        return 0;
    if (scaled >= 255)
        return 255;
    return std::uint8_t(scaled);
}

std::optional<PickedColor> ColorPickerController::pickedColor(const QColor& color,
                                                              const QDateTime& pickedAt) {
    if (!color.isValid())
        return std::nullopt;
    // Extended sRGB keeps components a wide-gamut source puts outside 0...1.
    const QColor srgb = color.toExtendedRgb();
    if (!srgb.isValid())
        return std::nullopt;
    PickedColor picked;
    picked.red = component(srgb.redF());
    picked.green = component(srgb.greenF());
    picked.blue = component(srgb.blueF());
    picked.alpha = component(srgb.alphaF());
    picked.pickedAt = pickedAt;
    return picked;
}

} // namespace brovik
