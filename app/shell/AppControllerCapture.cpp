// The app controller's entry points to the bar, the captures and the colour picker,
// the callbacks it gives the screen capture, and the capture previews with their menus.
#include "app/bar/panel/ClippingContextMenu.h"
#include "app/bar/panel/LiveClipping.h"
#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/previews/CapturePreviewItem.h"
#include "app/capture/screens/CaptureScreens.h"
#include "app/capture/screens/DesktopScreenCapture.h"
#include "app/cards/ApplicationIcons.h"
#include "app/cards/CardImageCache.h"
#include "app/shell/AppController.h"
#include "app/shell/ScreenColorSampler.h"
#include "app/windowing/Dialogs.h"
#include "app/windowing/ShellClock.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"
#include "core/support/Logging.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace brovik {

// Opens and closes the bar, starts captures and colour picks, and turns their results into
// clippings, pasteboard contents and preview tiles. A capture reports through callbacks: prepare
// hides the bar and suspends the previews, save stores the image and leaves its identifier in
// savedCapture_, and saved takes that identifier to build a tile, so save has to come before
// saved. The capture, picker and preview controllers are built on first use and kept. Tile and
// menu closures hold the controller weakly and name the clipping by identifier, because either may
// be gone when they run.
bool AppController::isBusy() const {
    return (screenCapture_ && screenCapture_->isCapturing()) || isPicking();
}

void AppController::toggleBar() {
    if (isBusy())
        return;
    if (bar_) {
        if (bar_->barShown())
            bar_->hide(true);
        else
            bar_->show();
    } else if (environment_.toggleBar) {
        environment_.toggleBar();
    } else {
        standIn("the clipboard bar");
    }
}

void AppController::showBar() {
    if (isBusy())
        return;
    if (bar_)
        bar_->show();
    else if (environment_.showBar)
        environment_.showBar();
    else
        standIn("the clipboard bar");
}

void AppController::reopen() {
    if (isBusy())
        return;
    if (bar_) {
        // A left click in another application that has just hid the bar (the
        // reopening launch, say) does not bring it straight back.
        const bool dismissed = bar_->takeOutsideClickDismissedBar();
        // With the bar hidden and dismissed true, neither branch runs and the bar stays hidden.
        // toggleBar makes no such test and would show it.
        if (bar_->barShown())
            bar_->hide(true);
        else if (!dismissed)
            bar_->show();
    } else if (environment_.reopenBar) {
        environment_.reopenBar();
    } else {
        standIn("the clipboard bar");
    }
}

// Only a running pick stops this. A start during a running capture is passed on, and the capture
// controller decides what becomes of it.
void AppController::startCapture(ScreenCaptureKind kind, int delaySeconds) {
    if (isPicking())
        return;
    if (ScreenCaptureController* capture = screenCapture())
        capture->start(kind, delaySeconds);
    else
        standIn("screen capture");
}

void AppController::repeatLastArea() {
    if (isPicking())
        return;
    // Null here means that the environment has no capture factory, so there is nothing to repeat
    // with.
    if (ScreenCaptureController* capture = screenCapture())
        capture->repeatLastArea();
    else
        standIn("screen capture");
}

// The busy test covers a running capture as well as an earlier pick, so the two do not compete for
// the pointer.
void AppController::pickColor() {
    if (isBusy())
        return;
    colorPicker().start();
}

// The sampler is chosen once, when the picker is first needed: the environment's if it has one,
// else the default. The picker keeps the address of clock_ and closures over this controller, so
// it must not outlive the controller.
ColorPickerController& AppController::colorPicker() {
    if (!colorPicker_) {
        colorPicker_ = std::make_unique<ColorPickerController>(
            environment_.sampleColor ? environment_.sampleColor : ScreenColorSampler::makeDefault(),
            [this] {
                // bar_ is read when the callback runs, so a bar that was set after the picker was
                // built is hidden too.
                if (bar_)
                    bar_->hide(true);
            },
            [this](const PickedColor& color) { colorPicked(color); }, &clock_);
    }
    return *colorPicker_;
}

// The limit and the format are read from the settings at each pick, so a change there applies to
// the next colour without rebuilding the picker.
void AppController::colorPicked(const PickedColor& color) {
    colorHistory_->add(color, settings_->colorHistoryLimit());
    copyColor(color, settings_->colorPickerFormat());
}

