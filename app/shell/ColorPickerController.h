#pragma once

#include "core/model/PickedColor.h"

#include <QColor>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace brovik {

class ShellClock;

// Lets the user pick one colour anywhere on the screen and hands it on as a
// PickedColor (sRGB components 0 to 255 with the time of the pick). Before the
// sampler shows, `prepare` runs (the bar hides) and the pick waits 0.15 s so
// that what went away is off the screen; the sampler's answer then clears
// `isPicking` before the colour goes to `picked`. A start while a pick runs is
// ignored. Main thread only.
class ColorPickerController : public QObject {
    Q_OBJECT
public:
    // Receives the chosen colour, or none when the user cancelled; called once.
    using Answer = std::function<void(const std::optional<QColor>& color)>;
    // Shows the sampler and answers when the user has chosen or cancelled.
    using Sample = std::function<void(Answer answer)>;

    static constexpr std::chrono::milliseconds pause{150};

    // `clock` runs the pause; none means the system's.
    ColorPickerController(Sample sample, std::function<void()> prepare,
                          std::function<void(const PickedColor&)> picked, ShellClock* clock = nullptr,
                          QObject* parent = nullptr);

    bool isPicking() const { return isPicking_; }
    // Starts a pick unless one runs: isPicking, then `prepare`, then the pick
    // after the pause. Nothing is shown when the controller goes away first.
    void start();
    // The pick itself: shows the sampler and hands on what it answers.
    void pick();

    // A component of 0...1 as 0...255: times 255, rounded half away from zero,
    // clamped; a value that is not a number gives 255.
    static std::uint8_t component(double value);
    // The colour in sRGB with its components converted; none for a colour that
    // cannot be expressed in sRGB.
    static std::optional<PickedColor> pickedColor(const QColor& color, const QDateTime& pickedAt);

signals:
    void pickingChanged(bool picking);

private:
    void answered(const std::optional<QColor>& color);
    void setPicking(bool picking);

    Sample sample_;
    std::function<void()> prepare_;
    std::function<void(const PickedColor&)> picked_;
    ShellClock& clock_;
    bool isPicking_ = false;
};

} // namespace brovik
