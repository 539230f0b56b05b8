/*
 * Runs the capture controller through whole captures on a fake desktop with a hand-moved clock,
 * and checks what it shows, logs, saves and answers. A typical test builds a CaptureHarness, sets
 * its failures or screens, calls make(), starts a capture, then alternates settle(), which lets
 * pending work run, with advance(), which moves time. The steps leave named entries in the harness
 * log, such as source, prepare, save and ended, and count() and before() read their number and
 * order from it. Answers collects what automation requests receive, so a test can tell no answer,
 * one answer and a repeated answer apart.
 */
#include "CaptureControllerFixture.h"

#include "app/capture/flow/CaptureAutomationFailure.h"
#include "app/capture/flow/CaptureFlowText.h"
#include "app/capture/flow/ScreenCaptureFailure.h"
#include "app/capture/picker/CaptureToolbarState.h"
#include "app/textrecognition/TextRecognitionError.h"

#include <gtest/gtest.h>

#include <QImage>

#include <stop_token>

using namespace brovik;
using namespace brovik::testing;
using namespace std::chrono_literals;

namespace {

// Every answer an automation request got.
struct Answers {
    QList<CaptureOutcome<QByteArray>> received;

    // The returned callback holds a pointer to this object, so the object has to stay in place
    // until the controller has given its last answer.
    ScreenCaptureController::AutomationCompletion recorder() {
        return [this](CaptureOutcome<QByteArray> outcome) { received.append(std::move(outcome)); };
    }
    // Looks at the newest outcome alone. Empty means either no answer yet or a successful one, so
    // tests that need to tell these apart also check the size of received.
    std::optional<Error> error() const {
        if (received.isEmpty() || !std::holds_alternative<Error>(received.back()))
            return std::nullopt;
        return std::get<Error>(received.back());
    }
    // A cancellation arrives as an ordinary Error, recognised by its type. Without any answer this
    // is false, so a true result also proves that an answer came.
    bool cancelled() const { return error() && CancellationError::matches(*error()); }
};

// Counts the lines logged under "Brovik.ScreenCapture" that begin with a text.
class LogCounter {
public:
    explicit LogCounter(QString prefix) {
        prefix_ = std::move(prefix);
        count_ = 0;
        // Installed last, so the first message handled already meets the new prefix and a count of
        // zero.
        previous_ = qInstallMessageHandler(&LogCounter::handle);
    }
    ~LogCounter() { qInstallMessageHandler(previous_); }
    int count() const { return count_; }

private:
    // Matches the category exactly and the text by its beginning, so a line may carry further
    // details after the prefix and still count.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (QLatin1String(context.category) == QLatin1String("Brovik.ScreenCapture") &&
            message.startsWith(prefix_))
            ++count_;
    }
    static inline QString prefix_;
    static inline int count_ = 0;
    QtMessageHandler previous_ = nullptr;
};

// Converts to one fixed format so that colours compare equal whatever format the PNG decodes to.
// Bytes that are no PNG give a null image, whose size is 0 by 0, so the size checks fail on them.
QImage decoded(const QByteArray& png) {
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

// An area capture on screen 2 taken from the frozen picture, up to the wait for the flash.
void selectAreaOnSecondScreen(CaptureHarness& h) {
    h.settle();
    ASSERT_TRUE(h.controller().picker());
    // The rectangle is relative to the chosen screen, not to the whole desktop.
    h.select(2, QRectF(100, 100, 300, 200));
    h.settle();
}

} // namespace

TEST(ScreenCaptureController, AreaCaptureSavesTheFrozenCutRemembersTheAreaAndDeliversItToTheAutomation) {
    CaptureHarness h;
    h.make();
    Answers answers;
    // The empty stop token can never be triggered, so this request can end through the capture
    // itself but not from the caller's side.
    h.controller().automationCapture(std::nullopt, {}, answers.recorder());
    // True before any settle(): the controller counts as busy from the call on, which is what lets
    // it turn away a second request.
    EXPECT_TRUE(h.controller().isCapturing());
    selectAreaOnSecondScreen(h);

    // Frozen first (both displays), then the bar goes, then the picker; no live source.
    EXPECT_EQ(h.count(QStringLiteral("source")), 2);
    EXPECT_TRUE(h.before(QStringLiteral("source"), QStringLiteral("prepare")));
    EXPECT_TRUE(h.before(QStringLiteral("prepare"), QStringLiteral("picker")));
    // The flash over exactly the area, then the save once it has gone.
    FakeCaptureDesktop::Panel* flash = h.desktop.live(QStringLiteral("flash"));
    ASSERT_TRUE(flash);
    // Screen 2 begins at x 1000, so the local x of 100 becomes 1100 in global points. Its y origin
    // is 0, so y stays 100.
    EXPECT_EQ(flash->frame, QRectF(1100, 100, 300, 200));
    EXPECT_EQ(h.count(QStringLiteral("save")), 0);
    // The flash holds for 80 ms and then starts one fade. The save follows within the next 240 ms.
    h.advance(80ms);
    EXPECT_EQ(flash->fades, 1);
    h.advance(240ms);
    ASSERT_EQ(h.savedImages.size(), 1);

    const QImage picture = decoded(h.savedImages.front());
    EXPECT_EQ(picture.size(), QSize(300, 200));
    EXPECT_EQ(picture.pixelColor(150, 100), QColor(40, 40, 200));
    EXPECT_EQ(h.savedSourceApp, QStringLiteral("Editor"));
    ASSERT_TRUE(h.controller().lastArea());
    EXPECT_EQ(h.controller().lastArea()->displayUUID, QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
    // The remembered rectangle counts y from the top, the selection from the bottom: 900 high,
    // minus 100 below, minus 200 of its own height, gives 600.
    EXPECT_EQ(h.controller().lastArea()->sourceRect, QRectF(100, 600, 300, 200));
    // The stored bytes must equal the encoded area in memory, because a later controller reads its
    // remembered area back from this key.
    EXPECT_EQ(h.defaults->data(SavedCaptureArea::defaultsKey), h.controller().lastArea()->encoded());
    EXPECT_EQ(h.controller().captureScreenFrame(), QRectF(1000, 0, 1200, 900));

    // Ended, then saved; the request gets the saved bytes (not the emptied picture).
    EXPECT_TRUE(h.before(QStringLiteral("ended"), QStringLiteral("saved")));
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_FALSE(h.controller().pendingImage());
    EXPECT_FALSE(h.controller().picker());
    EXPECT_FALSE(h.desktop.escape);
    ASSERT_EQ(answers.received.size(), 1);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(answers.received.front()));
    EXPECT_EQ(std::get<QByteArray>(answers.received.front()), h.savedImages.front());
    EXPECT_TRUE(h.desktop.alerts.isEmpty());
}

