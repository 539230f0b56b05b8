// The app controller's busy guards, the colour picker's wiring, and the capture
// previews it makes after a screenshot, with their menus.
#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/flow/ScreenCaptureDesktop.h"
#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/capture/previews/CapturePreviewItem.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"
#include "tests/app/shell/ShellFixture.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;
using namespace std::chrono_literals;

namespace {

// Two displays side by side. The second begins at x = 1920, where the first ends, so a frame
// identifies one of them.
const CaptureScreen firstScreen{1, QRectF(0, 0, 1920, 1080), 1};
const CaptureScreen sideScreen{2, QRectF(1920, 0, 1280, 1024), 1};

// Fills the places where the capture wants a panel but the tests look at none. It keeps no state
// and reports itself hidden even after orderFront.
class NoPanel : public CapturePanel {
public:
    void orderFront() override {}
    void orderOut() override {}
    bool isVisible() const override { return false; }
    void fadeOut(std::chrono::milliseconds) override {}
};

// A desktop whose captures never get their picture: a capture started stays running
// until the test finishes it.
class StillDesktop : public ScreenCaptureDesktop {
public:
    QList<CaptureScreen> screens() override { return {firstScreen, sideScreen}; }
    std::optional<CaptureScreen> mainScreen() override { return firstScreen; }
    std::optional<QRectF> mainVisibleFrame() override { return firstScreen.frame; }
    std::optional<QRectF> visibleFrame(const QRectF& frame) override { return frame; }
    QPointF pointer() override { return QPointF(100, 100); }
    CaptureSourceApplication frontmostApplication() override { return {}; }
    std::optional<QString> displayUUID(quint32) override { return std::nullopt; }
    bool ownWindowsVisible() override { return false; }
    bool canFade() override { return false; }
    // With no picker, no area is ever chosen on this desktop.
    std::unique_ptr<CaptureAreaPicker> makePicker() override { return nullptr; }
    std::unique_ptr<CapturePanel> makeFlash(const QRectF&) override { return std::make_unique<NoPanel>(); }
    std::unique_ptr<CapturePanel> makeOutline(const QRectF&) override { return std::make_unique<NoPanel>(); }
    std::unique_ptr<CapturePanel> makeStatusHud(const QRectF&, ScreenCaptureController&) override {
        return std::make_unique<NoPanel>();
    }
    std::unique_ptr<CapturePanel> makeScrollingPanel(const QRectF&, ScreenCaptureController&) override {
        return std::make_unique<NoPanel>();
    }
    // The handler is dropped, so no key press can end a capture; the tests end it with finish().
    std::shared_ptr<void> monitorEscape(std::function<void()>) override { return nullptr; }
    void alert(const QString&, const QString&) override {}
};

// Unlike NoPanel, it remembers its frame and whether it is shown, so that tests can check where
// the tiles are placed.
class FakePreviewPanel : public CapturePreviewPanel {
public:
    void setFrame(const QRectF& value) override { frame = value; }
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
    QRectF frame;
    bool visible = false;
};

// A controller with a bar, a screen capture over the still desktop, a colour sampler
// the test answers and preview panels it can look at.
struct PickAndPreviewFixture : ControllerFixture {
    // Starts from the fixture's environment, replaces the parts that would need a real desktop,
    // then builds and starts the controller. The lambdas go through this, so they see the
    // fixture's members as they are when called, not as they were at the start.
    AppController& makeAll() {
        AppController::Environment env = environment();
        env.makeScreenCapture = [this](ScreenCaptureController::Callbacks callbacks) {
            // Access is always granted, so a capture never stops at the permission check.
            callbacks.requestAccess = [] { return true; };
            callbacks.makeSource = [](const CaptureRegion&, ScreenCaptureKind,
                                      std::stop_token) -> std::unique_ptr<ScreenImageSource> {
                return nullptr;
            };
            // Copied after the two replacements above and before the move into the capture
            // controller below. The test and the capture controller thus hold the same callbacks,
            // and captureScreenshot can call them.
            captureCallbacks = callbacks;
            ScreenCaptureController::Environment captureEnvironment;
            captureEnvironment.desktop = &desktop;
            captureEnvironment.defaults = &defaults;
            captureEnvironment.clock = &clock;
            captureEnvironment.runInBackground = [](std::function<void()>) {}; // never done
            return std::make_unique<ScreenCaptureController>(std::move(callbacks),
                                                             std::move(captureEnvironment));
        };
        // Nothing is sampled: the answer is kept for the test to call, with a colour for a pick or
        // nullopt for a cancel. The count shows how many samplers really started.
        env.sampleColor = [this](ColorPickerController::Answer answer) {
            ++samplers;
            pendingSample = std::move(answer);
        };
        env.capturePreview.makePanel = [this](CapturePreviewController&) {
            auto made = std::make_unique<FakePreviewPanel>();
            // Only a view of the panel; the preview controller owns it. Once the last tile has
            // closed the panel, this pointer must not be followed.
            panel = made.get();
            return made;
        };
        // The uptime stays at 100 in these tests, so tiles grow older only when a test calls
        // tick() on their stack.
        env.capturePreview.uptime = [this] { return uptime; };
        env.screens = [this] { return screens; };
        AppController& made = makeWithBar(std::move(env));
        made.start();
        return made;
    }
    // Saves a screenshot as the capture controller does, then ends the capture.
    void captureScreenshot() {
        // The order matters. prepare forgets the previous capture, save stores the clipping and
        // remembers it, and after ended and saved the remembered capture has been used for a tile
        // or the bar. The copied callbacks are called directly, so the capture controller itself
        // takes no step here.
        captureCallbacks.prepare();
        captureCallbacks.save(pngBytes(64, 48), QStringLiteral("Editor"),
                              QStringLiteral("org.example.editor"));
        captureCallbacks.ended();
        captureCallbacks.saved();
    }