void AppController::copyColor(const PickedColor& color, ColorFormat format) {
    const QString text = format.string(color);
    // The write is the application's own: the watcher passes it over, and the
    // clipping is saved once, through the queue.
    watcher_->ignoreNextChange();
    if (environment_.pasteboardWriter)
        environment_.pasteboardWriter->write(PasteboardContents{.string = text});
    // Polling straight after the write lets the watcher meet this change while the request to
    // ignore one is still pending. Left to a later poll, a copy made by another application in
    // between could be the one passed over.
    watcher_->poll();
    // Qt gives an empty string when no desktop file name is set; it is stored as no identifier,
    // not as an empty one.
    const QString ownIdentifier = QGuiApplication::desktopFileName();
    clipboardCaptures_->enqueue(
        {.content = ClipContent::text(text),
         .sourceAppName = PickedColor::sourceAppName,
         .sourceBundleID = ownIdentifier.isEmpty() ? std::nullopt : std::optional<QString>(ownIdentifier),
         .date = clock_.now()});
}

// Returns null when the environment has no factory or the factory yields nothing. A null result is
// not remembered, so the next call tries again.
ScreenCaptureController* AppController::screenCapture() {
    if (!screenCapture_ && environment_.makeScreenCapture)
        screenCapture_ = environment_.makeScreenCapture(screenCaptureCallbacks());
    return screenCapture_.get();
}

// Builds the controller on demand. Code that has nothing to do without existing previews, such as
// previewsAvoidBar and dismissPreviewTile, tests capturePreview_ instead and so does not create
// one.
CapturePreviewController& AppController::capturePreview() {
    if (!capturePreview_)
        capturePreview_ = std::make_unique<CapturePreviewController>(environment_.capturePreview);
    return *capturePreview_;
}

ScreenCaptureController::Callbacks AppController::screenCaptureCallbacks() {
    // The controller is the application controller's own and goes with it.
    ScreenCaptureController::Callbacks callbacks;
    callbacks.prepare = [this] {
        if (bar_)
            bar_->hide(true);
        capturePreview().suspend();
        // Forgetting the last identifier keeps a capture that saves nothing from showing the tile
        // of the one before.
        savedCapture_.reset();
    };
    callbacks.save = [this](const QByteArray& png, const std::optional<QString>& sourceAppName,
                            const std::optional<QString>& sourceBundleID) {
        saveScreenCapture(png, sourceAppName, sourceBundleID);
    };
    // Pairs with the suspend in prepare. If saved arrives before this, the tile is added while the
    // previews are suspended and showCapturePreview does not raise the panel.
    callbacks.ended = [this] { capturePreview().resume(); };
    callbacks.saved = [this] { showCapturePreview(); };
    callbacks.saveText = [this](const QString& text, const std::optional<QString>& sourceAppName,
                                const std::optional<QString>& sourceBundleID) {
        saveRecognizedText(text, sourceAppName, sourceBundleID);
    };
    // The bar shows the alert itself when there is one; otherwise the environment's alert is used,
    // and with neither the timeout passes without a message.
    callbacks.presentRecognitionTimeout = [this] {
        if (bar_)
            bar_->presentRecognitionTimeoutAlert();
        else if (environment_.alert)
            environment_.alert(tr("Text recognition stopped responding"),
                               tr("Try again. If it keeps happening, relaunch Pandelworth."), true);
    };
    return callbacks;
}

// Stores the image directly and not through the clipboardCaptures_ queue, because the preview
// needs the new clipping's identifier as soon as saved is called.
void AppController::saveScreenCapture(const QByteArray& png, const std::optional<QString>& sourceAppName,
                                      const std::optional<QString>& sourceBundleID) {
    const ClipContent content = ClipContent::image(png);
    Clipping* clipping = store_->captureSavedSeparately({.content = content,
                                                         .sourceAppName = sourceAppName,
                                                         .sourceBundleID = sourceBundleID,
                                                         .date = clock_.now(),
                                                         .suggestedTitle = QStringLiteral("Screenshot")});
    // A null clipping leaves savedCapture_ empty, and showCapturePreview then makes no tile. The
    // image is still written to the pasteboard below, so it can be pasted even though it was not
    // stored.
    savedCapture_ = clipping ? std::optional(clipping->objectID()) : std::nullopt;
    if (environment_.pasteboardWriter)
        pasteService_->writeToPasteboard(content, std::nullopt, *environment_.pasteboardWriter);
    watcher_->poll();
    emit historyReloadRequested();
}

