/*
 * Supplies the wording of a capture's status panel and alerts. The functions keep no state, and
 * those that take a kind choose or build the sentence from it, while the rest return fixed text.
 * The strings are returned as they are, without passing through tr(), unlike the button labels of
 * the status HUD.
 */
#include "app/capture/flow/CaptureFlowText.h"

namespace brovik::CaptureFlowText {

QString preparingMessage() {
    return QStringLiteral("Preparing capture…");
}

// Only text goes to the clipboard alone; the other three kinds share the image sentence.
QString preparingDetail(ScreenCaptureKind kind) {
    return kind == ScreenCaptureKind::text ? QStringLiteral("The text will be copied to the clipboard.")
                                           : QStringLiteral("The image will be added to Pandelworth.");
}

QString countdownDetail(ScreenCaptureKind kind) {
    return kind == ScreenCaptureKind::text
               ? QStringLiteral("Arrange your screen. The text will be copied to the clipboard.")
               : QStringLiteral("Arrange your screen. The capture will be added to Pandelworth.");
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added.
QString countdownTitle(ScreenCaptureKind kind) {
    switch (kind) {
    case ScreenCaptureKind::area:
        return QStringLiteral("Area screenshot");
    case ScreenCaptureKind::fullScreen:
        return QStringLiteral("Full screen screenshot");
    case ScreenCaptureKind::scrolling:
        return QStringLiteral("Scrolling screenshot");
    case ScreenCaptureKind::text:
        return QStringLiteral("Text capture");
    }
    // Reached only by a value outside the four kinds; the countdown message would then begin with
    // " in ".
    return {};
}

// Text with 5 left gives "Text capture in 5 seconds". Only exactly 1 takes the singular, so 0
// would read "0 seconds".
QString countdownMessage(ScreenCaptureKind kind, int remainingSeconds) {
    return countdownTitle(kind) + QStringLiteral(" in ") + QString::number(remainingSeconds) +
           (remainingSeconds == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

QString scrollingStartMessage() {
    return QStringLiteral("Preparing scrolling capture…");
}

// Names the Finish button, whose label is set elsewhere, as in the status HUD; the two have to
// change together.
QString scrollingStartDetail() {
    return QStringLiteral("Scroll down slowly, then choose Finish.");
}

QString scrollingMessage() {
    return QStringLiteral("Scrolling capture");
}

QString scrollingDetail() {
    return QStringLiteral("Follow the arrows to scroll.");
}

QString scrollingLimitMessage() {
    return QStringLiteral("Capture size limit reached");
}

// Both this text and the one for a stopped capture offer to save, because the part stitched so far
// is kept in either case.
QString scrollingLimitDetail() {
    return QStringLiteral("Save the captured portion, or choose Cancel.");
}

QString scrollingStoppedMessage() {
    return QStringLiteral("Scrolling capture stopped");
}

QString scrollingStoppedDetail() {
    return QStringLiteral("The screen could no longer be read. Save the captured portion, or choose Cancel.");
}

QString scrollingSavingMessage() {
    return QStringLiteral("Saving capture…");
}

QString scrollingSavingDetail() {
    return QStringLiteral("Adding the stitched image to Pandelworth and the clipboard.");
}

QString failureTitle() {
    return QStringLiteral("Could not capture the screen");
}

QString saveFailedMessage() {
    return QStringLiteral("Could not save the capture");
}

// Refers to the HUD's Retry Save and Cancel buttons, so a change of their labels has to be
// repeated here.
QString saveFailedDetail() {
    return QStringLiteral("The image is still here. Retry saving it to Pandelworth, or Cancel.");
}

QString repeatUnavailableTitle() {
    return QStringLiteral("Take a new area screenshot first");
}

// Differs from the next text in its advice: capturing the area again would not make it repeatable
// on such a display.
QString repeatUnrecognisedDetail() {
    return QStringLiteral(
        "Your last area was on a display that reports neither a monitor identity nor an output name, so "
        "Pandelworth cannot find it again. Capture the area again each time.");
}

QString repeatUnavailableDetail() {
    return QStringLiteral(
        "The previous area is unavailable, or its display size has changed. Capture an area "
        "to remember it.");
}

QString permissionTitle() {
    return QStringLiteral("Allow screen capture for Pandelworth");
}

QString permissionDetail() {
    // No permission guards the screen here: the display refused to be read.
    return QStringLiteral(
        "Pandelworth could not read the screen of this display. Make sure the display allows "
        "screen capture, then try again.");
}

} // namespace brovik::CaptureFlowText