    StillDesktop desktop;
    ScreenCaptureController::Callbacks captureCallbacks;
    int samplers = 0;
    // Empty until a sampler has started. Tests take it out with std::exchange, so that each answer
    // is given once.
    ColorPickerController::Answer pendingSample;
    FakePreviewPanel* panel = nullptr;
    double uptime = 100;
    // The visible frames differ from the full ones, by 40 at the low y edge on the first screen
    // and by 24 at the high edge on the second, so a test can tell which of the two was used.
    QList<AppController::PreviewScreen> screens{
        {firstScreen.frame, QRectF(0, 40, 1920, 1040)},
        {sideScreen.frame, QRectF(1920, 0, 1280, 1000)},
    };
};

// Each row gets its own controller, is brought into its state, and then meets the same bar, pick
// and capture requests. The last steps end whatever is running and check that the bar answers
// again.
TEST(AppControllerBusy, TheBarAndThePickerWaitForACaptureAndEverythingWaitsForAPick) {
    enum class Busy { idle, capturing, picking };
    struct Row {
        Busy busy;
        bool barActs;     // toggle, show and reopen reach the bar
        bool pickStarts;  // the colour picker starts
        bool captureActs; // the capture entries reach the capture controller
    };
    const Row rows[] = {
        {Busy::idle, true, true, true},
        {Busy::capturing, false, false, true},
        {Busy::picking, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.busy));
        PickAndPreviewFixture fixture;
        AppController& controller = fixture.makeAll();
        ScreenCaptureController* capture = controller.screenCapture();
        ASSERT_TRUE(capture);
        if (row.busy == Busy::capturing) {
            controller.startCapture(ScreenCaptureKind::area, 0);
            ASSERT_TRUE(capture->isCapturing());
        } else if (row.busy == Busy::picking) {
            controller.pickColor();
            ASSERT_TRUE(controller.isPicking());
        }
        EXPECT_EQ(controller.isBusy(), row.busy != Busy::idle);
        // Taken before the clock moves. In the picking row the pick has begun but its sampler is
        // still waiting, so it is counted after this point.
        const int samplers = fixture.samplers;

        // When idle, the toggle shows the bar, reopen hides it and showBar shows it again, which
        // makes two shows. In the other rows none of the three gets through, so the bar stays
        // hidden and the count is 0.
        controller.toggleBar();
        EXPECT_EQ(fixture.bar->shown, row.barActs);
        controller.reopen();
        EXPECT_FALSE(fixture.bar->shown);
        controller.showBar();
        EXPECT_EQ(fixture.bar->shows, row.barActs ? 2 : 0);

        controller.pickColor();
        // Well past the pause between the request and the sampler; the pick tests below need only
        // 150 ms.
        fixture.clock.advance(1s);
        EXPECT_EQ(controller.isPicking(), row.pickStarts || row.busy == Busy::picking);
        // One sampler when idle, from the request just made. One when picking too, but it belongs
        // to the first pick, as the second request is ignored. None during a capture.
        EXPECT_EQ(fixture.samplers - samplers, row.pickStarts || row.busy == Busy::picking ? 1 : 0);
        if (row.pickStarts) {
            // Cancels the pick, so that the capture below does not meet a busy controller. The
            // member is emptied before the answer runs.
            std::exchange(fixture.pendingSample, nullptr)(std::nullopt);
            EXPECT_FALSE(controller.isPicking());
        }

        if (row.busy == Busy::idle) {
            controller.startCapture(ScreenCaptureKind::area, 0);
            EXPECT_EQ(capture->isCapturing(), row.captureActs);
        } else if (row.busy == Busy::picking) {
            // Neither entry may start a capture while the sampler is open, nor queue one for
            // later: the check after them still finds none running.
            controller.startCapture(ScreenCaptureKind::area, 0);
            controller.repeatLastArea();
            EXPECT_FALSE(capture->isCapturing());
            // After the cancel the capture entries work again at once.
            std::exchange(fixture.pendingSample, nullptr)(std::nullopt);
            controller.startCapture(ScreenCaptureKind::area, 0);
            EXPECT_TRUE(capture->isCapturing());
        }
        // Once the capture is over the bar answers again.
        capture->finish();
        // A capture is running in each row by now, from the start or from the steps above, so
        // finish() is what makes the controller idle.
        EXPECT_FALSE(controller.isBusy());
        // The bar is hidden in each row here: the pick put it away in the idle row, and the other
        // rows never showed it. One toggle must therefore show it.
        controller.toggleBar();
        EXPECT_TRUE(fixture.bar->shown);
    }
}

