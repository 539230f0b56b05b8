#pragma once

#include "app/capture/flow/ScreenCaptureKind.h"

#include <QString>

namespace brovik::CaptureFlowText {

// The status of a delayed or scrolling capture while its source is made.
QString preparingMessage();
QString preparingDetail(ScreenCaptureKind kind);
// The status during a timer's countdown.
QString countdownDetail(ScreenCaptureKind kind);
QString countdownTitle(ScreenCaptureKind kind);
// "Area screenshot in 3 seconds", "… in 1 second".
QString countdownMessage(ScreenCaptureKind kind, int remainingSeconds);

// The status of a scrolling capture: starting, scrolling, at the size limit, after the
// screen could no longer be read, and while the stitched image is saved.
QString scrollingStartMessage();
QString scrollingStartDetail();
QString scrollingMessage();
QString scrollingDetail();
QString scrollingLimitMessage();
QString scrollingLimitDetail();
QString scrollingStoppedMessage();
QString scrollingStoppedDetail();
QString scrollingSavingMessage();
QString scrollingSavingDetail();

// The alert of a failed capture, of a failed save, and of refused screen access.
QString failureTitle();
QString saveFailedMessage();
QString saveFailedDetail();
QString repeatUnavailableTitle();
// When the last area was on a display without any identity.
QString repeatUnrecognisedDetail();
QString repeatUnavailableDetail();
QString permissionTitle();
QString permissionDetail();

} // namespace brovik::CaptureFlowText