// The desktop still lists its screens here, but the pointer is under none of them and there is no
// main screen to fall back on. The request has to be answered all the same, or the automation
// would wait for ever.
TEST(ScreenCaptureController, WithoutAnyScreenTheAutomationRequestFailsInsteadOfWaiting) {
    CaptureHarness h;
    h.desktop.pointerValue = QPointF(-500, -500); // under no screen
    h.desktop.hasMainScreen = false;
    h.make();
    Answers answers;
    h.controller().automationCapture(std::nullopt, {}, answers.recorder());
    h.settle();
    ASSERT_EQ(answers.received.size(), 1);
    ASSERT_TRUE(answers.error());
    EXPECT_TRUE(
        CaptureAutomationFailureError::matches(*answers.error(), CaptureAutomationFailure::noDisplay));
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_FALSE(h.controller().hasAutomationRequest());
    // The screen is looked for before access is asked, so a request that cannot work raises no
    // permission question.
    EXPECT_EQ(h.count(QStringLiteral("access")), 0);

    // A plain start does nothing at all.
    h.controller().start(ScreenCaptureKind::area, 0);
    EXPECT_FALSE(h.controller().isCapturing());
    // Covers the failed request above too: it left no entry, not even an ending, because no
    // capture had begun.
    EXPECT_TRUE(h.log.isEmpty());

    // And with no screen listed, the request is refused at once.
    h.desktop.screenList.clear();
    // No settle() follows, so the answer has to come from within the call.
    h.controller().automationCapture(std::nullopt, {}, answers.recorder());
    ASSERT_EQ(answers.received.size(), 2);
    EXPECT_TRUE(
        CaptureAutomationFailureError::matches(*answers.error(), CaptureAutomationFailure::noDisplay));
}

// Access is the first step of a capture. When it is refused, the capture ends before prepare, the
// step that takes the bar away, and before any source is made.
TEST(ScreenCaptureController, RefusedAccessFreezesNothingKeepsTheBarAndAnswersPermission) {
    CaptureHarness h;
    h.access = false;
    h.make();
    Answers answers;
    h.controller().automationCapture(std::nullopt, {}, answers.recorder());
    h.settle();
    ASSERT_EQ(answers.received.size(), 1);
    EXPECT_TRUE(
        CaptureAutomationFailureError::matches(*answers.error(), CaptureAutomationFailure::permission));
    // Compares the whole log, so an extra step fails as well as a missing one. The ending comes
    // before the alert, so the capture is already over when the user reads the message.
    EXPECT_EQ(h.log,
              (QStringList{QStringLiteral("access"), QStringLiteral("ended"), QStringLiteral("alert")}));
    ASSERT_EQ(h.desktop.alerts.size(), 1);
    EXPECT_EQ(h.desktop.alerts.front().message, QStringLiteral("Allow screen capture for Pandelworth"));
    EXPECT_FALSE(h.controller().isCapturing());
}

// The failure is set before the start, so it hits the freeze, the first use of a source. Since the
// freeze comes before prepare and picker, neither may appear.
TEST(ScreenCaptureController, AFailingFreezeShowsTheAlertWithoutPickerOrPrepare) {
    CaptureHarness h;
    h.sourceFailure =
        Error(QStringLiteral("Brovik.X11ScreenGrabber"), 7, QStringLiteral("The display went away."));
    h.make();
    Answers answers;
    h.controller().automationCapture(std::nullopt, {}, answers.recorder());
    h.settle();
    EXPECT_EQ(h.count(QStringLiteral("prepare")), 0);
    EXPECT_EQ(h.count(QStringLiteral("picker")), 0);
    ASSERT_EQ(h.desktop.alerts.size(), 1);
    // The title is the controller's own and the second text is the message of the error, passed on
    // unchanged.
    EXPECT_EQ(h.desktop.alerts.front(),
              (FakeCaptureDesktop::Alert{QStringLiteral("Could not capture the screen"),
                                         QStringLiteral("The display went away.")}));
    EXPECT_TRUE(h.before(QStringLiteral("ended"), QStringLiteral("alert")));
    ASSERT_TRUE(answers.error());
    // The automation gets the original error with its code, not a general capture failure.
    EXPECT_EQ(answers.error()->code, 7);
}

