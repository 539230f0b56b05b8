#pragma once

#include "app/capture/flow/ScreenCaptureKind.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace brovik {

// What the capture toolbar shows.
enum class CaptureToolbarPhase {
    selecting = 0,  // the user is choosing an area or a mode
    processing = 1, // a text capture was selected and its text is being read
    copied = 2,     // the text was read and copied
    noText = 3,     // the picture held no text
};

// The capture toolbar's state, shared by the area picker (which owns it and sets the
// phase) and the toolbar (which picks the kind and the timer). Every change emits
// changed(). Interface thread only.
class CaptureToolbarState : public QObject {
    Q_OBJECT
public:
    // The timer values the toolbar offers, in seconds.
    static constexpr std::array<int, 4> timerValues = {0, 3, 5, 10};

    // A delay that is not one of the timer values starts at 0.
    CaptureToolbarState(ScreenCaptureKind kind, int delay, QObject* parent = nullptr);

    ScreenCaptureKind kind() const { return kind_; }
    int delay() const { return delay_; }
    CaptureToolbarPhase phase() const { return phase_; }
    // Busy whenever the phase is not `selecting`: only Cancel works then.
    bool isBusy() const { return phase_ != CaptureToolbarPhase::selecting; }

    void setKind(ScreenCaptureKind kind);
    void setDelay(int delay);
    void setPhase(CaptureToolbarPhase phase);

    // Called after the user picks a capture kind (also the one already picked).
    std::function<void()> onSelectMode;

    // The Area, Scrolling and OCR buttons: set the kind, then call onSelectMode. Ignored
    // while busy.
    void selectMode(ScreenCaptureKind kind);
    // Whether a mode button shows as selected; Full Screen never does.
    bool isSelected(ScreenCaptureKind kind) const {
        return kind != ScreenCaptureKind::fullScreen && kind_ == kind;
    }
    // The timer is unavailable (dimmed, keeping its value) for scrolling captures.
    bool timerEnabled() const { return !isBusy() && kind_ != ScreenCaptureKind::scrolling; }

    // Texts of the toolbar.
    QString fullScreenHelp() const;
    QString timerHelp() const;
    QString cancelHelp() const;
    QString statusText() const; // empty while selecting
    static QString timerTitle(int seconds);

signals:
    void changed();

private:
    ScreenCaptureKind kind_;
    int delay_ = 0;
    CaptureToolbarPhase phase_ = CaptureToolbarPhase::selecting;
};

} // namespace brovik
