/*
 * Holds the chosen capture kind, timer delay and phase, and derives the toolbar's texts from them.
 * The setters return early when nothing changes, so listeners to changed() are not woken for a
 * repeated value. The texts are computed on each call, so they have to be read again after
 * changed().
 */
#include "app/capture/picker/CaptureToolbarState.h"

#include <algorithm>

namespace brovik {

namespace {

bool isTimerValue(int delay) {
    return std::find(CaptureToolbarState::timerValues.begin(), CaptureToolbarState::timerValues.end(),
                     delay) != CaptureToolbarState::timerValues.end();
}

} // namespace

// An unlisted delay such as 7 becomes 0 here, whereas setDelay() ignores it and keeps the current
// value.
CaptureToolbarState::CaptureToolbarState(ScreenCaptureKind kind, int delay, QObject* parent)
    : QObject(parent)
    , kind_(kind)
    , delay_(isTimerValue(delay) ? delay : 0) {}

void CaptureToolbarState::setKind(ScreenCaptureKind kind) {
    if (kind_ == kind)
        return;
    kind_ = kind;
    emit changed();
}

void CaptureToolbarState::setDelay(int delay) {
    if (delay_ == delay || !isTimerValue(delay))
        return;
    delay_ = delay;
    emit changed();
}

void CaptureToolbarState::setPhase(CaptureToolbarPhase phase) {
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit changed();
}

void CaptureToolbarState::selectMode(ScreenCaptureKind kind) {
    if (isBusy())
        return;
    // changed() goes out first, and only if the kind differs; onSelectMode then runs in either
    // case and already sees the new kind.
    setKind(kind);
    if (onSelectMode)
        onSelectMode();
}

QString CaptureToolbarState::fullScreenHelp() const {
    if (delay_ == 0)
        return tr("Capture the screen containing this toolbar");
    return tr("Capture this screen after %1 seconds").arg(delay_);
}

// Depends on the kind alone, so the text stays the same while a capture is busy.
QString CaptureToolbarState::timerHelp() const {
    if (kind_ == ScreenCaptureKind::scrolling)
        return tr("Timer is unavailable for scrolling captures");
    return tr("Delay after selecting an area or clicking Full Screen");
}

QString CaptureToolbarState::cancelHelp() const {
    if (phase_ == CaptureToolbarPhase::processing)
        return tr("Cancel text recognition (Escape)");
    return tr("Cancel capture (Escape)");
}

QString CaptureToolbarState::statusText() const {
    switch (phase_) {
    case CaptureToolbarPhase::selecting:
        return {};
    case CaptureToolbarPhase::processing:
        return tr("Recognizing text…");
    case CaptureToolbarPhase::copied:
        return tr("Text copied");
    case CaptureToolbarPhase::noText:
        return tr("No text found");
    }
    // Reached only if the phase holds a value outside the enumerators.
    return {};
}

QString CaptureToolbarState::timerTitle(int seconds) {
    return seconds == 0 ? tr("Off") : QStringLiteral("%1s").arg(seconds);
}

} // namespace brovik