// Follows one colour from the sampler to the clipboard, the history and the list of recent
// colours, then copies it again from that list in another format.
TEST(AppControllerPick, APickedColourIsCopiedInTheChosenFormatSavedOnceAndRemembered) {
    PickAndPreviewFixture fixture;
    AppController& controller = fixture.makeAll();
    controller.settings().setColorPickerFormat(ColorFormat::rgb);
    controller.toggleBar();
    ASSERT_TRUE(fixture.bar->shown);

    controller.pickColor();
    EXPECT_FALSE(fixture.bar->shown); // put away before the sampler shows
    // The sampler starts only after a short pause, which gives the bar time to leave the screen.
    fixture.clock.advance(150ms);
    ASSERT_TRUE(fixture.pendingSample);
    // The components are scaled to 255 and rounded: 0.5 gives 127.5 and so 128, 0.25 gives 63.75
    // and so 64, and 1.0 gives 255.
    std::exchange(fixture.pendingSample, nullptr)(QColor::fromRgbF(0.5f, 0.25f, 1.0f));

    EXPECT_EQ(fixture.pasteboard.lastWrite->string, QStringLiteral("rgb(128, 64, 255)"));
    // The watcher now sees the colour on the clipboard. The history must still end up with one
    // clipping, not one from the pick and another from the poll.
    controller.watcher().poll();
    fixture.settleCaptures();
    const QList<Clipping*> history = controller.store().history();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.front()->textContent(), QStringLiteral("rgb(128, 64, 255)"));
    EXPECT_EQ(history.front()->sourceAppName(), QStringLiteral("Pandelworth Colour Picker"));
    ASSERT_EQ(controller.colorHistory().colors().size(), 1);
    EXPECT_EQ(controller.colorHistory().colors().front().red, 128);
    EXPECT_FALSE(fixture.bar->shown);

    // A recent colour copied again from the menu: on the clipboard once, one more clipping.
    fixture.clock.advance(1s);
    // The same colour in hex: 128 is 80, 64 is 40 and 255 is FF. The text differs from the rgb
    // form, so it becomes a second clipping.
    controller.copyColor(controller.colorHistory().colors().front(), ColorFormat::hex);
    controller.watcher().poll();
    fixture.settleCaptures();
    EXPECT_EQ(fixture.pasteboard.lastWrite->string, QStringLiteral("#8040FF"));
    EXPECT_EQ(controller.store().history().size(), 2);
}

