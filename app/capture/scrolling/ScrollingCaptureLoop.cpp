// The scrolling capture of ScreenCaptureController: frames of the capture's source are
// stitched by a worker of their own while the user scrolls, the panel follows through
// the controller's published status, and Finish leaves the stitched PNG for saving.
#include "app/capture/flow/CaptureFlowText.h"
#include "app/capture/flow/ScreenCaptureController.h"
#include "app/capture/flow/ScreenCaptureFailure.h"
#include "app/capture/scrolling/ScrollCaptureWorker.h"
#include "core/support/Logging.h"

namespace brovik {

// Wraps the loop in a suspension for the caller to await; the outcome, an error or CaptureDone,
// arrives through `deliver`. The weak pointer covers a controller that is gone by the time the
// lambda runs.
CaptureSuspension<CaptureDone>
ScreenCaptureController::runScrollingCapture(std::shared_ptr<ScreenImageSource> source,
                                             const CaptureRegion& region, std::stop_token stop) {
    return CaptureSuspension<CaptureDone>(
        [weak = QPointer<ScreenCaptureController>(this), source = std::move(source), region,
         stop](CaptureSuspension<CaptureDone>::Deliver deliver) {
            if (!weak) {
                deliver(CancellationError::make());
                return;
            }
            // Ended tasks are dropped here, so the list does not grow with each capture.
            std::erase_if(weak->tasks_, [](const auto& task) { return task->hasEnded(); });
            auto task = std::make_shared<CaptureTaskState>();
            // Registered before the loop is called, so the controller already holds the state
            // should the loop run, or even end, within that call.
            weak->tasks_.push_back(task);
            scrollingLoop(task, weak, source, region, stop, std::move(deliver));
        },
        stop);
}

// The parameters are taken by value because the coroutine's frame outlives the call; references
// could dangle after the first co_await.
CaptureTask ScreenCaptureController::scrollingLoop(std::shared_ptr<CaptureTaskState> task,
                                                   QPointer<ScreenCaptureController> weak,
                                                   std::shared_ptr<ScreenImageSource> source,
                                                   CaptureRegion region, std::stop_token stop,
                                                   CaptureSuspension<CaptureDone>::Deliver deliver) {
    (void)task; // kept by the controller, which drops this loop's frame when it goes
    if (!weak) {
        deliver(CancellationError::make());
        co_return;
    }
    // This raw pointer is used after later awaits without another check, so it relies on the frame
    // going away together with the controller.
    ScreenCaptureController* const self = weak.data();
    using Result = ScrollingImageAssembler::Result;
    using Alignment = ScrollingImageAssembler::Alignment;

    try {
        // 1. Start.
        auto worker = std::make_shared<ScrollCaptureWorker>();
        // A runner set on the controller takes precedence; otherwise stitching goes through the
        // worker's own serial queue. The lambda's shared pointer keeps the worker alive as long as
        // the runner exists.
        std::function<void(std::function<void()>)> runStitching = self->runStitching_;
        if (!runStitching)
            runStitching = [worker](std::function<void()> work) { worker->run(std::move(work)); };
        self->setMessage(CaptureFlowText::scrollingStartMessage(), CaptureFlowText::scrollingStartDetail());
        self->showHUD(region.screenFrame);
        auto starting = self->sleep(scrollingStartDelay, stop);
        co_await starting;
        checkCancellation(stop);
        const double previewInterval = double(scrollingPreviewInterval.count()) / 1000.0;
        // Zero makes the first addition due at once, provided the uptime already exceeds the
        // interval.
        double lastPreview = 0;
        // True while an addition has not been shown yet; a later step then publishes it even if it
        // adds nothing itself.
        bool previewPending = false;
        // The wheel's turns tell apart moves of repetitive content that look alike.
        const ScreenCaptureDesktop::WheelSteps wheel = self->desktop_.monitorWheel();
        // Height after the latest step. Above zero, a failing source no longer ends the capture,
        // as there is something to save.
        qint64 stitchedHeight = 0;
        // Set once no frame is taken any more: the size limit, or a source that failed
        // after something was stitched. The user then finishes or cancels.
        bool waitForFinish = false;

        for (;;) {
            // 2. The next frame, or the final one once Finish was asked.
            const bool finishSnapshot = self->finishRequested_;
            // Carries the failure out of the handler, so that the code below can choose between
            // ending the capture and keeping what is stitched.
            std::optional<Error> sourceFailure;
            QImage frame;
            try {
                // The work gets its own share of the source and the value of `finishSnapshot` as
                // read at the start of this round. A Finish asked during the await therefore does
                // not change which picture is being taken.
                auto taking = inBackground<QImage>(
                    self->runInBackground_,
                    [source, finishSnapshot](std::stop_token token) {
                        return finishSnapshot ? source->finalImage(token) : source->nextImage(token);
                    },
                    stop);
                frame = co_await taking;
            } catch (const Error& error) {
                sourceFailure = error;
            }
            // With a stitched height of 0 the error ends the capture; with 900 it is logged and
            // only the taking of frames stops. A cancellation is rethrown in both cases.
            if (sourceFailure) {
                // What was stitched is kept: a source that fails after the first frame
                // ends the frames, not the capture.
                if (CancellationError::matches(*sourceFailure) || stitchedHeight <= 0)
                    throw *sourceFailure;
                qCCritical(lcScreenCapture, "Scrolling capture frames stopped: %s:%lld %s",
                           qUtf8Printable(sourceFailure->domain), static_cast<long long>(sourceFailure->code),
                           qUtf8Printable(sourceFailure->localizedDescription()));
                checkCancellation(stop);
                if (finishSnapshot)
                    break; // Finish saves what was stitched before
                self->updateScrollingStatus(std::nullopt, true, CaptureFlowText::scrollingStoppedMessage(),
                                            CaptureFlowText::scrollingStoppedDetail());
                // Skips the step and the pause below, so this round goes straight on to the wait
                // for Finish.
                waitForFinish = true;
            }

            if (!waitForFinish) {
                // 3. Step.
                const double stepTime = self->uptime();
                // Without a wheel monitor the step gets no count at all, which is not the same as
                // a count of 0: step() then leaves its running sum untouched.
                const std::optional<int> turned = wheel ? std::optional<int>(wheel()) : std::nullopt;
                auto stepping = inBackground<ScrollCaptureWorker::Step>(
                    runStitching,
                    [worker, frame, stepTime, turned](std::stop_token) {
                        return worker->step(frame, stepTime, turned);
                    },
                    stop);
                const ScrollCaptureWorker::Step step = co_await stepping;
                // A second reading of the clock: `stepTime` dates the frame for the feedback,
                // while this one, taken after the stitching, paces the previews.
                const double now = self->uptime();
                checkCancellation(stop);
                stitchedHeight = step.height;

                // 4. Preview: at most every 0.2 s, at once for the final frame.
                bool publishPreview = false;
                // With an interval of 0.2 s and the last preview at 10.0, an addition at 10.1 is
                // only marked as pending; a step at 10.25 that adds nothing then publishes it.
                const bool due = finishSnapshot || now - lastPreview >= previewInterval;
                if (step.result == Result::added) {
                    self->setCapturedSize(QSize(frame.width(), int(step.height)));
                    publishPreview = due;
                    if (!due)
                        previewPending = true;
                } else {
                    publishPreview = previewPending && due;
                }
                if (publishPreview) {
                    auto previewing = inBackground<std::optional<QImage>>(
                        runStitching, [worker](std::stop_token) { return worker->preview(); }, stop);
                    const std::optional<QImage> preview = co_await previewing;
                    checkCancellation(stop);
                    // No preview becomes a null image, for which the panel shows its waiting note.
                    self->setPreviewImage(preview.value_or(QImage()));
                    previewPending = false;
                    lastPreview = now;
                }

                // 5. Finish asked meanwhile: one last frame, unless this was it.
                if (self->finishRequested_) {
                    // Gives up the loop's share of the pixels before another picture is taken; the
                    // worker still shares them through its last input.
                    frame = QImage();
                    checkCancellation(stop);
                    // If Finish came while an ordinary frame was in work, `finishSnapshot` is
                    // still false and the loop goes round once more for the final image. That
                    // round reads true and, after its step, ends here.
                    if (finishSnapshot)
                        break;
                    continue;
                }

                // 6. Status.
                const bool stitched = step.height > 0;
                const QString message = CaptureFlowText::scrollingMessage();
                const QString detail = CaptureFlowText::scrollingDetail();
                switch (step.result) {
                case Result::added:
                case Result::unchanged:
                    self->updateScrollingStatus(ScrollCaptureDirection::down, true, message, detail);
                    break;
                case Result::unmatched:
                    // The order matters: a frame above the captured end asks for scrolling down
                    // even when the hint is due. Otherwise the hint points up, and without it no
                    // direction is given.
                    if (step.alignment == Alignment::aboveCapturedEnd)
                        self->updateScrollingStatus(ScrollCaptureDirection::down, stitched, message, detail);
                    else if (step.hint)
                        self->updateScrollingStatus(ScrollCaptureDirection::up, stitched, message, detail);
                    else
                        self->updateScrollingStatus(std::nullopt, stitched, message, detail);
                    break;
                case Result::limitReached:
                    // With nothing stitched there is no picture to keep, so the limit is an error;
                    // with some height it only ends the taking of frames.
                    if (!stitched)
                        throw ScreenCaptureFailureError::make(ScreenCaptureFailure::areaTooLarge);
                    self->updateScrollingStatus(std::nullopt, true, CaptureFlowText::scrollingLimitMessage(),
                                                CaptureFlowText::scrollingLimitDetail());
                    waitForFinish = true;
                    break;
                }
            }

            if (!waitForFinish) {
                // 7. Pause.
                if (self->finishRequested_) {
                    frame = QImage();
                    checkCancellation(stop);
                    break;
                }
                auto pausing = self->sleep(scrollingFramePause, stop);
                co_await pausing;
                frame = QImage();
                checkCancellation(stop);
                continue;
            }

            // 8. No more frames: wait for Finish (or Cancel).
            frame = QImage();
            // The condition does not look at the token, so while Finish is not asked a
            // cancellation can leave this loop only through the awaited sleep.
            while (!self->finishRequested_) {
                auto idling = self->sleep(scrollingIdleCheck, stop);
                co_await idling;
            }
            checkCancellation(stop);
            break;
        }

        // 9. Finish.
        self->canFinish_ = false;
        self->scrollDirection_.reset();
        self->message_ = CaptureFlowText::scrollingSavingMessage();
        self->detail_ = CaptureFlowText::scrollingSavingDetail();
        self->publish();
        // pngData() throws when nothing was stitched or encoding fails; the handler below then
        // delivers that error.
        auto encoding = inBackground<QByteArray>(
            runStitching, [worker](std::stop_token) { return worker->pngData(); }, stop);
        const QByteArray png = co_await encoding;
        // Stored before the delivery, so the PNG is in place when the waiting caller goes on.
        self->pendingImage_ = png;
    } catch (const Error& error) {
        // Errors thrown anywhere in the loop leave through here, cancellation included. The return
        // after it keeps the success below from being delivered as well.
        deliver(error);
        co_return;
    }
    deliver(CaptureDone{});
}

} // namespace brovik
