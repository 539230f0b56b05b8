/*
 * Runs one capture at a time and holds the state its panels show. start claims the controller
 * through isCapturing_, notes the source application and launches the capture task, whose progress
 * the setters store and announce. savePendingCapture hands over the pending picture: on success it
 * remembers the area and calls finish, on failure it keeps the picture for a retry. finish takes
 * down the windows and clears the state but does not answer an automation request;
 * resumeAutomation does that. State changes belong on the interface thread, so an automation
 * request's cancellation is queued to it.
 */
#include "app/capture/flow/ScreenCaptureController.h"

#include "app/capture/flow/CaptureAutomationFailure.h"
#include "app/capture/flow/CaptureFlash.h"
#include "app/capture/flow/CaptureFlowText.h"
#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/capture/scrolling/ScrollingCapturePanelContent.h"
#include "app/windowing/ShellClock.h"
#include "core/model/UserDefaults.h"
#include "core/support/Logging.h"
#include "core/support/ScreenArea.h"

#include <QThreadPool>

#include <algorithm>

namespace brovik {

// The environment must name a desktop, which is dereferenced unchecked. Defaults, clock and
// background runner have fallbacks; runStitching_ stays empty when none is given.
ScreenCaptureController::ScreenCaptureController(Callbacks callbacks, Environment environment,
                                                 QObject* parent)
    : QObject(parent)
    , callbacks_(std::move(callbacks))
    , desktop_(*environment.desktop)
    , defaults_(environment.defaults ? *environment.defaults : UserDefaults::standard())
    , clock_(environment.clock ? *environment.clock : ShellClock::system())
    , runInBackground_(std::move(environment.runInBackground))
    , runStitching_(std::move(environment.runStitching)) {
    if (!runInBackground_)
        runInBackground_ = [](std::function<void()> work) {
            QThreadPool::globalInstance()->start(std::move(work));
        };
    // Read once; a value that does not decode is left as it is.
    if (const std::optional<QByteArray> stored = defaults_.data(SavedCaptureArea::defaultsKey))
        lastArea_ = SavedCaptureArea::decode(*stored);
}

ScreenCaptureController::~ScreenCaptureController() {
    // A task still waiting is dropped with its frame; nothing it waits for reaches it.
    for (const auto& task : tasks_) {
        // The stop comes first so that background work holding the token learns of it. A suspended
        // step answers the stop with a queued delivery, which finds its slot gone once abandon has
        // destroyed the frame.
        task->stop.request_stop();
        task->abandon();
    }
    if (captureFlash_)
        captureFlash_->cancel();
}

CapturePanel* ScreenCaptureController::captureFlash() const {
    return captureFlash_ ? captureFlash_->panel() : nullptr;
}

void ScreenCaptureController::publish() {
    emit changed();
}

void ScreenCaptureController::setMessage(const QString& message, const QString& detail) {
    if (message_ == message && detail_ == detail)
        return;
    message_ = message;
    detail_ = detail;
    publish();
}

void ScreenCaptureController::setCanFinish(bool canFinish) {
    if (canFinish_ == canFinish)
        return;
    canFinish_ = canFinish;
    publish();
}

// Publishes for each picture, even an identical one; comparing two QImages can mean going through
// their pixels.
void ScreenCaptureController::setPreviewImage(const QImage& image) {
    previewImage_ = image;
    publish();
}

void ScreenCaptureController::setCapturedSize(QSize capturedSize) {
    if (capturedSize_ == capturedSize)
        return;
    capturedSize_ = capturedSize;
    publish();
}

// Stores all four values before a single changed signal, so listeners do not see a new message
// beside an old direction, and an update that changes nothing stays silent.
void ScreenCaptureController::updateScrollingStatus(std::optional<ScrollCaptureDirection> direction,
                                                    bool canFinish, const QString& message,
                                                    const QString& detail) {
    bool changed = false;
    if (scrollDirection_ != direction) {
        scrollDirection_ = direction;
        changed = true;
    }
    if (canFinish_ != canFinish) {
        canFinish_ = canFinish;
        changed = true;
    }
    if (message_ != message) {
        message_ = message;
        changed = true;
    }
    if (detail_ != detail) {
        detail_ = detail;
        changed = true;
    }
    if (changed)
        publish();
}

void ScreenCaptureController::setScrollDirection(std::optional<ScrollCaptureDirection> direction) {
    if (scrollDirection_ == direction)
        return;
    scrollDirection_ = direction;
    publish();
}

// Takes the first screen in list order that holds the pointer. A pointer outside every frame falls
// back to the main screen, which may be none.
std::optional<CaptureScreen> ScreenCaptureController::screenUnderPointer() {
    const QPointF pointer = desktop_.pointer();
    for (const CaptureScreen& screen : desktop_.screens()) {
        if (globalFrameContains(screen.frame, pointer))
            return screen;
    }
    return desktop_.mainScreen();
}

void ScreenCaptureController::start(ScreenCaptureKind kind, int delay, std::optional<CaptureRegion> region) {
    // A second start drops its arguments and only brings the present panel forward.
    if (isCapturing_) {
        if (hud_)
            hud_->orderFront();
        return;
    }
    const std::optional<CaptureScreen> screen = screenUnderPointer();
    if (!screen) {
        // No screen at all: an automation request that waits for this capture fails
        // instead of waiting for ever.
        resumeAutomation(CaptureAutomationFailureError::make(CaptureAutomationFailure::noDisplay));
        return;
    }
    // Noted now because the save comes later, when another application may be in front.
    const CaptureSourceApplication source = desktop_.frontmostApplication();
    sourceAppName_ = source.name;
    sourceBundleID_ = source.bundleID;
    isCapturing_ = true;
    cancelMonitor_ = desktop_.monitorEscape([weak = QPointer<ScreenCaptureController>(this)] {
        if (weak)
            weak->cancel();
    });
    // finish does not clear finishRequested_, so without this a request left from the previous
    // capture would carry over into the new one.
    finishRequested_ = false;
    canFinish_ = false;
    canRetrySave_ = false;
    publish();

    // A finished capture's task may still be unwinding, so states are dropped only once their
    // frames have ended; until then the destructor must be able to reach them.
    std::erase_if(tasks_, [](const auto& task) { return task->hasEnded(); });
    auto task = std::make_shared<CaptureTaskState>();
    // Both members are set before run, because a capture task works up to its first suspension
    // inside the call and cancel needs task_ from the start.
    task_ = task;
    tasks_.push_back(task);
    run(task, QPointer<ScreenCaptureController>(this), Flow{kind, delay, region, *screen});
}

void ScreenCaptureController::repeatLastArea() {
    if (isCapturing_)
        return;
    if (lastArea_) {
        const std::optional<CaptureRegion> region = lastArea_->region(
            desktop_.screens(), [this](quint32 displayID) { return desktop_.displayUUID(displayID); });
        if (region) {
            start(ScreenCaptureKind::area, 0, region);
            return;
        }
    }
    // Reached without a remembered area, or when no present screen matches it, for example because
    // its display is gone or has another size.
    desktop_.alert(CaptureFlowText::repeatUnavailableTitle(),
                   lastAreaUnrecognised_ ? CaptureFlowText::repeatUnrecognisedDetail()
                                         : CaptureFlowText::repeatUnavailableDetail());
}

void ScreenCaptureController::automationCapture(std::optional<CaptureRegion> region,
                                                std::stop_token cancellation, AutomationCompletion done) {
    if (isCapturing_) {
        done(CaptureAutomationFailureError::make(CaptureAutomationFailure::busy));
        return;
    }
    if (desktop_.screens().isEmpty()) {
        done(CaptureAutomationFailureError::make(CaptureAutomationFailure::noDisplay));
        return;
    }
    if (cancellation.stop_requested()) {
        done(CancellationError::make());
        return;
    }
    // The number tells requests apart: if request 7 has ended and 8 is running, a late
    // cancellation of 7 compares 7 with 8 and does nothing.
    const quint64 requestID = nextAutomationID_++;
    // The request's own cancellation may come from any thread and at any time: it only
    // cancels the capture while that capture is still this request's.
    auto onCancel = std::make_shared<std::optional<std::stop_callback<std::function<void()>>>>();
    // A stop that arrives after the check above runs this callback inside emplace. As the callback
    // only queues its work, the comparison takes place after captureAreaForAutomation has set
    // automationID_.
    onCancel->emplace(cancellation,
                      std::function<void()>([weak = QPointer<ScreenCaptureController>(this), requestID] {
                          QMetaObject::invokeMethod(
                              QCoreApplication::instance(),
                              [weak, requestID] {
                                  if (weak && weak->automationID_ == requestID)
                                      weak->cancel();
                              },
                              Qt::QueuedConnection);
                      }));
    captureAreaForAutomation(region, requestID,
                             [onCancel, done = std::move(done)](CaptureOutcome<QByteArray> outcome) {
                                 // Destroying the stop callback waits for one that is running on
                                 // another thread. That cannot deadlock, since the callback queues
                                 // its work and does not wait for this thread.
                                 onCancel->reset();
                                 done(std::move(outcome));
                             });
}

void ScreenCaptureController::captureAreaForAutomation(std::optional<CaptureRegion> region, quint64 requestID,
                                                       AutomationCompletion done) {
    // Requires that no capture is running, which automationCapture has checked: start would return
    // early and leave the new completion unanswered.
    automationID_ = requestID;
    automationContinuation_ = std::move(done);
    start(ScreenCaptureKind::area, 0, region);
}

void ScreenCaptureController::resumeAutomation(CaptureOutcome<QByteArray> outcome) {
    // The completion is moved out and the members are cleared before it is called, so it may make
    // a new request from inside, and a second resume does nothing. The explicit null is needed
    // because a moved-from std::function has an unspecified value.
    AutomationCompletion continuation = std::move(automationContinuation_);
    automationContinuation_ = nullptr;
    automationID_.reset();
    if (continuation)
        continuation(std::move(outcome));
}

void ScreenCaptureController::cancel() {
    // This only asks the task to stop; the task learns of it later, from the event loop or at its
    // own check.
    if (task_)
        task_->stop.request_stop();
    // picker_ is tested again after finish, in case it was reset while the picker was delivering
    // its result.
    if (picker_) {
        picker_->finish(CancellationError::make());
        if (picker_)
            picker_->closePanels();
    }
    // After a failed save the capture stays open until a retry works or it is given up here, so
    // the waiting request is answered and the state cleared at this point.
    if (canRetrySave_) {
        resumeAutomation(CancellationError::make());
        finish();
    }
}

void ScreenCaptureController::finish() {
    scrollDirection_.reset();
    if (picker_) {
        picker_->finish(CancellationError::make());
        if (picker_) {
            picker_->closePanels();
            picker_->dismissToolbar();
        }
        picker_.reset();
    }
    if (hud_)
        hud_->orderOut();
    hud_.reset();
    if (outline_)
        outline_->orderOut();
    outline_.reset();
    endFlash();
    previewImage_ = QImage();
    capturedSize_ = QSize(0, 0);
    cancelMonitor_.reset();
    // Only lets go of the current task. Its state remains in tasks_, so a frame that has not ended
    // is not destroyed by this.
    task_.reset();
    pendingImage_.reset();
    pendingArea_.reset();
    // Cleared before publish and ended, so that a listener starting a new capture from either is
    // not turned away as busy.
    isCapturing_ = false;
    canFinish_ = false;
    canRetrySave_ = false;
    publish();
    if (callbacks_.ended)
        callbacks_.ended();
}

void ScreenCaptureController::endFlash() {
    // The member is emptied before cancel runs, so captureFlash() already reports no panel during
    // the call.
    if (const std::shared_ptr<CaptureFlash> flash = std::exchange(captureFlash_, nullptr))
        flash->cancel();
}

void ScreenCaptureController::requestFinish() {
    if (!canFinish_)
        return;
    // Leaves a flag rather than stopping the task. With canFinish_ now false, a repeated request
    // is ignored until finishing is allowed again.
    finishRequested_ = true;
    canFinish_ = false;
    publish();
}

void ScreenCaptureController::savePendingCapture() {
    if (!pendingImage_)
        return;
    try {
        callbacks_.save(*pendingImage_, sourceAppName_, sourceBundleID_);
    } catch (const Error& error) {
        qCCritical(lcScreenCapture, "Capture save failed: %s:%lld", qUtf8Printable(error.domain),
                   static_cast<long long>(error.code));
        // The fields are set directly, not through setMessage and setCanFinish, so that the whole
        // failed state goes out in one signal. pendingImage_ is kept, and the next call tries the
        // same picture.
        message_ = CaptureFlowText::saveFailedMessage();
        detail_ = CaptureFlowText::saveFailedDetail();
        canRetrySave_ = true;
        canFinish_ = false;
        publish();
        if (const std::optional<QRectF> visible = desktop_.mainVisibleFrame())
            showHUD(*visible);
        return;
    }
    // Reached only after a save that worked, so a failed capture does not replace the remembered
    // area. A record that cannot be encoded leaves both lastArea_ and the stored value as they
    // were.
    if (pendingArea_) {
        const std::optional<SavedCaptureArea> area = SavedCaptureArea::from(
            *pendingArea_, [this](quint32 displayID) { return desktop_.displayUUID(displayID); });
        if (area) {
            if (const std::optional<QByteArray> encoded = area->encoded()) {
                lastArea_ = area;
                defaults_.set(SavedCaptureArea::defaultsKey, *encoded);
            }
        }
        // A display that cannot be told apart from others keeps no area: the
        // repeat says so instead of asking for a capture that cannot help.
        lastAreaUnrecognised_ = !area;
    }
    // Kept before finish(), which drops the pending picture: the waiting automation
    // request receives what was saved.
    const QByteArray saved = *pendingImage_;
    // finish runs before the completion is called, so an automation client that asks for its next
    // capture from there is not told the controller is busy.
    finish();
    if (callbacks_.saved)
        callbacks_.saved();
    resumeAutomation(saved);
}

void ScreenCaptureController::presentScreenCapturePermissionAlert() {
    desktop_.alert(CaptureFlowText::permissionTitle(), CaptureFlowText::permissionDetail());
}

// Centres the panel below the top edge. For a frame at 0,0 of 1440 by 900 and a panel of 500 by
// 90, x is 720 - 250 = 470 and y is 810 less the inset.
QRectF ScreenCaptureController::hudFrame(const QRectF& frame) {
    // Global screen points grow upwards: the top edge is the rectangle's bottom().
    return QRectF(frame.center().x() - hudWidth / 2, frame.bottom() - hudTopInset - hudHeight, hudWidth,
                  hudHeight);
}

void ScreenCaptureController::flash(const CaptureRegion& region) {
    // A flash already there ends on its own.
    captureFlash_ = CaptureFlash::show(
        desktop_.makeFlash(region.areaRect()), QPointer<CaptureAreaPicker>(picker_.get()), clock_,
        CaptureFlash::Timing{flashHold, flashFade, flashRemoval}, desktop_.canFade());
}

void ScreenCaptureController::showOutline(const CaptureRegion& region) {
    // Grown by 2 points on each side, so the 2-point frame lies around the captured area and not
    // on it: an area of 100 by 50 gets a window of 104 by 54.
    outline_ = desktop_.makeOutline(region.areaRect().adjusted(-2, -2, 2, 2));
    outline_->orderFront();
    // The outline has just been raised, so the panel is raised again to stay above it.
    if (hud_)
        hud_->orderFront();
}

void ScreenCaptureController::showHUD(const QRectF& frame) {
    // A panel already there is reused where it stands, and frame is then ignored.
    if (!hud_)
        hud_ = desktop_.makeStatusHud(hudFrame(frame), *this);
    hud_->orderFront();
}

void ScreenCaptureController::showScrollingPanel(const CaptureRegion& region) {
    const QRectF area = region.areaRect();
    // The visible part of the region's screen; the whole screen when none matches.
    const QRectF bounds = desktop_.visibleFrame(region.screenFrame).value_or(region.screenFrame);
    const QRectF frame = scrollingPanelFrame(area, bounds, ScrollingCapturePanelContent::minimumHeight);
    // Unlike showHUD, this replaces whatever panel hud_ holds.
    hud_ = desktop_.makeScrollingPanel(frame, *this);
    hud_->orderFront();
}

double ScreenCaptureController::uptime() const {
    // Seconds since the epoch by the controller's clock, with the milliseconds kept as a fraction:
    // 1500 ms gives 1.5. Readings are meaningful against each other.
    return double(clock_.now().toMSecsSinceEpoch()) / 1000.0;
}

CaptureSuspension<CaptureDone> ScreenCaptureController::sleep(std::chrono::milliseconds duration,
                                                              std::stop_token stop) {
    // The step captures the clock and not the controller. When the stop comes first, the timer
    // still fires, but its delivery finds the outcome already set or the slot gone and is dropped.
    ShellClock* clock = &clock_;
    return CaptureSuspension<CaptureDone>(
        [clock, duration](CaptureSuspension<CaptureDone>::Deliver deliver) {
            clock->singleShot(duration, QCoreApplication::instance(), [deliver] { deliver(CaptureDone{}); });
        },
        std::move(stop));
}

} // namespace brovik
