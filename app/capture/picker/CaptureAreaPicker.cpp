/*
 * Runs an interactive selection: select() covers the screens with overlay panels, adds a toolbar
 * and keeps the completion, and the callbacks of both lead to finish(), which answers it at most
 * once. What stays up afterwards depends on the answer. An immediate area or full-screen choice
 * leaves the overlays until closePanels(), while a text choice keeps the toolbar for
 * showTextResult() or dismissToolbar(). The completion may destroy the picker, so callbacks hold
 * it through QPointer and test it again after finish().
 */
#include "app/capture/picker/CaptureAreaPicker.h"

#include "core/support/ScreenArea.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace brovik {

namespace {

std::optional<CapturePickerScreen> screenAt(const QList<CapturePickerScreen>& screens, QPointF point) {
    for (const CapturePickerScreen& screen : screens) {
        if (globalFrameContains(screen.screen.frame, point))
            return screen;
    }
    return std::nullopt;
}

} // namespace

CaptureAreaPicker::CaptureAreaPicker(CapturePickerDesktop& desktop, QObject* parent)
    : QObject(parent)
    , desktop_(desktop) {}

CaptureAreaPicker::~CaptureAreaPicker() {
    // Dropped without being called: destroying the picker in the middle of a selection gives no
    // answer.
    continuation_ = nullptr;
    closePanels();
    if (toolbar_)
        toolbar_->hide();
    desktop_.releaseKeyboard();
}

void CaptureAreaPicker::select(ScreenCaptureKind kind, int delay, const FrozenDisplays& frozen,
                               Completion completion) {
    continuation_ = std::move(completion);
    // Read before the overlays and toolbar take the focus, because this is the window that
    // reactivatePreviousApplication() returns to.
    previousWindow_ = desktop_.activeForeignWindow();
    const QPointF pointer = desktop_.pointer();

    auto state = std::make_shared<CaptureToolbarState>(kind, delay);
    QPointer<CaptureAreaPicker> self(this);
    state->onSelectMode = [self] {
        if (self)
            self->focusSelectionPanel();
    };
    std::weak_ptr<CaptureToolbarState> weakState = state;

    const QList<CapturePickerScreen> screens = desktop_.screens();
    for (const CapturePickerScreen& screen : screens) {
        // A screen without a frozen picture still gets its overlay, with a null image.
        const FrozenCaptureDisplay* entry = nullptr;
        if (const std::optional<CaptureRegion> whole = CaptureRegion::make(screen.screen)) {
            const auto found = frozen.find(whole->displayID);
            if (found != frozen.end())
                entry = &found->second;
        }
        std::unique_ptr<CaptureOverlayPanel> panel =
            desktop_.makeOverlay(screen, entry ? entry->image : QImage());
        // Each callback copies what it holds first: ending the selection may destroy the
        // panel, and with it the callback, while it runs.
        panel->onCancel = [self] {
            const QPointer<CaptureAreaPicker> picker = self;
            if (!picker)
                return;
            picker->finish(CancellationError::make());
            // finish() closes the overlays on a cancel but returns early once the selection was
            // answered; closing here also removes overlays that were kept for an immediate
            // capture.
            if (picker)
                picker->closePanels();
        };
        panel->onRefreshCursor = [self] {
            if (self)
                self->refreshCursor();
        };
        // Copied because `entry` points into `frozen`, which belongs to the caller and need not
        // live as long as the callback.
        const std::optional<FrozenCaptureDisplay> frozenEntry =
            entry ? std::optional<FrozenCaptureDisplay>(*entry) : std::nullopt;
        const CaptureScreen captureScreen = screen.screen;
        // Kind and delay are read at each call, so switching the mode in the toolbar affects the
        // next measurement.
        panel->measureSelection = [weakState, captureScreen, frozenEntry](const QRectF& rect) {
            const auto live = weakState.lock();
            return CapturePickerGeometry::measureSelection(
                captureScreen, frozenEntry ? &*frozenEntry : nullptr,
                live ? live->kind() : ScreenCaptureKind::area, live ? live->delay() : 0, rect);
        };
        panel->onSelect = [self, state, captureScreen](const QRectF& rect) {
            const QPointer<CaptureAreaPicker> picker = self;
            if (!picker)
                return;
            const std::optional<CaptureRegion> region = CaptureRegion::make(captureScreen, rect);
            if (!region) // a screen without a display number cannot be captured
                return;
            const ScreenCaptureKind chosen = state->kind();
            // Scrolling ignores the toolbar's delay: with 5 seconds set, an area is reported with
            // 5 and a scrolling capture with 0.
            picker->finish(CaptureSelection{*region, chosen,
                                            chosen == ScreenCaptureKind::scrolling ? 0 : state->delay()});
        };
        panel->show();
        panels_.push_back(std::move(panel));
    }

    if (!panels_.empty()) {
        CaptureOverlayPanel* key = panels_.front().get();
        for (const auto& panel : panels_) {
            if (panel->frame().contains(pointer)) {
                key = panel.get();
                break;
            }
        }
        key->focus();
    }

    // With the pointer on no screen the main one is used; if there is none either, the selection
    // runs without a toolbar.
    std::optional<CapturePickerScreen> toolbarScreen = screenAt(screens, pointer);
    if (!toolbarScreen)
        toolbarScreen = desktop_.mainScreen();
    if (toolbarScreen)
        showToolbar(state, *toolbarScreen);

    focusSelectionPanel();
    // Runs once control is back in the event loop; having `this` as context drops the call if the
    // picker is destroyed first.
    QTimer::singleShot(0, this, [this] { refreshCursor(); });
}