// With own windows open the usual order turns round: prepare comes before the freeze, because the
// windows would otherwise be in the frozen picture. The wait gives the screen time to repaint
// without them.
TEST(ScreenCaptureController, OwnWindowsAreHiddenAndGivenTimeBeforeTheFreeze) {
    CaptureHarness h;
    h.desktop.ownWindows = true;
    h.make();
    h.controller().start(ScreenCaptureKind::area, 0);
    h.settle();
    EXPECT_EQ(h.log, (QStringList{QStringLiteral("access"), QStringLiteral("prepare")}));
    // Stops 1 ms short of the 250 ms wait, so the two checks pin the moment from both sides.
    h.advance(249ms);
    EXPECT_EQ(h.count(QStringLiteral("source")), 0);
    h.advance(1ms);
    EXPECT_EQ(h.count(QStringLiteral("source")), 2);
    // Still 1 after the freeze: the early prepare replaces the usual one and does not add to it.
    EXPECT_EQ(h.count(QStringLiteral("prepare")), 1);
    EXPECT_TRUE(h.controller().picker());
}

// The seconds count down to 1 and never show 0. The case with a delay of 1 also checks the
// singular "second" and that no higher number flashes by.
TEST(ScreenCaptureController, TimerCountdownsShowTheirMessagesOneSecondEach) {
    struct Case {
        int delay;
        QStringList messages;
    };
    const QList<Case> cases = {
        {3,
         {QStringLiteral("Preparing capture…"), QStringLiteral("Area screenshot in 3 seconds"),
          QStringLiteral("Area screenshot in 2 seconds"), QStringLiteral("Area screenshot in 1 second")}},
        {1, {QStringLiteral("Preparing capture…"), QStringLiteral("Area screenshot in 1 second")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        CaptureHarness h;
        h.make();
        h.controller().start(ScreenCaptureKind::area, 0);
        h.settle();
        // The delay comes from the selection made in the picker; the capture itself was started
        // with 0.
        h.select(2, QRectF(100, 100, 300, 200), ScreenCaptureKind::area, c.delay);
        h.settle();
        EXPECT_EQ(h.controller().message(), QStringLiteral("Preparing capture…"));
        EXPECT_EQ(h.controller().detail(), QStringLiteral("The image will be added to Pandelworth."));
        FakeCaptureDesktop::Panel* hud = h.desktop.live(QStringLiteral("hud"));
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->frame, ScreenCaptureController::hudFrame(QRectF(1000, 0, 1200, 900)));
        // These 150 ms belong to the preparation and not to the countdown. Once they have passed,
        // the live source exists and the first number can show.
        h.advance(150ms);
        EXPECT_EQ(h.controller().detail(),
                  QStringLiteral("Arrange your screen. The capture will be added to Pandelworth."));
        EXPECT_EQ(h.sourceKinds.size(), 3); // the freeze, then the live source of the area
        // For a delay of 3 this goes to 2999 ms of the countdown: each message has been shown, but
        // the picture must not have been taken.
        h.advance(std::chrono::seconds(c.delay) - 1ms);
        EXPECT_EQ(h.count(QStringLiteral("flash front")), 0);
        EXPECT_EQ(h.messages, c.messages);
        // The HUD goes before the live picture, which waits for the screen to repaint.
        h.advance(1ms);
        EXPECT_FALSE(hud->visible);
        h.advance(ScreenCaptureController::hiddenPanelSettle);
        EXPECT_EQ(h.count(QStringLiteral("flash front")), 1);
        h.advance(400ms);
        ASSERT_EQ(h.savedImages.size(), 1);
        EXPECT_EQ(decoded(h.savedImages.front()).pixelColor(5, 5), QColor(40, 40, 200));
        // One HUD serves the whole countdown and changes its text. A second one would mean that a
        // step had built its own.
        EXPECT_EQ(h.desktop.made[QStringLiteral("hud")], 1);
        EXPECT_FALSE(h.desktop.live(QStringLiteral("hud")));
    }
}

TEST(ScreenCaptureController, TheHotKeyDuringACaptureOnlyBringsTheHudForward) {
    CaptureHarness h;
    h.make();
    // A full screen capture started by command has no picker, so its delay is the one given here
    // and not one from a selection.
    h.controller().start(ScreenCaptureKind::fullScreen, 3);
    h.settle();
    h.advance(250ms); // the settle: nothing was frozen
    FakeCaptureDesktop::Panel* hud = h.desktop.live(QStringLiteral("hud"));
    ASSERT_TRUE(hud);
    const int fronts = hud->fronts;
    const QStringList log = h.log;
    h.controller().start(ScreenCaptureKind::area, 0);
    h.controller().repeatLastArea();
    // The two calls together bring the HUD forward once. There is no alert either, although no
    // area is remembered and an idle controller would complain about that.
    EXPECT_EQ(hud->fronts, fronts + 1);
    EXPECT_EQ(h.log.size(), log.size() + 1); // the HUD came forward, nothing else happened
    EXPECT_TRUE(h.desktop.alerts.isEmpty());
    Answers busy;
    h.controller().automationCapture(std::nullopt, {}, busy.recorder());
    // The refusal comes within the call and leaves the running capture alone, as the continuing
    // countdown below shows.
    EXPECT_TRUE(CaptureAutomationFailureError::matches(*busy.error(), CaptureAutomationFailure::busy));

    // Cancel in the HUD during the countdown ends silently.
    h.advance(1500ms);
    EXPECT_EQ(h.controller().message(), QStringLiteral("Full screen screenshot in 2 seconds"));
    h.controller().cancel();
    h.settle();
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_FALSE(h.desktop.live(QStringLiteral("hud")));
    EXPECT_EQ(h.count(QStringLiteral("ended")), 1);
    EXPECT_TRUE(h.desktop.alerts.isEmpty());
    // Runs well past the rest of the countdown, so a timer left behind by the cancelled capture
    // would show up as a save.
    h.advance(5s);
    EXPECT_EQ(h.count(QStringLiteral("save")), 0);
}

TEST(ScreenCaptureController, RepeatLastAreaCapturesTheRememberedAreaOrExplainsWhyNot) {
    CaptureHarness h;
    h.make();
    // A fresh controller has no area, so this explains itself with an alert and starts nothing.
    h.controller().repeatLastArea();
    ASSERT_EQ(h.desktop.alerts.size(), 1);
    EXPECT_EQ(h.desktop.alerts.front().message, QStringLiteral("Take a new area screenshot first"));

    // Remember an area of screen 2.
    h.controller().start(ScreenCaptureKind::area, 0);
    selectAreaOnSecondScreen(h);
    // Longer than the flash with its fade, so the picture is saved. The area is remembered on a
    // successful save, not on selection, so the repeat needs this step.
    h.advance(400ms);
    ASSERT_TRUE(h.controller().lastArea());
    // From here the counts speak of the repeat alone; the first capture has logged a picker of its
    // own.
    h.log.clear();

    // The same area again: no picker, a live picture after the settle.
    h.controller().repeatLastArea();
    h.settle();
    h.advance(250ms);
    EXPECT_EQ(h.count(QStringLiteral("picker")), 0);
    EXPECT_EQ(h.count(QStringLiteral("hud front")), 0);
    EXPECT_EQ(h.sourceKinds.back(), ScreenCaptureKind::area);
    h.advance(400ms);
    ASSERT_EQ(h.savedImages.size(), 2);
    EXPECT_EQ(decoded(h.savedImages.back()).size(), QSize(300, 200));

    // The display changed size: the alert, and no capture.
    h.log.clear();
    // The remembered area includes the size of its display. 1920 by 1080 no longer matches 1200 by
    // 900, so the old rectangle could point at something else.
    h.desktop.screenList[1].frame.setSize(QSizeF(1920, 1080));
    h.controller().repeatLastArea();
    EXPECT_EQ(h.desktop.alerts.size(), 2);
    EXPECT_FALSE(h.controller().isCapturing());
    // The alert is the single entry: the check comes before a capture begins, so there is no
    // access question and no ending.
    EXPECT_EQ(h.log, QStringList{QStringLiteral("alert")});
}

TEST(ScreenCaptureController, AnAreaOnADisplayWithoutIdentityIsNotRememberedAndTheRepeatSaysWhy) {
    CaptureHarness h;
    h.make();
    // Cleared after make(), so the identity has to be looked up during the capture. Without one
    // the picture is still saved, but there is nothing to find the display by later.
    h.desktop.uuids.clear();
    h.controller().start(ScreenCaptureKind::area, 0);
    selectAreaOnSecondScreen(h);
    h.advance(400ms);
    ASSERT_EQ(h.savedImages.size(), 1);
    EXPECT_FALSE(h.controller().lastArea());
    h.controller().repeatLastArea();
    ASSERT_EQ(h.desktop.alerts.size(), 1);
    // The title is the same as when no area was ever taken. The reason stands in the informative
    // text, which is why that is checked as well.
    EXPECT_EQ(h.desktop.alerts.front().message, QStringLiteral("Take a new area screenshot first"));
    EXPECT_TRUE(h.desktop.alerts.front().informative.contains(QStringLiteral("cannot find it again")))
        << qPrintable(h.desktop.alerts.front().informative);
}

// Escape counts as the user's choice and not as a failure: no alert, yet the waiting automation
// still has to be told, by one cancellation.
TEST(ScreenCaptureController, EscapeEndsSilentlyAndTheAutomationRequestIsCancelled) {
    CaptureHarness h;
    h.make();
    Answers answers;
    h.controller().automationCapture(std::nullopt, {}, answers.recorder());
    h.settle();
    ASSERT_TRUE(h.controller().picker());
    h.desktop.pressEscape();
    h.settle();
    ASSERT_EQ(answers.received.size(), 1);
    EXPECT_TRUE(answers.cancelled());
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_FALSE(h.controller().picker());
    EXPECT_TRUE(h.desktop.pickerDesktop.overlays.empty());
    EXPECT_TRUE(h.desktop.alerts.isEmpty());
    EXPECT_EQ(h.count(QStringLiteral("ended")), 1);
    EXPECT_FALSE(h.desktop.escape);
}

// A stop token outlives the capture it was given for. Its signal must reach that capture alone,
// since by then the controller may be busy with one the user started.
TEST(ScreenCaptureController, TheAutomationsOwnCancellationEndsItsCaptureButSparesANewerOne) {
    CaptureHarness h;
    h.make();
    std::stop_source first;
    Answers answers;
    h.controller().automationCapture(std::nullopt, first.get_token(), answers.recorder());
    h.settle();
    ASSERT_TRUE(h.controller().picker());
    first.request_stop(); // while the user still selects
    h.settle();
    EXPECT_TRUE(answers.cancelled());
    EXPECT_FALSE(h.controller().isCapturing());

    std::stop_source second;
    Answers late;
    h.controller().automationCapture(std::nullopt, second.get_token(), late.recorder());
    h.settle();
    h.desktop.pressEscape();
    h.settle();
    EXPECT_TRUE(late.cancelled());
    h.controller().start(ScreenCaptureKind::area, 0);
    h.settle();
    ASSERT_TRUE(h.controller().picker());
    // The second request was answered when Escape ended it, so this late stop may neither touch
    // the new picker nor produce another answer.
    second.request_stop(); // after its capture ended
    h.settle();
    EXPECT_TRUE(h.controller().isCapturing());
    EXPECT_TRUE(h.controller().picker());
    EXPECT_EQ(late.received.size(), 1);
}

TEST(ScreenCaptureController, FinishTwiceIsHarmless) {
    CaptureHarness h;
    h.make();
    h.controller().start(ScreenCaptureKind::area, 0);
    h.settle();
    h.controller().finish();
    h.controller().finish();
    // Each finish() logs an ending, even when nothing is left to end. The count is 2 before any
    // pending work has run.
    EXPECT_EQ(h.count(QStringLiteral("ended")), 2);
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_FALSE(h.controller().picker());
    EXPECT_TRUE(h.desktop.pickerDesktop.overlays.empty());
    h.settle();
    // The task ended with the picker's cancellation: no third ending, no alert.
    EXPECT_FALSE(h.controller().hasRunningTask());
    // The count goes from 2 to 3 during the settle() above, in which the cancelled task runs out.
    EXPECT_EQ(h.count(QStringLiteral("ended")), 3);
    EXPECT_TRUE(h.desktop.alerts.isEmpty());
}

// The test plays the recogniser: the harness keeps the callback, and the capture stays in
// processing until the test calls it. Text is copied exactly as read, with its outer spaces and
// line breaks, while text made of white space alone counts as none and leaves the clipboard
// untouched.
TEST(ScreenCaptureController, TextCapturesCopyWhatWasReadOrShowThatThereWasNoText) {
    struct Case {
        QString read;
        CaptureToolbarPhase phase;
        QStringList copied;
    };
    const QList<Case> cases = {
        {QStringLiteral("  Hello\nworld \n"),
         CaptureToolbarPhase::copied,
         {QStringLiteral("  Hello\nworld \n")}},
        {QStringLiteral(" \n\t \n"), CaptureToolbarPhase::noText, {}},
    };
    for (const Case& c : cases) {
        CaptureHarness h;
        h.make();
        Answers answers;
        h.controller().start(ScreenCaptureKind::text, 0);
        h.settle();
        h.select(2, QRectF(100, 100, 300, 200), ScreenCaptureKind::text);
        h.settle();
        ASSERT_TRUE(h.recognition);
        EXPECT_EQ(h.recognisedImage->size(), QSize(300, 200));
        ASSERT_TRUE(h.desktop.pickerDesktop.toolbarState);
        EXPECT_EQ(h.desktop.pickerDesktop.toolbarState->phase(), CaptureToolbarPhase::processing);
        h.recognition(c.read);
        h.settle();
        EXPECT_EQ(h.copiedTexts, c.copied);
        // Read when the capture is already over: the toolbar state outlives it so that the user
        // can still see the result.
        EXPECT_EQ(h.desktop.pickerDesktop.toolbarState->phase(), c.phase);
        EXPECT_FALSE(h.controller().isCapturing());
        EXPECT_EQ(h.count(QStringLiteral("save")), 0);
        EXPECT_EQ(h.count(QStringLiteral("flash front")), 0);
        EXPECT_TRUE(h.desktop.alerts.isEmpty());
    }
}

TEST(ScreenCaptureController, ARecognitionTimeoutShowsOnlyTheTimeoutPresentation) {
    CaptureHarness h;
    h.make();
    Answers answers;
    h.controller().start(ScreenCaptureKind::text, 0);
    h.settle();
    h.select(1, QRectF(10, 10, 50, 40), ScreenCaptureKind::text);
    h.settle();
    ASSERT_TRUE(h.recognition);
    // 50 by 40 points on a screen of scale 2 give 100 by 80 pixels, so the recogniser gets the
    // full resolution.
    EXPECT_EQ(h.recognisedImage->size(), QSize(100, 80)); // scale 2
    h.recognition(TextRecognitionError::make(TextRecognitionError::timedOut));
    h.settle();
    // A timeout has a presentation of its own. The general alert must stay away, or the user would
    // get two messages for one failure.
    EXPECT_TRUE(h.desktop.alerts.isEmpty());
    EXPECT_EQ(h.count(QStringLiteral("timeout alert")), 1);
    EXPECT_TRUE(h.before(QStringLiteral("ended"), QStringLiteral("timeout alert")));
    EXPECT_TRUE(h.copiedTexts.isEmpty());

    // Cancelling the toolbar while the text is read ends silently.
    h.log.clear();
    h.controller().start(ScreenCaptureKind::text, 0);
    h.settle();
    h.select(1, QRectF(10, 10, 50, 40), ScreenCaptureKind::text);
    h.settle();
    ASSERT_TRUE(h.desktop.pickerDesktop.toolbar);
    h.desktop.pickerDesktop.toolbar->onCancel();
    h.settle();
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_EQ(h.count(QStringLiteral("ended")), 1);
    EXPECT_EQ(h.count(QStringLiteral("timeout alert")), 0);
    // The recogniser may still answer after the cancellation. That answer has to be dropped, or it
    // would overwrite the clipboard after the user had backed out.
    h.recognition(QStringLiteral("late"));
    h.settle();
    EXPECT_TRUE(h.copiedTexts.isEmpty());
}

TEST(ScreenCaptureController, AFailedSaveKeepsThePictureForRetryAndSucceedsOnce) {
    CaptureHarness h;
    // The first two saves fail: the one after the flash and the first retry. The second retry is
    // the third attempt and succeeds.
    h.failingSaves = 2;
    h.make();
    LogCounter failures(QStringLiteral("Capture save failed: NSCocoaErrorDomain:134030"));
    Answers answers;
    h.controller().automationCapture(std::nullopt, {}, answers.recorder());
    selectAreaOnSecondScreen(h);
    h.advance(400ms);

    EXPECT_EQ(failures.count(), 1);
    EXPECT_EQ(h.controller().message(), QStringLiteral("Could not save the capture"));
    EXPECT_EQ(h.controller().detail(),
              QStringLiteral("The image is still here. Retry saving it to Pandelworth, or Cancel."));
    EXPECT_TRUE(h.controller().canRetrySave());
    EXPECT_TRUE(h.controller().isCapturing());
    // The capture is still on but no task is running: the controller just holds the picture until
    // a retry or a cancel. Code that asks whether it is busy must therefore use isCapturing().
    EXPECT_FALSE(h.controller().hasRunningTask());
    FakeCaptureDesktop::Panel* hud = h.desktop.live(QStringLiteral("hud"));
    ASSERT_TRUE(hud);
    // This HUD sits in the rectangle at 0, 0 and not on the captured screen, where a countdown
    // would show it.
    EXPECT_EQ(hud->frame, ScreenCaptureController::hudFrame(QRectF(0, 0, 1000, 776)));
    // A failed save is not final, so the automation keeps waiting and gets its one answer from the
    // retry that works.
    EXPECT_TRUE(answers.received.isEmpty());
    EXPECT_FALSE(h.controller().lastArea());

    // Saving happens within the call, so the results can be checked without settle() or advance().
    h.controller().savePendingCapture(); // Retry Save
    EXPECT_EQ(failures.count(), 2);
    EXPECT_EQ(h.count(QStringLiteral("save")), 2);
    EXPECT_EQ(h.desktop.made[QStringLiteral("hud")], 1);
    h.controller().savePendingCapture();
    EXPECT_EQ(failures.count(), 2);
    EXPECT_EQ(h.count(QStringLiteral("saved")), 1);
    EXPECT_TRUE(h.controller().lastArea());
    ASSERT_EQ(answers.received.size(), 1);
    EXPECT_EQ(std::get<QByteArray>(answers.received.front()), h.savedImages.front());
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_FALSE(h.desktop.live(QStringLiteral("hud")));

    // A further Retry Save finds nothing to save.
    h.controller().savePendingCapture();
    // Still the three attempts from before. The successful save gave up the picture, so a late
    // click can neither store it twice nor answer again.
    EXPECT_EQ(h.count(QStringLiteral("save")), 3);
    EXPECT_EQ(h.count(QStringLiteral("saved")), 1);
    EXPECT_EQ(answers.received.size(), 1);
}

TEST(ScreenCaptureController, CancelWhileAFailedSaveWaitsDropsThePicture) {
    CaptureHarness h;
    h.failingSaves = 1;
    h.make();
    Answers answers;
    h.controller().automationCapture(std::nullopt, {}, answers.recorder());
    selectAreaOnSecondScreen(h);
    h.advance(400ms);
    ASSERT_TRUE(h.controller().canRetrySave());
    // No settle() is needed: with no task left to unwind, the cancellation takes effect and is
    // answered at once.
    h.desktop.pressEscape();
    EXPECT_TRUE(answers.cancelled());
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_FALSE(h.controller().pendingImage());
    EXPECT_FALSE(h.controller().canRetrySave());
    EXPECT_EQ(h.count(QStringLiteral("saved")), 0);
    EXPECT_FALSE(h.controller().lastArea());
}

TEST(ScreenCaptureController, FullScreenAndScrollingCapturesLeaveTheRememberedAreaAlone) {
    CaptureHarness h;
    const SavedCaptureArea remembered{QStringLiteral("11111111-2222-3333-4444-555555555555"),
                                      QSizeF(1000, 800), QRectF(10, 10, 100, 100)};
    // Has to be stored before make(), because the check after it expects the new controller to
    // know the area already.
    h.defaults->set(SavedCaptureArea::defaultsKey, *remembered.encoded());
    h.make();
    ASSERT_EQ(h.controller().lastArea(), remembered);

    // Full screen from the command, without delay: one flash, after the live picture.
    h.controller().start(ScreenCaptureKind::fullScreen, 0);
    h.settle();
    h.advance(250ms);
    EXPECT_TRUE(h.before(QStringLiteral("source"), QStringLiteral("flash front")));
    h.advance(400ms);
    ASSERT_EQ(h.savedImages.size(), 1);
    EXPECT_EQ(decoded(h.savedImages.front()).size(), QSize(1200, 900)); // the screen under the pointer
    EXPECT_EQ(h.desktop.made[QStringLiteral("flash")], 1);

    // Scrolling: outline and panel while preparing, then the loop; no countdown.
    h.controller().start(ScreenCaptureKind::scrolling, 5);
    h.settle();
    h.select(2, QRectF(100, 100, 300, 200), ScreenCaptureKind::scrolling, 0);
    h.settle();
    FakeCaptureDesktop::Panel* outline = h.desktop.live(QStringLiteral("outline"));
    ASSERT_TRUE(outline);
    // The outline lies 2 points outside the area on each side: 1100 becomes 1098, and 300 grows to
    // 304.
    EXPECT_EQ(outline->frame, QRectF(1098, 98, 304, 204));
    EXPECT_EQ(h.controller().message(), QStringLiteral("Preparing capture…"));
    h.advance(150ms);
    EXPECT_EQ(h.sourceKinds.back(), ScreenCaptureKind::scrolling);
    // The loop stitches the (unchanging) live picture until Finish.
    h.advance(400ms);
    EXPECT_TRUE(h.controller().canFinish());
    h.controller().requestFinish();
    h.advance(400ms);
    ASSERT_EQ(h.savedImages.size(), 2);
    // The live picture never changed, so stitching added no rows and the height is still the 200
    // of the area.
    EXPECT_EQ(decoded(h.savedImages.back()).size(), QSize(300, 200));

    // Checked in memory and in the stored defaults, since either could be overwritten without the
    // other.
    EXPECT_EQ(h.controller().lastArea(), remembered);
    EXPECT_EQ(h.defaults->data(SavedCaptureArea::defaultsKey), remembered.encoded());
}

TEST(ScreenCaptureController, AFullScreenChoiceInThePickerFlashesOnce) {
    CaptureHarness h;
    h.make();
    h.controller().start(ScreenCaptureKind::area, 0);
    h.settle();
    CaptureAreaPicker* picker = h.controller().picker();
    ASSERT_TRUE(picker);
    const CaptureRegion whole = *CaptureRegion::make(h.desktop.screenList[0]);
    // Calls the picker directly, as a full screen choice would. The flash starts in this call, so
    // the controller must not add its own when the selection reaches it; the last count of 1
    // checks that.
    picker->finish(CaptureSelection{whole, ScreenCaptureKind::fullScreen, 0});
    EXPECT_EQ(h.desktop.made[QStringLiteral("flash")], 1); // at once, from the picker
    h.settle();
    h.advance(80ms);
    // The frozen overlays fade with the flash, and go with it.
    ASSERT_EQ(h.desktop.pickerDesktop.overlays.size(), 2u);
    EXPECT_EQ(h.desktop.pickerDesktop.overlays.front()->fades, 1);
    h.advance(240ms);
    // The overlays may be closed or already removed from the list. Emptiness is tested first
    // because front() on an empty list is not allowed.
    EXPECT_TRUE(h.desktop.pickerDesktop.overlays.empty() || h.desktop.pickerDesktop.overlays.front()->closed);
    ASSERT_EQ(h.savedImages.size(), 1);
    // Screen 1 measures 1000 by 800 points at scale 2, which gives 2000 by 1600 pixels.
    EXPECT_EQ(decoded(h.savedImages.front()).size(), QSize(2000, 1600));
    EXPECT_EQ(h.desktop.made[QStringLiteral("flash")], 1);
    EXPECT_FALSE(h.controller().lastArea()); // full screen is not remembered
}

// When panels cannot fade, the flash goes straight after its 80 ms hold and the save follows at
// once, without the time a fade would take.
TEST(ScreenCaptureController, WithoutTranslucencyTheFlashIsRemovedAfterItsHold) {
    CaptureHarness h;
    h.desktop.fades = false;
    h.make();
    h.controller().start(ScreenCaptureKind::area, 0);
    selectAreaOnSecondScreen(h);
    FakeCaptureDesktop::Panel* flash = h.desktop.live(QStringLiteral("flash"));
    ASSERT_TRUE(flash);
    h.advance(79ms);
    EXPECT_TRUE(flash->visible);
    EXPECT_EQ(flash->fades, 0);
    h.advance(1ms); // no fade: gone after the hold
    EXPECT_FALSE(h.desktop.live(QStringLiteral("flash")));
    EXPECT_EQ(h.savedImages.size(), 1);
}

TEST(ScreenCaptureController, EndingTheCaptureRemovesAFlashAtOnce) {
    CaptureHarness h;
    h.make();
    h.controller().start(ScreenCaptureKind::area, 0);
    h.settle();
    const CaptureRegion whole = *CaptureRegion::make(h.desktop.screenList[0]);
    h.controller().picker()->finish(CaptureSelection{whole, ScreenCaptureKind::fullScreen, 0});
    ASSERT_TRUE(h.controller().captureFlash());
    FakeCaptureDesktop::Panel* flash = h.desktop.live(QStringLiteral("flash"));
    // The flash was started by the picker but belongs to the capture, so ending the capture
    // removes it without a fade, and the save that waits for it never happens.
    h.controller().cancel();
    h.settle();
    EXPECT_FALSE(h.controller().captureFlash());
    EXPECT_FALSE(flash->visible);
    EXPECT_EQ(flash->fades, 0);
    EXPECT_TRUE(h.desktop.pickerDesktop.overlays.empty());
    EXPECT_EQ(h.count(QStringLiteral("save")), 0);
    h.advance(1s);
    EXPECT_EQ(h.count(QStringLiteral("save")), 0);
}

// Works on the finish flags alone, without a capture. A request counts only while finishing is
// possible, and it uses up that permission, so a double click asks once.
TEST(ScreenCaptureController, FinishRequestsCountOnce) {
    CaptureHarness h;
    h.make();
    int changes = 0;
    QObject::connect(&h.controller(), &ScreenCaptureController::changed, [&] { ++changes; });
    h.controller().requestFinish();
    EXPECT_FALSE(h.controller().finishRequested());
    EXPECT_EQ(changes, 0);
    h.controller().setCanFinish(true);
    h.controller().requestFinish();
    h.controller().requestFinish();
    EXPECT_TRUE(h.controller().finishRequested());
    EXPECT_FALSE(h.controller().canFinish());
    // One change from setCanFinish(true) and one from the first accepted request. The early
    // request and the repeated one are ignored without a signal.
    EXPECT_EQ(changes, 2);
}

TEST(ScreenCaptureController, AFailingLiveSourceReportsItsError) {
    CaptureHarness h;
    h.make();
    // The remembered display is gone by the time the delayed source is made.
    h.controller().start(ScreenCaptureKind::area, 0);
    h.settle();
    h.select(2, QRectF(100, 100, 300, 200), ScreenCaptureKind::area, 3);
    // Set after the freeze has succeeded and before the selection is processed, so the error
    // strikes the live source and not the frozen picture.
    h.sourceFailure = ScreenCaptureFailureError::make(ScreenCaptureFailure::displayUnavailable);
    h.settle();
    h.advance(150ms);
    ASSERT_EQ(h.desktop.alerts.size(), 1);
    EXPECT_EQ(h.desktop.alerts.front(),
              (FakeCaptureDesktop::Alert{
                  QStringLiteral("Could not capture the screen"),
                  QStringLiteral("The selected display is no longer available. Select an area again.")}));
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_FALSE(h.desktop.live(QStringLiteral("hud")));
}

// The scrolling panel takes the place of the HUD: hud() returns it, and a second capture request
// brings it forward as it would the HUD.
TEST(ScreenCaptureController, AScrollingSelectionShowsItsPanelBesideTheAreaAndCancelEndsSilently) {
    CaptureHarness h;
    h.make();
    h.controller().start(ScreenCaptureKind::scrolling, 0);
    h.settle();
    h.select(2, QRectF(100, 100, 300, 200), ScreenCaptureKind::scrolling, 0);
    h.settle();
    // The panel, not the status HUD: right of the area (1100..1400 across, top at 300),
    // 480 tall, kept inside the screen's visible frame inset by 12.
    FakeCaptureDesktop::Panel* panel = h.desktop.live(QStringLiteral("scrolling panel"));
    ASSERT_TRUE(panel);
    // Its x is the right edge of the area plus a gap of 12: 1400 + 12 = 1412. Aligned with the top
    // at 300, a height of 480 would reach down to -180, so y is raised to the lower limit of 12.
    EXPECT_EQ(panel->frame, QRectF(1412, 12, 300, 480));
    EXPECT_TRUE(panel->visible);
    EXPECT_FALSE(h.desktop.live(QStringLiteral("hud")));
    EXPECT_EQ(h.controller().hud(), panel);
    // The first step lets the live source be made, the second lets the scrolling loop start and
    // set its own message.
    h.advance(150ms);
    h.advance(100ms);
    EXPECT_EQ(h.controller().message(), QStringLiteral("Preparing scrolling capture…"));
    EXPECT_EQ(h.controller().detail(), QStringLiteral("Scroll down slowly, then choose Finish."));
    // A second capture request only brings the panel forward.
    const int fronts = panel->fronts;
    h.controller().start(ScreenCaptureKind::area, 0);
    EXPECT_EQ(panel->fronts, fronts + 1);

    h.controller().cancel();
    h.advance(100ms);
    EXPECT_TRUE(h.desktop.alerts.isEmpty());
    EXPECT_FALSE(h.controller().isCapturing());
    EXPECT_FALSE(h.desktop.live(QStringLiteral("scrolling panel")));
    EXPECT_FALSE(h.desktop.live(QStringLiteral("outline")));
    EXPECT_EQ(h.count(QStringLiteral("save")), 0);
}

TEST(ScreenCaptureController, TheHudSitsNearTheTopOfItsRectangle) {
    // Global screen points grow upwards: 45 points below the top edge, centred.
    EXPECT_EQ(ScreenCaptureController::hudFrame(QRectF(0, 0, 1000, 800)), QRectF(250, 665, 500, 90));
    // The origin of the rectangle is added: 1000 + (1200 - 500) / 2 = 1350, and 900 - 45 - 90 =
    // 765.
    EXPECT_EQ(ScreenCaptureController::hudFrame(QRectF(1000, 0, 1200, 900)), QRectF(1350, 765, 500, 90));
}