// Takes the same steps in the same order as copyColor: announce the write, write, poll, then
// enqueue. The source is the one the capture reports, not this application.
void AppController::saveRecognizedText(const QString& text, const std::optional<QString>& sourceAppName,
                                       const std::optional<QString>& sourceBundleID) {
    watcher_->ignoreNextChange();
    if (environment_.pasteboardWriter)
        environment_.pasteboardWriter->write(PasteboardContents{.string = text});
    watcher_->poll();
    clipboardCaptures_->enqueue({.content = ClipContent::text(text),
                                 .sourceAppName = sourceAppName,
                                 .sourceBundleID = sourceBundleID,
                                 .date = clock_.now()});
}

// The order of the list matters, because previewScreen falls back to its first entry. Both
// rectangles go through globalFrame so that the frame can be compared with the one the capture
// reports.
QList<AppController::PreviewScreen> AppController::screens() const {
    if (environment_.screens)
        return environment_.screens();
    QList<PreviewScreen> screens;
    for (QScreen* screen : DesktopScreenCapture::orderedScreens())
        screens.append({CaptureWindows::globalFrame(screen->geometry()),
                        CaptureWindows::globalFrame(screen->availableGeometry())});
    return screens;
}

// Finds the screen whose whole frame equals the captured one. With screens at (0, 0, 1920, 1080)
// and (1920, 0, 1280, 1024), a capture frame of (1920, 0, 1280, 1024) gives the second; a frame
// that matches neither, say after a change of resolution, gives the first, and so does no frame at
// all. An empty list gives nothing.
std::optional<AppController::PreviewScreen>
AppController::previewScreen(const QList<PreviewScreen>& screens,
                             const std::optional<QRectF>& captureScreenFrame) {
    if (captureScreenFrame) {
        const auto match = std::find_if(screens.begin(), screens.end(), [&](const PreviewScreen& screen) {
            return screen.frame == *captureScreenFrame;
        });
        if (match != screens.end())
            return *match;
    }
    if (screens.isEmpty())
        return std::nullopt;
    return screens.front();
}

void AppController::showCapturePreview() {
    // Taking the identifier and clearing the member in one step means that one save yields at most
    // one tile, even if a later return abandons it.
    const std::optional<ObjectID> saved = std::exchange(savedCapture_, std::nullopt);
    const CapturePreviewDuration duration = settings_->capturePreviewDuration();
    if (!saved || duration == CapturePreviewDuration::off) {
        // Without a tile to show, the bar can present the capture instead. The history tab is
        // selected before the bar is shown, so the bar comes up on it.
        if (settings_->showCarouselAfterCapture() && bar_) {
            bar_->selectHistoryTab();
            bar_->show();
        }
        return;
    }
    const std::optional<PreviewScreen> screen =
        previewScreen(screens(), screenCapture_ ? screenCapture_->captureScreenFrame() : std::nullopt);
    if (!screen)
        return;
    // The clipping is looked up again by identifier, since it may have been deleted after it was
    // saved.
    Clipping* clipping = liveClipping(*store_, *saved);
    if (!clipping)
        return;
    // The tile needs the image to draw and the content to copy; if either is absent, no tile is
    // made.
    const std::optional<QImage> image = CardImageCache::shared().cachedClippingImage(*clipping);
    const std::optional<ClipContent> content = clipping->content();
    if (!image || !content)
        return;

    const std::optional<QString> bundleID = clipping->sourceBundleID();
    ApplicationIcons& icons = ApplicationIcons::shared();
    const ObjectID clippingID = *saved;
    auto item = std::make_shared<CapturePreviewItem>(
        *image, icons.headerColor(bundleID), bundleID ? icons.applicationIcon(*bundleID) : std::nullopt,
        *content, duration.timeout(),
        [guard = QPointer<AppController>(this), clippingID](QPointF point) {
            // The tile stays; the pinned window opens where the pointer is.
            if (guard && guard->bar_)
                guard->bar_->pinToScreen(
                    clippingID, CaptureScreens::toolkitPoint(point, CaptureWindows::primaryGeometry()));
        },
        clippingID, store_.get());
    // The item will own the menu builder that holds these actions, so they refer back to it
    // weakly. A shared pointer would make the tile keep itself alive.
    const ClippingMenuActions actions = previewTileActions(item);
    item->setMenuActions([guard = QPointer<AppController>(this), clippingID,
                          actions](QWidget* parent, bool isRecognizingText) -> QMenu* {
        if (!guard)
            return nullptr;
        // The lookup happens each time a menu is asked for, so the menu reflects the clipping as
        // it is then; a deleted clipping gives no menu.
        const Clipping* live = liveClipping(*guard->store_, clippingID);
        if (!live)
            return nullptr;
        return ClippingContextMenu(*live, *guard->store_, actions, isRecognizingText).makeMenu(parent);
    });

    CapturePreviewController& previews = capturePreview();
    previews.stack().insert(item);
    // The visible frame leaves out areas such as desktop panels, unlike the full frame used for
    // matching. The item, this frame and the bar's frame are all set before layout, which then
    // places the tiles with current values.
    previews.setScreen(screen->visibleFrame);
    previewsAvoidBar();
    previews.setCopy([guard = QPointer<AppController>(this)](const ClipContent& copied) {
        if (!guard)
            return;
        if (guard->environment_.pasteboardWriter)
            guard->pasteService_->writeToPasteboard(copied, std::nullopt,
                                                    *guard->environment_.pasteboardWriter);
        guard->watcher_->poll();
    });
    // The panel is made for the first tile and reused for later ones.
    if (!previews.panel())
        previews.makePanel();
    previews.layout();
    // While a capture has the previews suspended the panel is not raised, which keeps it from
    // coming up over the screen being captured.
    if (!previews.isSuspended() && previews.panel())
        previews.panel()->orderFront();
    previews.startTimer();
}

