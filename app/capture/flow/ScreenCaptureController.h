#pragma once

#include "app/capture/flow/CaptureTask.h"
#include "app/capture/flow/SavedCaptureArea.h"
#include "app/capture/flow/ScreenCaptureDesktop.h"
#include "app/capture/flow/ScreenCaptureKind.h"
#include "app/capture/screens/CaptureRegion.h"
#include "app/capture/screens/ScreenImageSource.h"
#include "app/capture/scrolling/ScrollCaptureDirection.h"
#include "core/support/Error.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace brovik {

class CaptureAreaPicker;
class CaptureFlash;
class ShellClock;
class UserDefaults;

// The one object through which every screen capture runs: area, full-screen, scrolling
// and text captures from the menu and the hot keys, the repeat of the last area and the
// Capture Area automation. One capture at a time. It owns that capture's state (its
// task, the area picker, the flash, outline and status panels, the Escape monitor, the
// encoded picture waiting to be saved, a waiting automation request) and publishes a
// small status that the HUD observes; everything it needs of the rest of the program
// comes in as callbacks. Interface thread only.
class ScreenCaptureController : public QObject {
    Q_OBJECT
public:
    // Delivers the recognised text of an image, or an error (TextRecognitionError, the
    // cancellation error once `stop` is requested).
    using RecognizeText = std::function<void(const QImage& image, std::stop_token stop,
                                             std::function<void(CaptureOutcome<QString>)> done)>;
    using SaveImage = std::function<void(const QByteArray& png, const std::optional<QString>& sourceAppName,
                                         const std::optional<QString>& sourceBundleID)>; // throws Error
    using SaveText = std::function<void(const QString& text, const std::optional<QString>& sourceAppName,
                                        const std::optional<QString>& sourceBundleID)>;
    using AutomationCompletion = std::function<void(CaptureOutcome<QByteArray>)>;

    // What the application gives the controller.
    struct Callbacks {
        // Before the area picker opens: hides the bar and the capture previews.
        std::function<void()> prepare;
        // Stores the picture; throws Error when it could not.
        SaveImage save;
        // After a successful save, once the capture has finished.
        std::function<void()> saved;
        // The last step of every capture's end.
        std::function<void()> ended;
        // Whether the screen may be read.
        std::function<bool()> requestAccess;
        MakeScreenImageSource makeSource;
        RecognizeText recognizeText;
        SaveText saveText;
        std::function<void()> presentRecognitionTimeout;
    };

    struct Environment {
        ScreenCaptureDesktop* desktop = nullptr; // required
        // Where the last area is remembered; none means the standard defaults.
        UserDefaults* defaults = nullptr;
        // The waits of a capture; none means the system clock.
        ShellClock* clock = nullptr;
        // Runs blocking work (freezing, sources, encoding) off the interface thread;
        // none means the global thread pool.
        std::function<void(std::function<void()>)> runInBackground;
        // Runs the stitching of a scrolling capture, one piece after the other, off the
        // interface thread; none means each scrolling capture's own serial worker.
        std::function<void(std::function<void()>)> runStitching;
    };

    // Waits of the capture flow.
    static constexpr std::chrono::milliseconds settleDelay{250};
    static constexpr std::chrono::milliseconds preparingDelay{150};
    static constexpr std::chrono::milliseconds countdownStep{1000};
    // After a panel of ours was hidden, before a live picture: the display server and
    // the windows below need a moment to paint what the panel covered.
    static constexpr std::chrono::milliseconds hiddenPanelSettle{120};
    // The flash: shown at full strength, faded out, removed.
    static constexpr std::chrono::milliseconds flashHold{80};
    static constexpr std::chrono::milliseconds flashFade{220};
    static constexpr std::chrono::milliseconds flashRemoval{240};
    // The HUD's size and its place below the top of the rectangle it is shown on.
    static constexpr double hudWidth = 500;
    static constexpr double hudHeight = 90;
    static constexpr double hudTopInset = 45;

    // Reads the remembered area from the defaults once.
    ScreenCaptureController(Callbacks callbacks, Environment environment, QObject* parent = nullptr);
    // Drops a capture that still runs without ending it (no callbacks).
    ~ScreenCaptureController() override;

    // Starts a capture of `kind` on the screen under the pointer after `delay` seconds;
    // a preset region skips the picker. While a capture runs it only brings the HUD
    // forward.
    void start(ScreenCaptureKind kind, int delay, std::optional<CaptureRegion> region = std::nullopt);
    // Captures the remembered area again, or explains in an alert why it cannot.
    void repeatLastArea();
    // The Capture Area automation: an interactive area capture (or one of `region`)
    // whose PNG data, or error, `done` receives exactly once. A stop requested on
    // `cancellation` cancels the capture while it is still this request's.
    void automationCapture(std::optional<CaptureRegion> region, std::stop_token cancellation,
                           AutomationCompletion done);
    // Escape, the Cancel buttons, the picker's cancel while text is read.
    void cancel();
    // Ends the capture and resets its state; calls `ended`.
    void finish();
    // The Finish button: asks a scrolling capture to finish.
    void requestFinish();
    // Hands the pending picture to `save`; after a failure the HUD offers Retry Save.
    void savePendingCapture();
    // The alert shown when the screen cannot be read.
    void presentScreenCapturePermissionAlert();

    // The flash over a region's area, the outline around it, and the status HUD at the
    // top of a rectangle in global screen points (made once per capture, then only
    // brought forward).
    void flash(const CaptureRegion& region);
    void showOutline(const CaptureRegion& region);
    void showHUD(const QRectF& frame);
    // Where the status HUD goes for a rectangle in global screen points.
    static QRectF hudFrame(const QRectF& frame);
    // The scrolling capture panel beside the region's area, in the HUD's place for the
    // rest of the capture.
    void showScrollingPanel(const CaptureRegion& region);