TEST(AppControllerPick, ACancelledPickStoresAndCopiesNothing) {
    PickAndPreviewFixture fixture;
    AppController& controller = fixture.makeAll();
    controller.pickColor();
    fixture.clock.advance(150ms);
    std::exchange(fixture.pendingSample, nullptr)(std::nullopt);
    // Polled before the checks, so that a colour wrongly written to the clipboard would be
    // noticed.
    controller.watcher().poll();
    EXPECT_FALSE(fixture.pasteboard.lastWrite);
    EXPECT_TRUE(controller.store().history().isEmpty());
    EXPECT_TRUE(controller.colorHistory().colors().isEmpty());
}

TEST(AppControllerPreview, APreviewScreenIsTheCaptureScreenElseTheMainOne) {
    const QList<AppController::PreviewScreen> screens{
        {QRectF(0, 0, 1920, 1080), QRectF(0, 40, 1920, 1040)},
        {QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1000)},
    };
    // The screen is found by its full frame, and the visible frame is what comes back for placing
    // the tiles.
    EXPECT_EQ(AppController::previewScreen(screens, QRectF(1920, 0, 1280, 1024))->visibleFrame,
              QRectF(1920, 0, 1280, 1000));
    // A display whose frame changed since the capture, and a capture without a screen.
    EXPECT_EQ(AppController::previewScreen(screens, QRectF(1920, 0, 1600, 900))->visibleFrame,
              QRectF(0, 40, 1920, 1040));
    // Without a frame to look for, the first entry is taken as the main screen. Only an empty list
    // gives no screen at all.
    EXPECT_EQ(AppController::previewScreen(screens, std::nullopt)->frame, QRectF(0, 0, 1920, 1080));
    EXPECT_FALSE(AppController::previewScreen({}, QRectF(0, 0, 1920, 1080)));
}

TEST(AppControllerPreview, AScreenshotShowsATileWhoseCopyPutsItOnTheClipboard) {
    PickAndPreviewFixture fixture;
    AppController& controller = fixture.makeAll();
    controller.settings().setCapturePreviewDuration(CapturePreviewDuration::threeSeconds);
    controller.startCapture(ScreenCaptureKind::area, 0);
    fixture.captureScreenshot();

    CapturePreviewController& previews = controller.capturePreview();
    ASSERT_EQ(previews.stack().items().size(), 1);
    const std::shared_ptr<CapturePreviewItem> tile = previews.stack().items().front();
    // The capture ended before its screen was known: the main screen.
    EXPECT_EQ(previews.screen(), QRectF(0, 40, 1920, 1040));
    ASSERT_TRUE(fixture.panel);
    EXPECT_TRUE(fixture.panel->visible);
    EXPECT_TRUE(previews.isTimerRunning());
    // Exactly the chosen three seconds, as no tick has passed yet.
    EXPECT_EQ(tile->remaining(), 3.0);
    EXPECT_EQ(tile->clipping(), controller.store().history().front()->objectID());
    EXPECT_TRUE(tile->hasContextMenu());
    // The tile has taken over the saved capture, so the controller no longer remembers it.
    EXPECT_FALSE(controller.savedCapture());

    // The tile's own copy button writes the screenshot.
    fixture.pasteboard.setText(QStringLiteral("something else"));
    controller.watcher().poll();
    previews.copyItem(tile);
    EXPECT_EQ(fixture.pasteboard.lastWrite->pngData, pngBytes(64, 48));

    // The menu's copy goes through the bar and keeps the tile at least 1.5 s.
    previews.stack().tick(2.5);
    const ClippingMenuActions actions = controller.previewTileActions(tile);
    actions.copy();
    EXPECT_EQ(fixture.bar->calls, QStringList{QStringLiteral("copy")});
    EXPECT_TRUE(tile->copied());
    // 3.0 less the tick of 2.5 leaves 0.5, which the copy raises to 1.5. The next tick of 1.4
    // leaves about 0.1, so the tile is still there; without the raise it would have gone.
    EXPECT_EQ(tile->remaining(), 1.5);
    previews.stack().tick(1.4);
    EXPECT_EQ(previews.stack().items().size(), 1);
}