// Passes the bar's frame on when it is shown and clears it otherwise, so tiles do not keep clear
// of a bar that has gone. toRect rounds to whole numbers, for example 10.4 to 10, because
// globalFrame is given integer rectangles.
void AppController::previewsAvoidBar() {
    if (!capturePreview_)
        return;
    const std::optional<QRectF> bar = bar_ ? bar_->shownFrame() : std::nullopt;
    capturePreview_->setAvoidedFrame(bar ? std::optional<QRectF>(CaptureWindows::globalFrame(bar->toRect()))
                                         : std::nullopt);
}

void AppController::dismissPreviewTile(const QUuid& id) {
    if (capturePreview_)
        capturePreview_->removeItem(id);
}

// Must follow the copy, since the poll is there to meet the new pasteboard contents. It polls even
// if the tile has gone; only the mark depends on the tile.
void AppController::previewTileCopied(const std::weak_ptr<CapturePreviewItem>& item) {
    watcher_->poll();
    if (const std::shared_ptr<CapturePreviewItem> tile = item.lock())
        tile->markCopied();
}

// Reports failures of moveToGroup and deleteClipping. A domain of Store and a code of 7, for
// example, would end the text with (Store 7).
void AppController::presentSaveFailure(const Error& error) {
    runAlert(QStringLiteral("Could not save history changes"),
             QStringLiteral("Please try again. (%1 %2)").arg(error.domain).arg(error.code), false);
}

