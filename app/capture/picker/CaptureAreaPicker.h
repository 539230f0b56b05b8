#pragma once

#include "app/capture/picker/CapturePickerDesktop.h"
#include "app/capture/picker/CaptureToolbarState.h"
#include "app/capture/screens/CaptureRegion.h"
#include "core/support/Error.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace brovik {

// Lets the user choose what to capture: covers every screen with an overlay showing its
// frozen picture, puts the capture toolbar on the screen under the pointer, takes the
// keyboard, and ends exactly once, with a selection or the cancellation error. A picker
// serves one selection. Interface thread only.
class CaptureAreaPicker : public QObject {
    Q_OBJECT
public:
    using Result = std::variant<CaptureSelection, Error>;
    using Completion = std::function<void(const Result&)>;

    explicit CaptureAreaPicker(CapturePickerDesktop& desktop, QObject* parent = nullptr);
    // Closes whatever is still shown and releases the keyboard.
    ~CaptureAreaPicker() override;

    // Shows the overlays and the toolbar; `completion` gets the selection or the
    // cancellation error from finish().
    void select(ScreenCaptureKind kind, int delay, const FrozenDisplays& frozen, Completion completion);
    // Ends the selection; only the first ending counts.
    void finish(const Result& result);
    // Closes every overlay.
    void closePanels();
    // Removes the toolbar and gives the focus back to the window that had it.
    void dismissToolbar();
    // Shows a text capture's result in the toolbar for `duration`, then fades it out.
    void showTextResult(CaptureToolbarPhase phase, std::chrono::milliseconds duration);
    // Sets the cursor for the pointer's place while a selection is pending.
    void refreshCursor();

    // Called when the user cancels while the text of a returned selection is being read.
    std::function<void()> onCancelProcessing;
    // Called with the region of a full-screen selection without delay, just before it is
    // returned.
    std::function<void(const CaptureRegion&)> onImmediateFullScreen;

    bool isSelecting() const { return bool(continuation_); }
    CaptureToolbarState* toolbarState() const { return toolbarState_.get(); }
    CaptureToolbarPanel* toolbar() const { return toolbar_.get(); }
    const std::vector<std::unique_ptr<CaptureOverlayPanel>>& panels() const { return panels_; }

private:
    void showToolbar(const std::shared_ptr<CaptureToolbarState>& state, const CapturePickerScreen& screen);
    void focusSelectionPanel();
    void reactivatePreviousApplication();
    void captureFullScreen(const std::shared_ptr<CaptureToolbarState>& state);

    CapturePickerDesktop& desktop_;
    std::vector<std::unique_ptr<CaptureOverlayPanel>> panels_;
    // Shared so that a text result's fade keeps the window after the picker let it go.
    std::shared_ptr<CaptureToolbarPanel> toolbar_;
    std::shared_ptr<CaptureToolbarState> toolbarState_;
    Completion continuation_;
    quint64 previousWindow_ = 0;
};

} // namespace brovik
