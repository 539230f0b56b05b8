/*
 * Assembles a capture controller over the desktop's screen capture and windows. Empty callbacks
 * get defaults, the controller is built on a bare pointer to the desktop windows, and their
 * ownership then passes to a holder that is the controller's child. Text recognition goes through
 * a gate, with the capture's stop turned into the gate's own kind of cancellation token.
 */
#include "app/capture/flow/DesktopCaptureController.h"

#include "app/capture/flow/CaptureDesktopWindows.h"
#include "app/capture/screens/DesktopScreenCapture.h"
#include "app/textrecognition/TaskCancellation.h"
#include "app/textrecognition/TextRecognitionGate.h"

namespace brovik {

namespace {

// Keeps the controller's desktop for as long as the controller: a child goes after its
// parent's members.
class DesktopHolder : public QObject {
public:
    DesktopHolder(std::unique_ptr<CaptureDesktopWindows> desktop, QObject* parent)
        : QObject(parent)
        , desktop_(std::move(desktop)) {}

private:
    std::unique_ptr<CaptureDesktopWindows> desktop_;
};

} // namespace

ScreenCaptureController::RecognizeText gateTextRecognition(std::shared_ptr<TextRecognitionGate> gate) {
    return [gate = std::move(gate)](const QImage& image, std::stop_token stop,
                                    std::function<void(CaptureOutcome<QString>)> done) {
        // If the stop was requested before this call, the stop callback runs while it is being
        // constructed, so the gate receives a token that is already cancelled.
        const std::shared_ptr<TaskCancellation> token = TaskCancellation::make();
        // The capture's stop reaches the gate for as long as the request runs.
        auto bridge = std::make_shared<std::stop_callback<std::function<void()>>>(
            stop, std::function<void()>([token] { token->cancel(); }));
        const std::shared_ptr<TextRecognitionGate>& through = gate ? gate : TextRecognitionGate::shared();
        // The completion does not use bridge; capturing it is what keeps the stop callback
        // registered until the completion is released.
        through->recognize(image, TextRecognitionKind::user, token,
                           [bridge, done = std::move(done)](TextRecognitionGate::Outcome outcome) mutable {
                               done(std::move(outcome));
                           });
    };
}

std::unique_ptr<ScreenCaptureController>
makeDesktopScreenCaptureController(ScreenCaptureController::Callbacks callbacks,
                                   std::function<CaptureSourceApplication()> frontmost) {
    DesktopScreenCapture& capture = DesktopScreenCapture::shared();
    auto desktop = std::make_unique<CaptureDesktopWindows>(capture, std::move(frontmost));
    if (!callbacks.requestAccess)
        callbacks.requestAccess = [&capture] { return CaptureDesktopWindows::screenReadable(capture); };
    if (!callbacks.makeSource)
        callbacks.makeSource = capture.sourceFactory();
    if (!callbacks.recognizeText)
        callbacks.recognizeText = gateTextRecognition();
    // The callback holds a bare pointer to the desktop windows. It stays valid because the
    // callbacks are members of the controller, and the holder below is destroyed after those.
    if (!callbacks.presentRecognitionTimeout)
        callbacks.presentRecognitionTimeout = [shown = desktop.get()] {
            shown->alert(QStringLiteral("Text recognition stopped responding"),
                         QStringLiteral("Try again. If it keeps happening, relaunch Pandelworth."));
        };
    ScreenCaptureController::Environment environment;
    environment.desktop = desktop.get();
    auto controller = std::make_unique<ScreenCaptureController>(std::move(callbacks), std::move(environment));
    // The holder can only be made now, since it needs the finished controller as its parent.
    new DesktopHolder(std::move(desktop), controller.get());
    return controller;
}

} // namespace brovik