void CaptureAreaPicker::showToolbar(const std::shared_ptr<CaptureToolbarState>& state,
                                    const CapturePickerScreen& screen) {
    const QRectF frame = CapturePickerGeometry::toolbarFrame(screen.visibleFrame);
    std::shared_ptr<CaptureToolbarPanel> panel = desktop_.makeToolbar(state, frame);
    QPointer<CaptureAreaPicker> self(this);
    // Weak, because the panel owns the callback below: a shared pointer in it would keep the panel
    // alive forever.
    std::weak_ptr<CaptureToolbarPanel> weakPanel = panel;
    std::weak_ptr<CaptureToolbarState> weakState = state;
    panel->onCancel = [self, weakState, weakPanel] {
        const QPointer<CaptureAreaPicker> picker = self;
        const auto live = weakState.lock();
        const CaptureToolbarPhase phase = live ? live->phase() : CaptureToolbarPhase::selecting;
        // Once a result shows, showTextResult() has handed the panel over to its timers, so Cancel
        // just hides it. This comes before the picker check because the picker may be gone by
        // then.
        if (phase == CaptureToolbarPhase::copied || phase == CaptureToolbarPhase::noText) {
            if (const auto toolbar = weakPanel.lock())
                toolbar->hide();
            return;
        }
        if (!picker)
            return;
        if (picker->isSelecting()) {
            picker->finish(CancellationError::make());
            if (picker)
                picker->closePanels();
        } else if (const auto cancelProcessing = picker->onCancelProcessing) {
            // Called through a copy, which stays alive even if the call destroys the picker
            // holding the original.
            cancelProcessing();
        }
    };
    panel->onRefreshCursor = [self] {
        if (self)
            self->refreshCursor();
    };
    panel->captureFullScreen = [self, weakState] {
        const QPointer<CaptureAreaPicker> picker = self;
        const auto live = weakState.lock();
        if (picker && live)
            picker->captureFullScreen(live);
    };
    toolbar_ = std::move(panel);
    toolbarState_ = state;
    toolbar_->show();
}

// Captures the screen under the toolbar's centre, looked up afresh, not the one under the pointer.
// The kind is full screen whatever mode the state holds, but its delay still applies.
void CaptureAreaPicker::captureFullScreen(const std::shared_ptr<CaptureToolbarState>& state) {
    std::optional<CapturePickerScreen> screen;
    if (toolbar_)
        screen = screenAt(desktop_.screens(), toolbar_->frame().center());
    if (!screen)
        screen = desktop_.mainScreen();
    if (!screen)
        return;
    const std::optional<CaptureRegion> region = CaptureRegion::make(screen->screen);
    if (!region)
        return;
    finish(CaptureSelection{*region, ScreenCaptureKind::fullScreen, state->delay()});
}

void CaptureAreaPicker::focusSelectionPanel() {
    // Without overlays there is nothing to select on, and returning here also keeps a hidden
    // toolbar from being shown again.
    if (panels_.empty())
        return;
    const QPointF pointer = desktop_.pointer();
    CaptureOverlayPanel* key = panels_.front().get();
    for (const auto& panel : panels_) {
        if (panel->frame().contains(pointer)) {
            key = panel.get();
            break;
        }
    }
    key->clearSelection();
    key->focus();
    if (toolbar_)
        toolbar_->show();
    refreshCursor();
}

void CaptureAreaPicker::refreshCursor() {
    // Keeps a late call, such as the one queued by select(), from replacing the arrow that
    // finish() sets.
    if (!isSelecting())
        return;
    std::optional<QRectF> toolbarFrame;
    if (toolbar_)
        toolbarFrame = toolbar_->frame();
    desktop_.setCursor(
        CapturePickerGeometry::cursorAt(desktop_.pointer(), toolbarFrame, desktop_.leftButtonDown()));
}