    // Waits of the scrolling capture.
    static constexpr std::chrono::milliseconds scrollingStartDelay{250};
    static constexpr std::chrono::milliseconds scrollingFramePause{30};
    static constexpr std::chrono::milliseconds scrollingPreviewInterval{200};
    static constexpr std::chrono::milliseconds scrollingIdleCheck{200};
    // The scrolling capture of a region: frames of `source` stitched while the user
    // scrolls, until Finish leaves the PNG in pendingImage() (or an error ends it). It
    // neither stops the source nor saves.
    CaptureSuspension<CaptureDone> runScrollingCapture(std::shared_ptr<ScreenImageSource> source,
                                                       const CaptureRegion& region, std::stop_token stop);
    // Writes the scrolling status, each value only when it changes.
    void updateScrollingStatus(std::optional<ScrollCaptureDirection> direction, bool canFinish,
                               const QString& message, const QString& detail);

    // The published status.
    bool isCapturing() const { return isCapturing_; }
    const QString& message() const { return message_; }
    const QString& detail() const { return detail_; }
    bool canFinish() const { return canFinish_; }
    bool canRetrySave() const { return canRetrySave_; }
    const QImage& previewImage() const { return previewImage_; }
    QSize capturedSize() const { return capturedSize_; }
    std::optional<ScrollCaptureDirection> scrollDirection() const { return scrollDirection_; }
    // The frame of the screen of the latest capture; never cleared.
    std::optional<QRectF> captureScreenFrame() const { return captureScreenFrame_; }

    void setMessage(const QString& message, const QString& detail);
    void setCanFinish(bool canFinish);
    void setPreviewImage(const QImage& image);
    void setCapturedSize(QSize capturedSize);
    void setScrollDirection(std::optional<ScrollCaptureDirection> direction);

    // The capture's state, for the scrolling capture and tests.
    const std::optional<QByteArray>& pendingImage() const { return pendingImage_; }
    void setPendingImage(std::optional<QByteArray> png) { pendingImage_ = std::move(png); }
    const std::optional<CaptureRegion>& pendingArea() const { return pendingArea_; }
    bool finishRequested() const { return finishRequested_; }
    const std::optional<SavedCaptureArea>& lastArea() const { return lastArea_; }
    CaptureAreaPicker* picker() const { return picker_.get(); }
    CapturePanel* hud() const { return hud_.get(); }
    CapturePanel* outline() const { return outline_.get(); }
    CapturePanel* captureFlash() const;
    bool hasRunningTask() const { return task_ && !task_->hasEnded(); }
    bool hasAutomationRequest() const { return bool(automationContinuation_); }

signals:
    // A published value changed.
    void changed();

private:
    struct Flow {
        ScreenCaptureKind kind;
        int delay;
        std::optional<CaptureRegion> presetRegion;
        CaptureScreen screen;
    };

    static CaptureTask run(std::shared_ptr<CaptureTaskState> task, QPointer<ScreenCaptureController> weak,
                           Flow flow);
    static CaptureTask scrollingLoop(std::shared_ptr<CaptureTaskState> task,
                                     QPointer<ScreenCaptureController> weak,
                                     std::shared_ptr<ScreenImageSource> source, CaptureRegion region,
                                     std::stop_token stop, CaptureSuspension<CaptureDone>::Deliver deliver);
    // Uptime of the capture's clock, in seconds.
    double uptime() const;
    void captureAreaForAutomation(std::optional<CaptureRegion> region, quint64 requestID,
                                  AutomationCompletion done);
    // Takes the waiting automation request and answers it.
    void resumeAutomation(CaptureOutcome<QByteArray> outcome);
    std::optional<CaptureScreen> screenUnderPointer();
    CaptureSuspension<CaptureDone> sleep(std::chrono::milliseconds duration, std::stop_token stop);
    void endFlash();
    void publish();

    Callbacks callbacks_;
    ScreenCaptureDesktop& desktop_;
    UserDefaults& defaults_;
    ShellClock& clock_;
    std::function<void(std::function<void()>)> runInBackground_;
    std::function<void(std::function<void()>)> runStitching_;

    bool isCapturing_ = false;
    std::optional<QRectF> captureScreenFrame_;
    QString message_;
    QString detail_;
    bool canFinish_ = false;
    bool canRetrySave_ = false;
    QImage previewImage_;
    QSize capturedSize_{0, 0};
    std::optional<ScrollCaptureDirection> scrollDirection_;
    std::shared_ptr<CaptureTaskState> task_;
    std::unique_ptr<CaptureAreaPicker> picker_;
    std::unique_ptr<CapturePanel> hud_;
    std::unique_ptr<CapturePanel> outline_;
    std::shared_ptr<CaptureFlash> captureFlash_;
    std::shared_ptr<void> cancelMonitor_;
    bool finishRequested_ = false;
    std::optional<QByteArray> pendingImage_;
    std::optional<CaptureRegion> pendingArea_;
    std::optional<SavedCaptureArea> lastArea_;
    // Whether the last area was taken on a display that has no identity.
    bool lastAreaUnrecognised_ = false;
    std::optional<quint64> automationID_;
    AutomationCompletion automationContinuation_;
    quint64 nextAutomationID_ = 1;
    std::optional<QString> sourceAppName_;
    std::optional<QString> sourceBundleID_;
    // Every task that has not ended, so that none outlives the controller.
    std::vector<std::shared_ptr<CaptureTaskState>> tasks_;
};

} // namespace brovik