// GCC 12 at -O2 takes the copies of `guard` below, once inlined into std::function,
// for uses of a freed reference count (a false positive of its use-after-free check).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
// Paste, save, pin, new group and preview dismiss the tile before the bar takes over. The copy
// actions keep it and mark it as copied, while rename and moveToGroup leave it as it is. The
// closures capture identifiers by value, so the bar's work does not depend on the tile still
// existing.
ClippingMenuActions AppController::previewTileActions(const std::shared_ptr<CapturePreviewItem>& item) {
    const QPointer<AppController> guard(this);
    const std::weak_ptr<CapturePreviewItem> tile = item;
    const QUuid id = item->id();
    const ObjectID clipping = item->clipping().value_or(ObjectID());
    // Runs an action of the bar on the clipping while the controller and its bar are there.
    const auto withBar = [guard](auto action) {
        // The test is made when the action runs, so a menu left open after the bar has gone does
        // nothing. Actions that take an argument of their own, such as copyImageAtSize, do not fit
        // this wrapper and repeat the test.
        return [guard, action] {
            if (guard && guard->bar_)
                action(*guard, *guard->bar_);
        };
    };

    ClippingMenuActions actions;
    actions.paste = withBar([id, clipping](AppController& controller, BarPresenting& bar) {
        controller.dismissPreviewTile(id);
        bar.paste(clipping);
    });
    actions.copyWithoutLineBreaks = withBar([tile, clipping](AppController& controller, BarPresenting& bar) {
        bar.copyWithoutLineBreaks(clipping);
        controller.previewTileCopied(tile);
    });
    actions.copy = withBar([tile, clipping](AppController& controller, BarPresenting& bar) {
        bar.copy(clipping);
        controller.previewTileCopied(tile);
    });
    actions.copyImageAtSize = [guard, tile, clipping](PinnedImageCopySize size) {
        if (!guard || !guard->bar_)
            return;
        guard->bar_->copyImageAtSize(clipping, size);
        guard->previewTileCopied(tile);
    };
    actions.copyImageText = withBar([guard, tile, clipping](AppController&, BarPresenting& bar) {
        const std::shared_ptr<CapturePreviewItem> shown = tile.lock();
        // A recognition already under way for this tile makes a second request return, so two do
        // not overlap.
        if (!shown || shown->processingText())
            return;
        shown->setProcessingText(true);
        // The result may come after this action has returned, so the callback tests guard and tile
        // anew and does not use the controller reference. The processing flag is cleared whether
        // or not text was copied; otherwise the tile would refuse later requests.
        bar.copyImageText(clipping, [guard, tile](bool copied) {
            if (const std::shared_ptr<CapturePreviewItem> still = tile.lock())
                still->setProcessingText(false);
            if (copied && guard)
                guard->previewTileCopied(tile);
        });
    });
    actions.save = withBar([id, clipping](AppController& controller, BarPresenting& bar) {
        controller.dismissPreviewTile(id);
        bar.saveClipping(clipping);
    });
    // Passes no position and dismisses the tile, whereas the pin closure in showCapturePreview
    // passes the pointer's position and keeps it.
    actions.pinToScreen = withBar([id, clipping](AppController& controller, BarPresenting& bar) {
        controller.dismissPreviewTile(id);
        bar.pinToScreen(clipping, std::nullopt);
    });
    actions.moveToGroup = [guard, clipping](const std::optional<ObjectID>& groupID) {
        if (!guard)
            return;
        Clipping* live = liveClipping(*guard->store_, clipping);
        if (!live)
            return;
        // Stays null when no group was asked for, and the clipping is then assigned to none. A
        // group that was asked for but is not found ends the action instead, so the clipping is
        // not taken out of its present group by mistake.
        Pinboard* group = nullptr;
        if (groupID) {
            for (Pinboard* listed : guard->store_->pinboards()) {
                if (listed->objectID() == *groupID)
                    group = listed;
            }
            if (!group)
                return; // deleted meanwhile
        }
        try {
            guard->store_->assignSeparately(live, group);
        } catch (const Error& error) {
            guard->presentSaveFailure(error);
            return;
        }
        emit guard->historyReloadRequested();
    };
    // The bar is shown first because the new group is made there.
    actions.newGroup = withBar([id, clipping](AppController& controller, BarPresenting& bar) {
        controller.dismissPreviewTile(id);
        bar.show();
        bar.newGroup(clipping);
    });
    actions.rename =
        withBar([clipping](AppController&, BarPresenting& bar) { bar.renameClipping(clipping); });
    actions.preview = withBar([id, clipping](AppController& controller, BarPresenting& bar) {
        controller.dismissPreviewTile(id);
        bar.show();
        bar.preview(clipping);
    });
    // Goes to the store directly and so works without a bar. The tile is dismissed only after the
    // deletion succeeds; on an error it stays and the alert explains why.
    actions.deleteClipping = [guard, id, clipping] {
        if (!guard)
            return;
        try {
            guard->store_->deleteSeparately({clipping});
        } catch (const Error& error) {
            guard->presentSaveFailure(error);
            return;
        }
        guard->dismissPreviewTile(id);
        emit guard->historyReloadRequested();
    };
    return actions;
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

} // namespace brovik
