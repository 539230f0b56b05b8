/*
 * Works out where the scrolling capture panel sits and what it shows, with no widget involved. A
 * content value is a snapshot of the controller's state plus closures that call back into it, so
 * showing a later state takes a new snapshot. The action button's title, enabled state and effect
 * derive from the same two flags and so agree within one snapshot.
 */
#include "app/capture/scrolling/ScrollingCapturePanelContent.h"

#include "app/capture/flow/ScreenCaptureController.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace brovik {

QRectF scrollingPanelFrame(const QRectF& area, const QRectF& bounds, double minimumHeight) {
    using Content = ScrollingCapturePanelContent;
    // Global points grow upwards: a rectangle's top edge is its bottom().
    const QRectF visible =
        bounds.adjusted(Content::margin, Content::margin, -Content::margin, -Content::margin);
    // Example with bounds from 0 to 1920 and an area from 400 to 1700: the inset bounds end at
    // 1908, the right side would need 1712 + 300 = 2012, so the panel goes left, to 400 - 300 - 12
    // = 88.
    const double width = std::min(visible.width(), Content::width);
    // The inset bounds have the last word, even over the minimum: an area 200 high asks for 480,
    // but bounds 400 high allow only 376.
    const double height =
        std::min({visible.height(), Content::maximumHeight, std::max(area.height(), minimumHeight)});
    double x = area.right() + Content::margin;
    if (x + width > visible.right()) {
        x = area.left() - width - Content::margin;
        if (x < visible.left())
            x = visible.right() - width;
    }
    x = std::min(visible.right() - width, std::max(x, visible.left()));
    // Lines up the two top edges; a panel taller than the area hangs below it, and the clamp then
    // lifts it if it would cross the lower bound.
    double y = area.bottom() - height;
    y = std::min(visible.bottom() - height, std::max(visible.top(), y));
    return QRectF(x, y, width, height);
}

ScrollingCapturePanelContent ScrollingCapturePanelContent::of(ScreenCaptureController& controller) {
    ScrollingCapturePanelContent content;
    content.message = controller.message();
    content.detail = controller.detail();
    content.previewImage = controller.previewImage();
    content.capturedSize = controller.capturedSize();
    content.canFinish = controller.canFinish();
    content.canRetrySave = controller.canRetrySave();
    // The closures may outlive the controller; once it is destroyed the pointer reads null and
    // they do nothing.
    const QPointer<ScreenCaptureController> weak(&controller);
    content.finish = [weak] {
        if (weak)
            weak->requestFinish();
    };
    content.retrySave = [weak] {
        if (weak)
            weak->savePendingCapture();
    };
    content.cancel = [weak] {
        if (weak)
            weak->cancel();
    };
    content.scrollDirection = controller.scrollDirection();
    return content;
}

QString ScrollingCapturePanelContent::sizeText(QSize capturedSize) {
    if (capturedSize.width() == 0 && capturedSize.height() == 0)
        return QCoreApplication::translate("ScrollingCapturePanel", "Waiting for capture");
    return QCoreApplication::translate("ScrollingCapturePanel", "%1 × %2 px")
        .arg(qlonglong(capturedSize.width()))
        .arg(qlonglong(capturedSize.height()));
}

QString ScrollingCapturePanelContent::actionTitle() const {
    return action() == Action::retrySave ? QCoreApplication::translate("ScrollingCapturePanel", "Retry Save")
                                         : QCoreApplication::translate("ScrollingCapturePanel", "Finish");
}

void ScrollingCapturePanelContent::triggerAction() const {
    // Checked again here, so a call made while the button should be disabled has no effect. When
    // both flags are set, the retry wins over finishing.
    if (!actionEnabled())
        return;
    const std::function<void()>& act = action() == Action::retrySave ? retrySave : finish;
    if (act)
        act();
}

namespace ScrollDirectionBadge {

QString label(ScrollCaptureDirection direction) {
    return direction == ScrollCaptureDirection::down
               ? QCoreApplication::translate("ScrollingCapturePanel", "Scroll down")
               : QCoreApplication::translate("ScrollingCapturePanel", "Scroll up a little");
}

double opacity(bool reduceMotion, bool bright) {
    return reduceMotion || bright ? 1.0 : dimOpacity;
}

} // namespace ScrollDirectionBadge

} // namespace brovik
