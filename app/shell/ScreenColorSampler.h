#pragma once

#include "app/capture/flow/CaptureKeyboardGrab.h"
#include "app/capture/screens/CaptureScreen.h"
#include "app/capture/screens/ScreenImageSource.h"
#include "app/shell/ColorPickerController.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace brovik {

class CaptureSelectionPanel;

// The desktop's colour sampler: photographs every screen at once (off the interface
// thread), then covers each with a borderless overlay above everything that shows its
// still picture with a loupe at the pointer, and takes the keyboard. A click picks the
// pixel under the pointer; Escape cancels. However it ends (a pick, a cancel, a failed
// photograph, the sampler going away) the overlays close and the keyboard is given
// back. One sample at a time. Interface thread only.
class ScreenColorSampler : public QObject {
    Q_OBJECT
public:
    struct Environment {
        // The screens to cover, the primary first (global screen points); none means
        // the desktop's.
        std::function<QList<CaptureScreen>()> screens;
        // Makes the photograph of a screen; none means the desktop's screen capture.
        MakeScreenImageSource makeSource;
    };

    explicit ScreenColorSampler(Environment environment = {}, QObject* parent = nullptr);
    ~ScreenColorSampler() override;

    // Shows the sampler; `answer` gets the picked colour, or none when the user
    // cancelled or the screens could not be photographed. A sample asked for while
    // one runs is answered with none at once.
    void sample(ColorPickerController::Answer answer);
    // Ends a running sample as a cancel.
    void cancel();

    bool isSampling() const { return bool(answer_); }
    // The overlays shown, one per screen.
    QList<CaptureSelectionPanel*> overlays() const;
    QWidget* keyboardHolder() const { return keyboard_.holder(); }

    // The default sampler of the colour picker: a new sampler for each sample,
    // released after its answer.
    static ColorPickerController::Sample makeDefault();

signals:
    // Every overlay is on the screen with its picture drawn.
    void shown();

private:
    void show(const FrozenDisplays& frozen, const QList<CaptureScreen>& screens);
    void finish(const std::optional<QColor>& color);
    void closeOverlays();

    Environment environment_;
    ColorPickerController::Answer answer_;
    QList<QPointer<CaptureSelectionPanel>> overlays_;
    CaptureKeyboardGrab keyboard_;
    int unpainted_ = 0;
    // Drops the answer of a photograph that comes back after its sample ended.
    quint64 generation_ = 0;
};

} // namespace brovik
