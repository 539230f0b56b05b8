// The capture task of ScreenCaptureController: from the access check to the stored
// picture, the copied text or the scrolling capture, with every failure and every
// cancellation ending in one of three handlers at the end.
#include "app/capture/flow/CaptureAutomationFailure.h"
#include "app/capture/flow/CaptureFlash.h"
#include "app/capture/flow/CaptureFlowText.h"
#include "app/capture/flow/ScreenCaptureController.h"
#include "app/capture/flow/ScreenCaptureFailure.h"
#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/capture/screens/DisplayFreezing.h"
#include "app/textrecognition/TextRecognitionError.h"
#include "core/capture/ScrollingImageAssembler.h"

namespace brovik {

// A coroutine whose parameters are taken by value: they live in its frame, so the stop source, the
// weak pointer and the request outlast every suspension. Kind and delay are copied to locals
// because the picker may replace them.
CaptureTask ScreenCaptureController::run(std::shared_ptr<CaptureTaskState> task,
                                         QPointer<ScreenCaptureController> weak, Flow flow) {
    // 1. The controller outlives its tasks (it drops them when it goes), so it is taken
    // once here.
    if (!weak)
        co_return;
    ScreenCaptureController* const self = weak.data();
    const std::stop_token stop = task->stop.get_token();
    ScreenCaptureKind kind = flow.kind;
    int delay = flow.delay;

    // 2. Access: nothing is shown or frozen before it.
    if (!self->callbacks_.requestAccess || !self->callbacks_.requestAccess()) {
        // The automation request is answered before the capture ends, and the alert comes last.
        // The handlers at the end keep the same order.
        self->resumeAutomation(CaptureAutomationFailureError::make(CaptureAutomationFailure::permission));
        self->finish();
        self->presentScreenCapturePermissionAlert();
        co_return;
    }

    std::shared_ptr<ScreenImageSource> source;
    // Carries the error out of the try block, since co_await is not allowed inside a catch handler
    // and the clean-up below has to wait for the source to stop.
    std::optional<Error> failure;
    try {
        // 3. Freeze every display, the capture screen first. A picture of the screen
        // shows this program's windows here, so when one shows, the bar and the
        // previews are put away and given time to go before the freeze.
        FrozenDisplays frozen;
        // Remembers that prepare() has already run, so that step 4 does not put the windows away a
        // second time.
        bool prepared = false;
        // A preset region and a full-screen capture skip the picker, so nothing is frozen for
        // them: `frozen` stays empty and their picture is taken live.
        if (!flow.presetRegion && kind != ScreenCaptureKind::fullScreen) {
            if (self->desktop_.ownWindowsVisible()) {
                if (self->callbacks_.prepare)
                    self->callbacks_.prepare();
                prepared = true;
                auto settle = self->sleep(settleDelay, stop);
                co_await settle;
            }
            // With screens A, B and C and a capture on B, the order is B, A, C. A screen for which
            // no region can be made is left out.
            QList<CaptureRegion> regions;
            if (const std::optional<CaptureRegion> first = CaptureRegion::make(flow.screen))
                regions.append(*first);
            for (const CaptureScreen& other : self->desktop_.screens()) {
                if (other == flow.screen)
                    continue;
                if (const std::optional<CaptureRegion> whole = CaptureRegion::make(other))
                    regions.append(*whole);
            }
            // The callback and the regions are copied into the work, so the background code does
            // not reach into the controller.
            const MakeScreenImageSource makeSource = self->callbacks_.makeSource;
            auto freezing = inBackground<FrozenDisplays>(
                self->runInBackground_,
                [regions, makeSource](std::stop_token token) {
                    return freezeDisplays(regions, makeSource, token);
                },
                stop);
            frozen = co_await freezing;
        }

        // 4.–5. Put the bar and the previews away, and let them go.
        checkCancellation(stop);
        // When the screens are already frozen, the windows may take their time to go, because the
        // frozen pictures cannot change any more. With nothing frozen, the live picture is still
        // to come, so the flow waits settleDelay first.
        if (!prepared) {
            if (self->callbacks_.prepare)
                self->callbacks_.prepare();
            if (frozen.empty()) {
                auto settle = self->sleep(settleDelay, stop);
                co_await settle;
            }
        }

        // 6. Region, kind and delay.
        CaptureRegion region;
        bool fromPicker = false;
        if (flow.presetRegion) {
            // A preset region keeps the requested kind and delay, except that a scrolling capture
            // starts without a countdown whatever delay was asked for.
            region = *flow.presetRegion;
            if (kind == ScreenCaptureKind::scrolling)
                delay = 0;
        } else if (kind == ScreenCaptureKind::fullScreen) {
            const std::optional<CaptureRegion> whole = CaptureRegion::make(flow.screen);
            if (!whole)
                throw ScreenCaptureFailureError::make(ScreenCaptureFailure::displayUnavailable);
            region = *whole;
            // The flash would show in the live picture taken next: it follows the picture.
        } else {
            // The picker belongs to the controller, not to this coroutine. Its callbacks hold only
            // the weak pointer and test it, so a late call after the controller has gone does
            // nothing.
            self->picker_ = self->desktop_.makePicker();
            CaptureAreaPicker* picker = self->picker_.get();
            // Flashes as soon as the picker reports the choice, before the picture is ready. Step
            // 11 starts a flash of its own only when captureFlash_ is still empty.
            picker->onImmediateFullScreen = [weak](const CaptureRegion& chosen) {
                if (weak)
                    weak->flash(chosen);
            };
            picker->onCancelProcessing = [weak] {
                if (weak)
                    weak->cancel();
            };
            auto selecting = CaptureSuspension<CaptureSelection>(
                [picker = QPointer<CaptureAreaPicker>(picker), kind, delay,
                 frozen](CaptureSuspension<CaptureSelection>::Deliver deliver) {
                    // The picker may be gone by the time the suspension starts; that counts as a
                    // cancellation, so the awaiting coroutine is still resumed.
                    if (!picker) {
                        deliver(CancellationError::make());
                        return;
                    }
                    // The result holds either a selection or an Error. Both go through `deliver`,
                    // so the co_await below yields the selection or ends in the catch block.
                    picker->select(kind, delay, frozen, [deliver](const CaptureAreaPicker::Result& result) {
                        if (const auto* selection = std::get_if<CaptureSelection>(&result))
                            deliver(*selection);
                        else
                            deliver(std::get<Error>(result));
                    });
                },
                stop);
            const CaptureSelection selection = co_await selecting;
            // From here on the selection's own kind and delay count, not those of the request: a
            // request for an area may come back as a text capture with a timer.
            region = selection.region;
            kind = selection.kind;
            delay = selection.delay;
            fromPicker = true;
        }

        // 7. The frozen cut of a picker selection taken at once.
        std::optional<QImage> frozenPicture;
        // Only a picture wanted at once may come from the frozen screen. An area with delay 0 is
        // cut from it; the same area with delay 3 leaves frozenPicture empty and is taken live
        // after the countdown, and a scrolling capture needs the live screen throughout.
        if (fromPicker && kind != ScreenCaptureKind::scrolling && delay == 0)
            frozenPicture = FrozenScreenImageSource::cut(frozen, region).pixels();

        // 8.
        checkCancellation(stop);
        // Set for an area capture only; every other kind clears what an earlier capture left here.
        self->pendingArea_ = kind == ScreenCaptureKind::area ? std::optional(region) : std::nullopt;
        self->captureScreenFrame_ = region.screenFrame;

        // 9. Announce and obtain the source.
        const MakeScreenImageSource makeSource = self->callbacks_.makeSource;
        // The outer lambda may use references because it is called only from this frame. The inner
        // one runs in the background and therefore copies what it needs.
        auto makeLiveSource = [&] {
            return inBackground<std::shared_ptr<ScreenImageSource>>(
                self->runInBackground_,
                [makeSource, region, kind](std::stop_token token) {
                    return std::shared_ptr<ScreenImageSource>(makeSource(region, kind, token));
                },
                stop);
        };
        // Three ways to a source: a delayed or scrolling capture announces itself first and then
        // makes a live one, a frozen cut is wrapped, and anything else makes a live one at once.
        if (kind == ScreenCaptureKind::scrolling || delay > 0) {
            self->setMessage(CaptureFlowText::preparingMessage(), CaptureFlowText::preparingDetail(kind));
            if (kind == ScreenCaptureKind::scrolling) {
                self->showOutline(region);
                // The scrolling panel stands in the HUD's place.
                self->showScrollingPanel(region);
            } else {
                self->showHUD(region.screenFrame);
            }
            auto preparing = self->sleep(preparingDelay, stop);
            co_await preparing;
            auto making = makeLiveSource();
            // Assigned before the cancellation check, so that a cancellation found there still
            // leaves the handler below a source to stop.
            source = co_await making;
            checkCancellation(stop);
        } else if (frozenPicture) {
            // Wrapping the cut as a source lets the steps below call nextImage() and stop()
            // without caring whether the picture is frozen or live.
            source = std::make_shared<FrozenScreenImageSource>(*frozenPicture);
            checkCancellation(stop);
        } else {
            auto making = makeLiveSource();
            source = co_await making;
            checkCancellation(stop);
        }

        // 10. The countdown.
        if (delay > 0) {
            // Replaces the detail but keeps the message, which the loop sets on its first pass.
            // The HUD is shown again here because a scrolling capture has so far shown its own
            // panel instead.
            self->setMessage(self->message_, CaptureFlowText::countdownDetail(kind));
            self->showHUD(region.screenFrame);
            // A delay of 3 shows 3, 2 and 1, each for one countdownStep, and goes on after the
            // third wait without ever showing 0.
            for (int remaining = delay; remaining >= 1; --remaining) {
                self->setMessage(CaptureFlowText::countdownMessage(kind, remaining), self->detail_);
                auto step = self->sleep(countdownStep, stop);
                co_await step;
            }
        }

        // 11. The picture.
        auto hideHud = [&]() -> bool {
            // Tells the caller whether a visible panel was really hidden, so that the wait for the
            // repaint is spent only when there is something to repaint.
            if (!self->hud_ || !self->hud_->isVisible())
                return false;
            self->hud_->orderOut();
            return true;
        };
        auto takePicture = [&] {
            // The work holds its own shared pointer, so the source stays alive until the
            // background call returns, even if `source` is reset meanwhile.
            std::shared_ptr<ScreenImageSource> taking = source;
            return inBackground<QImage>(
                self->runInBackground_, [taking](std::stop_token token) { return taking->nextImage(token); },
                stop);
        };
        auto stopSource = [&] {
            std::shared_ptr<ScreenImageSource> stopping = source;
            return inBackground<CaptureDone>(
                self->runInBackground_,
                [stopping](std::stop_token) {
                    stopping->stop();
                    return CaptureDone{};
                },
                stop, false);
        };

        if (kind == ScreenCaptureKind::area || kind == ScreenCaptureKind::fullScreen ||
            kind == ScreenCaptureKind::scrolling) {
            if (kind == ScreenCaptureKind::scrolling) {
                // A scrolling capture reads the source by itself over its whole length, so
                // takePicture() and the PNG encoding below serve the single pictures only.
                auto capturing = self->runScrollingCapture(source, region, stop);
                co_await capturing;
                checkCancellation(stop);
            } else {
                // 11.1–11.4: the panel goes (and the screen repaints where it was)
                // before a live picture.
                if (hideHud() && !frozenPicture) {
                    auto settle = self->sleep(hiddenPanelSettle, stop);
                    co_await settle;
                }
                auto taking = takePicture();
                const QImage image = co_await taking;
                // The encoding is not interrupted; its result is dropped at the next check.
                auto encoding = inBackground<QByteArray>(
                    self->runInBackground_,
                    [image](std::stop_token) {
                        QByteArray png = ScrollingImageAssembler::pngData(image);
                        // An empty result is the sign of a failed encoding. Thrown as an Error, it
                        // takes the same way as any other failure and ends in the alert.
                        if (png.isEmpty())
                            throw Error(QStringLiteral("Brovik.ScreenCapture"), 3,
                                        QStringLiteral("The capture could not be encoded as PNG."));
                        return png;
                    },
                    stop, false);
                // Kept in the controller and not in a local, because savePendingCapture() takes no
                // argument, neither here nor when the HUD's Retry Save calls it.
                self->pendingImage_ = co_await encoding;
                checkCancellation(stop);
            }
            // 11.5–11.7
            auto stopping = stopSource();
            co_await stopping;
            // Already stopped: with the pointer cleared, a cancellation at the next check does not
            // make the handler stop the source again.
            source.reset();
            checkCancellation(stop);
            // Comes after the picture, so the veil cannot show in it. A flash already begun by the
            // picker is used as it is.
            if (!self->captureFlash_)
                self->flash(region);
            // The local shared pointer keeps this flash alive during the wait, even if the
            // controller replaces its own. A flash that has already ended completes at once, so
            // the wait cannot hang on it.
            if (const std::shared_ptr<CaptureFlash> shown = self->captureFlash_) {
                auto flashing =
                    CaptureSuspension<CaptureDone>([shown](CaptureSuspension<CaptureDone>::Deliver deliver) {
                        shown->whenComplete([deliver] { deliver(CaptureDone{}); });
                    });
                co_await flashing;
                checkCancellation(stop);
            }
            // The save comes after the flash has ended. The task then returns, so a later retry of
            // the save runs outside this coroutine.
            self->savePendingCapture();
            co_return;
        }

        // Text.
        if (hideHud() && !frozenPicture) {
            // The same rule as for pictures: wait only if a panel was hidden and the picture is
            // live.
            auto settle = self->sleep(hiddenPanelSettle, stop);
            co_await settle;
        }
        auto taking = takePicture();
        const QImage image = co_await taking;
        auto stopping = stopSource();
        co_await stopping;
        source.reset();
        checkCancellation(stop);
        // Without a picker, as with a preset region, there is no toolbar to show the progress and
        // the recognition runs silently.
        if (CaptureAreaPicker* picker = self->picker_.get()) {
            if (CaptureToolbarState* state = picker->toolbarState())
                state->setPhase(CaptureToolbarPhase::processing);
            if (CaptureToolbarPanel* toolbar = picker->toolbar())
                toolbar->show();
        }
        const RecognizeText recognize = self->callbacks_.recognizeText;
        auto reading = CaptureSuspension<QString>(
            [recognize, image, stop](CaptureSuspension<QString>::Deliver deliver) {
                // The recognizer gets the stop token too, so it can end its own work, and it
                // answers through `deliver`.
                recognize(image, stop, deliver);
            },
            stop);
        const QString text = co_await reading;
        checkCancellation(stop);
        // Trimming only decides whether there is any text: a result of spaces and line breaks
        // counts as none, while a real text is saved with its outer blanks intact.
        if (!text.trimmed().isEmpty()) {
            if (self->callbacks_.saveText)
                self->callbacks_.saveText(text, self->sourceAppName_, self->sourceBundleID_);
            if (CaptureAreaPicker* picker = self->picker_.get())
                picker->showTextResult(CaptureToolbarPhase::copied, std::chrono::seconds(1));
        } else if (CaptureAreaPicker* picker = self->picker_.get()) {
            picker->showTextResult(CaptureToolbarPhase::noText, std::chrono::seconds(2));
        }
        // A text capture never delivers image data.
        self->resumeAutomation(CancellationError::make());
        self->finish();
        co_return;
    } catch (const Error& error) {
        failure = error;
    }

    // The failure handlers: stop the source, answer the automation request, end the
    // capture, and only then report.
    if (source) {
        // Uses an empty stop token, because the task's own may already be stopped, which is just
        // when the source still has to be shut down.
        auto stopping = inBackground<CaptureDone>(
            self->runInBackground_,
            [stopping = source](std::stop_token) {
                stopping->stop();
                return CaptureDone{};
            },
            {}, false);
        // An error while stopping is dropped, so that the first failure remains the one that is
        // answered and reported.
        try {
            co_await stopping;
        } catch (const Error&) {
        }
        source.reset();
    }
    // `failure` always holds a value here, since every successful path has returned inside the try
    // block. A cancellation ends silently, a recognition timeout has its own notice, and
    // everything else gets the general alert.
    if (CancellationError::matches(*failure)) {
        self->resumeAutomation(CancellationError::make());
        self->finish();
    } else if (TextRecognitionError::matches(*failure, TextRecognitionError::timedOut)) {
        self->resumeAutomation(*failure);
        self->finish();
        if (self->callbacks_.presentRecognitionTimeout)
            self->callbacks_.presentRecognitionTimeout();
    } else {
        self->resumeAutomation(*failure);
        self->finish();
        self->desktop_.alert(CaptureFlowText::failureTitle(), failure->localizedDescription());
    }
}

} // namespace brovik
