#pragma once

#include "app/capture/previews/CapturePreviewStack.h"
#include "core/model/CapturePreviewDuration.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class ClipContent;
class CapturePreviewController;

// The floating window that holds the preview column. Frames are in global screen
// points (y up). Shown without activating the program.
class CapturePreviewPanel {
public:
    virtual ~CapturePreviewPanel() = default;

    virtual void setFrame(const QRectF& frame) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
};

// Shows each stored screenshot as a tile in a column at the bottom-left corner of the
// screen it was taken on. The tiles count down by the time that really passed (a timer
// every 0.25 s reads the clock) and close by themselves; a new capture replaces the
// earlier previews but the pinned ones. Hidden while a capture runs, and that time is
// not counted. Interface thread only.
class CapturePreviewController : public QObject {
    Q_OBJECT
public:
    using Item = CapturePreviewStack::Item;

    struct Environment {
        // Seconds of a monotonic clock; none means the system's.
        std::function<double()> uptime;
        // Makes the panel over the controller's stack; none means the real window.
        std::function<std::unique_ptr<CapturePreviewPanel>(CapturePreviewController&)> makePanel;
        // The pointer in global screen points; none means the real one.
        std::function<QPointF()> pointer;
    };

    static constexpr int tickInterval = 250; // milliseconds
    static constexpr double panelWidth = 232;
    static constexpr double panelInset = 8;
    static constexpr double tileSpacing = 192;
    static constexpr double screenMargin = 32;

    explicit CapturePreviewController(Environment environment = {}, QObject* parent = nullptr);
    ~CapturePreviewController() override;

    CapturePreviewStack& stack() { return stack_; }
    CapturePreviewPanel* panel() const { return panel_.get(); }
    bool isTimerRunning() const { return timer_.isActive(); }
    bool isSuspended() const { return suspended_; }

    // The visible frame (without panels and docks) of the screen the column goes on, in
    // global screen points.
    const std::optional<QRectF>& screen() const { return screen_; }
    void setScreen(std::optional<QRectF> visibleFrame) { screen_ = std::move(visibleFrame); }
    // Puts content on the clipboard; cleared by closeAll().
    void setCopy(std::function<void(const ClipContent&)> copy) { copy_ = std::move(copy); }
    bool hasCopy() const { return bool(copy_); }

    // The frame the column keeps clear of (the clipboard bar while it shows), in global
    // screen points; none when nothing is to be avoided. Lays the column out again.
    const std::optional<QRectF>& avoidedFrame() const { return avoided_; }
    void setAvoidedFrame(std::optional<QRectF> frame);

    // The room of a visible frame that the column may use beside `avoided`: above it
    // when it runs along the bottom under the column (the bar's bottom layout), right
    // of it when it stands along the left edge (the side layout); the whole visible
    // frame when it leaves the column alone, or leaves it no room for one tile.
    static QRectF roomBeside(const QRectF& visibleFrame, const std::optional<QRectF>& avoided);
    // The panel's frame for `count` tiles on a visible frame: at the bottom-left corner
    // of the room beside `avoided`, growing upwards, at most that room's height less 32.
    static QRectF panelFrame(const QRectF& visibleFrame, qsizetype count,
                             const std::optional<QRectF>& avoided = std::nullopt);

    void makePanel();
    void layout();
    void startTimer();
    void closeAll();
    // A capture begins: the panel hides and no tile keeps a hover it will never leave.
    void suspend();
    // The capture has ended: the panel shows again, counting from now.
    void resume();
    // One fire of the countdown timer.
    void tickTimer();

    // The tile's own buttons. `open` passes the pointer to the item's open callback, also
    // when the controller is gone by then.
    void openItem(const Item& item);
    void dismissItem(const Item& item);
    void copyItem(const Item& item);
    // Removes a preview, then lays out the rest or closes when none is left.
    void removeItem(const QUuid& id);

    // The user chose another duration: off closes every preview; any other value gives
    // every preview, pinned or not, that full duration.
    void applyDuration(CapturePreviewDuration duration);

private:
    double uptime() const;

    Environment environment_;
    CapturePreviewStack stack_;
    std::unique_ptr<CapturePreviewPanel> panel_;
    QTimer timer_;
    double lastTick_ = 0;
    std::optional<QRectF> screen_;
    std::optional<QRectF> avoided_;
    bool suspended_ = false;
    std::function<void(const ClipContent&)> copy_;
};

} // namespace brovik