TEST(AppControllerPreview, TilesKeepClearOfTheBarWhileItShows) {
    PickAndPreviewFixture fixture;
    AppController& controller = fixture.makeAll();
    // The bar along the bottom of the first screen: 790 + 290 = 1080. The side bar below it covers
    // the left 244 from y = 40 down. The previews work in global coordinates, so the expected
    // frames are converted with globalFrame.
    const QRect bottomBar(0, 790, 1920, 290); // the toolkit's coordinates
    const QRect sideBar(0, 40, 244, 1040);

    // A capture while the bar shows: the tiles go beside it at once.
    fixture.bar->moveTo(QRectF(bottomBar));
    controller.startCapture(ScreenCaptureKind::area, 0);
    fixture.captureScreenshot();
    CapturePreviewController& previews = controller.capturePreview();
    ASSERT_TRUE(fixture.panel);
    EXPECT_EQ(previews.avoidedFrame(), CaptureWindows::globalFrame(bottomBar));
    // The expected place comes from the preview controller's own panelFrame, so this checks that
    // the bar's frame reaches it, not the layout arithmetic.
    EXPECT_EQ(fixture.panel->frame, CapturePreviewController::panelFrame(
                                        *previews.screen(), 1, CaptureWindows::globalFrame(bottomBar)));

    // The bar changes its layout, then hides: the tiles follow.
    fixture.bar->moveTo(QRectF(sideBar));
    EXPECT_EQ(previews.avoidedFrame(), CaptureWindows::globalFrame(sideBar));
    EXPECT_EQ(fixture.panel->frame, CapturePreviewController::panelFrame(
                                        *previews.screen(), 1, CaptureWindows::globalFrame(sideBar)));
    fixture.bar->moveTo(std::nullopt);
    EXPECT_EQ(previews.avoidedFrame(), std::nullopt);
    // Without a frame to avoid, the tiles go back to their place on a screen with no bar.
    EXPECT_EQ(fixture.panel->frame, CapturePreviewController::panelFrame(*previews.screen(), 1));
}

TEST(AppControllerPreview, WithPreviewsOffAScreenshotOpensTheBarOnTheHistoryWhenAsked) {
    for (const bool showBar : {true, false}) {
        PickAndPreviewFixture fixture;
        AppController& controller = fixture.makeAll();
        controller.settings().setCapturePreviewDuration(CapturePreviewDuration::off);
        controller.settings().setShowCarouselAfterCapture(showBar);
        controller.startCapture(ScreenCaptureKind::area, 0);
        fixture.captureScreenshot();
        EXPECT_TRUE(controller.capturePreview().stack().items().isEmpty());
        // The panel is made only for a tile, so with previews off its factory is never called.
        EXPECT_FALSE(fixture.panel);
        EXPECT_EQ(fixture.bar->shown, showBar);
        // Opening the bar also selects the history, where the new screenshot is; with the setting
        // off, the bar hears nothing.
        EXPECT_EQ(fixture.bar->calls, showBar ? QStringList{QStringLiteral("history tab")} : QStringList());
    }
}

