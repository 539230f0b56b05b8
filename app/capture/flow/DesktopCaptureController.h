#pragma once

#include "app/capture/flow/ScreenCaptureController.h"

#include <functional>
#include <memory>

namespace brovik {

class TextRecognitionGate;

// The screen-capture controller of the running application: over this desktop's screen
// capture and its windows, with the default access check (the screen can be read), the
// default source factory and text recognition through the shared recognition gate; the
// application gives the rest of the callbacks and the frontmost application.
std::unique_ptr<ScreenCaptureController>
makeDesktopScreenCaptureController(ScreenCaptureController::Callbacks callbacks,
                                   std::function<CaptureSourceApplication()> frontmost);

// Capture Text's recognition: a user request to `gate` (none: the application's shared
// gate) that the capture's stop cancels.
ScreenCaptureController::RecognizeText gateTextRecognition(std::shared_ptr<TextRecognitionGate> gate = {});

} // namespace brovik
