#pragma once

#include "app/capture/flow/ScreenCaptureController.h"

#include <functional>
#include <memory>

namespace brovik {

// The screen-capture controller of the running application: over this desktop's screen
// capture and its windows, with the default access check (the screen can be read), the
// default source factory and text recognition through the shared recognition gate; the
// application gives the rest of the callbacks and the frontmost application.
std::unique_ptr<ScreenCaptureController>
makeDesktopScreenCaptureController(ScreenCaptureController::Callbacks callbacks,
                                   std::function<CaptureSourceApplication()> frontmost);

} // namespace brovik
