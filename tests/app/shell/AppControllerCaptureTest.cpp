/*
 * Checks what the application controller does with the results of a screen capture, with no real
 * capture running. The first test swaps the factory in the environment, keeps the callbacks the
 * controller passes to it and calls them itself: prepare as a capture begins, then save or
 * saveText. A screenshot must be in the history as soon as save returns, while recognised text is
 * looked for after the watcher has polled the clipboard and the captures have settled. The second
 * test uses the fixture's usual environment, where the capture commands only write to the log.
 */
#include "app/shell/AppController.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "tests/app/shell/ShellFixture.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;

namespace {} // namespace

TEST(AppControllerCapture, ScreenCapturesBecomeScreenshotsAndRecognisedTextOnTheClipboardOnce) {
    ControllerFixture fixture;
    AppController::Environment environment = fixture.environment();
    std::optional<ScreenCaptureController::Callbacks> given;
    environment.makeScreenCapture = [&](ScreenCaptureController::Callbacks callbacks) {
        given = std::move(callbacks);
        // The factory may return null: the controller then has no screen capture, yet the
        // callbacks it gave away still work.
        return std::unique_ptr<ScreenCaptureController>();
    };
    AppController& controller = fixture.make(std::move(environment));
    controller.start();
    EXPECT_FALSE(controller.screenCapture());
    ASSERT_TRUE(given);
    // The access check, the sources and text recognition are the capture's own defaults.
    EXPECT_FALSE(given->requestAccess);
    EXPECT_FALSE(given->makeSource);
    EXPECT_FALSE(given->recognizeText);

    QSignalSpy reloads(&controller, &AppController::historyReloadRequested);
    given->prepare();
    const QByteArray png = pngBytes(64, 48);
    given->save(png, QStringLiteral("Editor"), QStringLiteral("org.example.editor"));
    QList<Clipping*> history = controller.store().history();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.front()->clipType(), ClipType::image);
    EXPECT_EQ(history.front()->title(), QStringLiteral("Screenshot"));
    EXPECT_EQ(history.front()->sourceAppName(), QStringLiteral("Editor"));
    EXPECT_EQ(history.front()->sourceBundleID(), QStringLiteral("org.example.editor"));
    EXPECT_EQ(controller.savedCapture(), history.front()->objectID());
    ASSERT_TRUE(fixture.pasteboard.lastWrite);
    EXPECT_EQ(fixture.pasteboard.lastWrite->pngData, png);
    EXPECT_GE(reloads.size(), 1);
    controller.watcher().poll(); // the write is the application's own: not kept twice
    EXPECT_EQ(controller.store().history().size(), 1);

    // The next capture forgets the last one as it begins.
    given->prepare();
    EXPECT_FALSE(controller.savedCapture());

    // Dates the text a second after the screenshot, so that it is clearly the newer one and comes
    // first in the history.
    fixture.clock.advance(std::chrono::seconds(1));
    // The application's name is known here but its identifier is not; the name alone still reaches
    // the clipping.
    given->saveText(QStringLiteral("words read off the screen"), QStringLiteral("Editor"), std::nullopt);
    EXPECT_EQ(fixture.pasteboard.lastWrite->string, QStringLiteral("words read off the screen"));
    controller.watcher().poll();
    fixture.settleCaptures();
    history = controller.store().history();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.front()->textContent(), QStringLiteral("words read off the screen"));
    EXPECT_EQ(history.front()->title(), std::nullopt);
    EXPECT_EQ(history.front()->sourceAppName(), QStringLiteral("Editor"));
}

TEST(AppControllerCapture, WithoutScreenCaptureTheCommandsOnlyNoteIt) {
    ControllerFixture fixture;
    AppController& controller = fixture.make();
    controller.start();
    LogCapture log;
    controller.startCapture(ScreenCaptureKind::area, 0);
    controller.repeatLastArea();
    EXPECT_TRUE(log.contains(QStringLiteral("Brovik: screen capture is not part of this build yet")));
}