void CaptureAreaPicker::finish(const Result& result) {
    if (!continuation_)
        return;
    // Taken out before any panel is touched, so a nested finish() finds nothing to answer, and the
    // function outlives the picker if it destroys it. The member is cleared explicitly because a
    // moved-from std::function has an unspecified value.
    const Completion continuation = std::move(continuation_);
    continuation_ = nullptr;

    const CaptureSelection* selection = std::get_if<CaptureSelection>(&result);
    if (selection && selection->kind == ScreenCaptureKind::text) {
        closePanels();
        if (selection->delay == 0) {
            // The toolbar stays up as the status of the recognition and keeps the keyboard,
            // so that Escape cancels it.
            if (toolbarState_)
                toolbarState_->setPhase(CaptureToolbarPhase::processing);
            if (toolbar_) {
                toolbar_->show();
                toolbar_->focus();
            } else {
                desktop_.releaseKeyboard();
            }
            desktop_.setCursor(CaptureCursor::arrow);
            continuation(result);
            return;
        }
        // A delayed text capture goes on below, giving the keyboard and the previous window back
        // before the delay runs.
        if (toolbar_)
            toolbar_->hide(); // kept for the result
    } else {
        if (toolbar_)
            toolbar_->hide();
        toolbar_.reset();
        toolbarState_.reset();
        // An area or full screen with delay 0 keeps the overlays. An area with delay 3 closes them
        // because its picture is taken later, and scrolling closes them despite its delay of 0
        // because the user must reach the window below.
        const bool cutFromOverlays =
            selection && selection->kind != ScreenCaptureKind::scrolling && selection->delay == 0;
        if (cutFromOverlays) {
            // The overlays stay, still showing their pictures, while the capture is cut out
            // of them; the capture flow closes them.
            for (const auto& panel : panels_)
                panel->setIgnoresMouse(true);
        } else {
            closePanels();
        }
    }
    desktop_.releaseKeyboard();
    desktop_.setCursor(CaptureCursor::arrow);
    reactivatePreviousApplication();
    if (!selection) {
        continuation(result);
        return;
    }
    // Runs ahead of the completion, while the overlays are still up.
    if (selection->kind == ScreenCaptureKind::fullScreen && selection->delay == 0 && onImmediateFullScreen)
        onImmediateFullScreen(selection->region);
    // Must stay last: the picker may no longer exist when this returns.
    continuation(result);
}

void CaptureAreaPicker::closePanels() {
    // Emptied before closing, so a close() that leads back into the picker sees no panels, and a
    // repeated call does nothing.
    std::vector<std::unique_ptr<CaptureOverlayPanel>> panels = std::move(panels_);
    panels_.clear();
    for (const auto& panel : panels)
        panel->close();
}

void CaptureAreaPicker::dismissToolbar() {
    if (toolbar_)
        toolbar_->hide();
    toolbar_.reset();
    toolbarState_.reset();
    desktop_.releaseKeyboard();
    reactivatePreviousApplication();
}

void CaptureAreaPicker::showTextResult(CaptureToolbarPhase phase, std::chrono::milliseconds duration) {
    // Nothing to show the result on once the toolbar was dismissed.
    if (!toolbar_ || !toolbarState_)
        return;
    toolbarState_->setPhase(phase);
    // From here the timers own the panel, so the result stays up for its time even if the picker
    // is destroyed; that is also why their context is the application and not `this`.
    std::shared_ptr<CaptureToolbarPanel> panel = std::move(toolbar_);
    toolbar_.reset();
    toolbarState_.reset();
    panel->show();
    // The result is shown, not waited on: the keyboard goes back to the window that had it.
    desktop_.releaseKeyboard();
    reactivatePreviousApplication();
    QTimer::singleShot(duration, QCoreApplication::instance(), [panel] {
        if (!panel->isVisible())
            return; // dismissed with Cancel
        panel->fadeOut(std::chrono::milliseconds(250));
        // Hides the panel 20 ms after the 250 ms fade should end: with a duration of 1000 ms, it
        // fades at 1000 and is hidden at about 1270.
        QTimer::singleShot(std::chrono::milliseconds(270), QCoreApplication::instance(),
                           [panel] { panel->hide(); });
    });
}

void CaptureAreaPicker::reactivatePreviousApplication() {
    if (previousWindow_)
        desktop_.activate(previousWindow_);
    // Cleared so that the window is activated once per selection: after a delayed text capture,
    // showing the result does not pull the user back to it a second time.
    previousWindow_ = 0;
}

} // namespace brovik