TEST(AppControllerPreview, TileActionsDismissOrKeepTheTileAndReportStoreFailures) {
    struct Row {
        QString action;
        bool tileStays;
        QStringList barCalls;
        bool barShown;
    };
    // Pasting, saving, pinning and deleting finish with the tile, and a new group or a preview
    // carries on in the bar, which must then show. Copies, renaming and moving keep the tile. Move
    // and delete leave the bar's list empty because they go to the store without it.
    const Row rows[] = {
        {QStringLiteral("paste"), false, {QStringLiteral("paste")}, false},
        {QStringLiteral("save"), false, {QStringLiteral("save")}, false},
        {QStringLiteral("pin"), false, {QStringLiteral("pin")}, false},
        {QStringLiteral("new group"), false, {QStringLiteral("new group")}, true},
        {QStringLiteral("preview"), false, {QStringLiteral("preview")}, true},
        {QStringLiteral("rename"), true, {QStringLiteral("rename")}, false},
        {QStringLiteral("copy without line breaks"),
         true,
         {QStringLiteral("copy without line breaks")},
         false},
        {QStringLiteral("copy at size"), true, {QStringLiteral("copy at size")}, false},
        {QStringLiteral("move"), true, {}, false},
        {QStringLiteral("delete"), false, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(qPrintable(row.action));
        PickAndPreviewFixture fixture;
        AppController& controller = fixture.makeAll();
        controller.startCapture(ScreenCaptureKind::area, 0);
        fixture.captureScreenshot();
        CapturePreviewController& previews = controller.capturePreview();
        ASSERT_EQ(previews.stack().items().size(), 1);
        const std::shared_ptr<CapturePreviewItem> tile = previews.stack().items().front();
        const ClippingMenuActions actions = controller.previewTileActions(tile);
        Pinboard* group = nullptr;
        if (row.action == QStringLiteral("move"))
            group = controller.store().createPinboardSeparately(QStringLiteral("Screens"), 0xFF29ABE2);
        // Fetched before the action runs. The delete row removes this clipping, so the pointer is
        // used afterwards only in the move row.
        Clipping* clipping = controller.store().history().front();

        // The map holds all the actions, but just the row's own is called, so group may be null in
        // the rows that do not move anything.
        const std::map<QString, std::function<void()>> run{
            {QStringLiteral("paste"), actions.paste},
            {QStringLiteral("save"), actions.save},
            {QStringLiteral("pin"), actions.pinToScreen},
            {QStringLiteral("new group"), actions.newGroup},
            {QStringLiteral("preview"), actions.preview},
            {QStringLiteral("rename"), actions.rename},
            {QStringLiteral("copy without line breaks"), actions.copyWithoutLineBreaks},
            {QStringLiteral("copy at size"), [&] { actions.copyImageAtSize(PinnedImageCopySize::small); }},
            {QStringLiteral("move"), [&] { actions.moveToGroup(group->objectID()); }},
            {QStringLiteral("delete"), actions.deleteClipping},
        };
        // at() throws for a name the map lacks, so a misspelt row fails instead of passing without
        // an action.
        run.at(row.action)();
        EXPECT_EQ(previews.stack().items().size(), row.tileStays ? 1 : 0);
        EXPECT_EQ(fixture.bar->calls, row.barCalls);
        EXPECT_EQ(fixture.bar->shown, row.barShown);
        if (row.action == QStringLiteral("move")) {
            EXPECT_EQ(clipping->pinboard(), group);
        }
        if (row.action == QStringLiteral("delete")) {
            EXPECT_TRUE(controller.store().history().isEmpty());
            // Asked of the preview controller, because the fixture's own pointer is no longer
            // valid once the panel has closed.
            EXPECT_FALSE(previews.panel()); // the last tile closed the panel
        }
        EXPECT_TRUE(fixture.dialogs.alerts.empty());
    }
}

TEST(AppControllerPreview, ReadingATilesTextRunsOnceAndMarksItCopiedOnSuccess) {
    PickAndPreviewFixture fixture;
    AppController& controller = fixture.makeAll();
    controller.startCapture(ScreenCaptureKind::area, 0);
    fixture.captureScreenshot();
    const std::shared_ptr<CapturePreviewItem> tile = controller.capturePreview().stack().items().front();
    const ClippingMenuActions actions = controller.previewTileActions(tile);
    // The second call comes while the first is still reading, so the bar gets one request.
    actions.copyImageText();
    actions.copyImageText();
    EXPECT_EQ(fixture.bar->calls, QStringList{QStringLiteral("copy image text")});
    EXPECT_TRUE(tile->processingText());
    // The bar kept the callback, and calling it with true reports success. That ends the reading
    // state and marks the tile as copied.
    std::exchange(fixture.bar->imageTextDone, nullptr)(true);
    EXPECT_FALSE(tile->processingText());
    EXPECT_TRUE(tile->copied());
}

} // namespace
