#pragma once

#include "app/capture/scrolling/ScrollCaptureDirection.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace brovik {

class ScreenCaptureController;

// Where the scrolling capture panel goes, in global screen points (y up): beside the
// captured `area`, 12 points away, on the right when it fits inside `bounds` inset by
// 12, else on the left, else against the right edge (over the area, the last resort);
// at most 300 points wide, as tall as the area but between `minimumHeight` and 640
// points, its top level with the area's top, and always inside the inset bounds.
QRectF scrollingPanelFrame(const QRectF& area, const QRectF& bounds, double minimumHeight);

// What the scrolling capture panel shows, read from the capture controller.
struct ScrollingCapturePanelContent {
    static constexpr double width = 300;
    static constexpr double maximumHeight = 640;
    static constexpr double minimumHeight = 480;
    static constexpr double margin = 12;

    QString message;
    QString detail;
    // The scaled-down stitched image; null while there is none (a spinner shows).
    QImage previewImage;
    // The stitched image's size in pixels; empty while nothing is stitched.
    QSize capturedSize;
    bool canFinish = false;
    bool canRetrySave = false;
    std::function<void()> finish;
    std::function<void()> retrySave;
    std::function<void()> cancel;
    std::optional<ScrollCaptureDirection> scrollDirection;

    // The controller's published state, with its Finish, Retry Save and Cancel.
    static ScrollingCapturePanelContent of(ScreenCaptureController& controller);

    // "Waiting for capture" while both sides are 0, else "1280 × 5400 px".
    static QString sizeText(QSize capturedSize);
    QString sizeText() const { return sizeText(capturedSize); }

    // The button beside Cancel: Retry Save after a failed save, else Finish, enabled
    // only while the capture can finish.
    enum class Action { finish, retrySave };
    Action action() const { return canRetrySave ? Action::retrySave : Action::finish; }
    bool actionEnabled() const { return canRetrySave || canFinish; }
    QString actionTitle() const;
    // Runs what the button beside Cancel stands for.
    void triggerAction() const;
};

// The pulsing arrow over the preview.
namespace ScrollDirectionBadge {
// Accessible name of the arrow.
QString label(ScrollCaptureDirection direction);
// The badge's opacity: steady and full with reduced motion, else between the dim and
// the bright end of its pulse.
double opacity(bool reduceMotion, bool bright);
constexpr double dimOpacity = 0.45;
constexpr int pulseMilliseconds = 850;
} // namespace ScrollDirectionBadge

} // namespace brovik
