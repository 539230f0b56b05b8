#pragma once

#include "app/bar/panel/BarCopyActions.h"
#include "app/bar/panel/BarCopyStore.h"
#include "app/bar/panel/BarKeys.h"
#include "app/bar/panel/BarPanelModel.h"
#include "app/bar/panel/BarPresenting.h"
#include "app/bar/panel/BarState.h"
#include "app/bar/panel/BarStore.h"
#include "app/pinned/PinnedClippingController.h"
#include "platform/x11/X11ActiveWindow.h"

#include <QKeyEvent>
#include <QObject>
#include <QPointer>

#include <QDateTime>

#include <functional>
#include <memory>
#include <unordered_map>

class QLineEdit;

namespace brovik {

class AppSettings;
class BarPanel;
class BarView;
class CardImageCache;
class Clipping;
class ClippingStore;
class DragPreviewPanel;
class DesktopDialogs;
class Dialogs;
class Pinboard;
class PasteService;

// Owns the clipboard bar: its view model, its window (made on the first show and
// kept), showing it on the screen under the pointer and hiding it, the keys and
// clicks it watches while shown, re-layout and the layout toggle. Before showing
// it remembers the window that had the keyboard and gives the keyboard back to
// it when the bar hides, unless a click in another window took it. Main thread only.
class BarPanelController : public QObject, public BarPresenting {
    Q_OBJECT
public:
    BarPanelController(ClippingStore& store, PasteService& pasteService, AppSettings& settings,
                       QObject* parent = nullptr);
    ~BarPanelController() override;

    // Where screens and the pointer are; the desktop's by default.
    std::function<QList<BarPanelModel::Screen>()> screens;
    std::function<std::optional<BarPanelModel::Screen>()> primaryScreen;
    std::function<QPointF()> pointer;
    // Alerts, prompts and save choosers; by default the desktop's, over the bar.
    Dialogs* dialogs = nullptr;
    // Makes pinned-clipping windows; PinnedClippingController::make by default.
    PinnedClippingController::Factory makePinnedClipping;
    // The cache whose entry an edited copy from a pinned window replaces.
    CardImageCache* cardImageCache = nullptr;
    // The date of copies into the history.
    std::function<QDateTime()> now;
    // Quits and starts the application again (offered when text recognition stops
    // responding); nothing until the application gives it.
    std::function<void()> requestRelaunch;
    // Opens the settings window (the search row's menu, Ctrl+,); nothing until
    // the application gives it.
    std::function<void()> openSettings;

    bool barShown() const override { return model_.barShown(); }
    void show() override;
    void hide(bool animated) override;
    bool takeOutsideClickDismissedBar() override { return model_.takeOutsideClickDismissedBar(); }
    void setPendingCaptureCount(int count) override { state_.setPendingCaptureCount(count); }
    void reloadHistory() override { state_.bumpReloadToken(); }
    // The clipping actions the capture previews share with the bar's menus.
    void selectHistoryTab() override;
    std::optional<QRectF> shownFrame() const override { return shownFrame_; }
    void observeShownFrame(std::function<void(const std::optional<QRectF>&)> observer) override {
        shownFrameObserver_ = std::move(observer);
    }
    void paste(const ObjectID& clipping) override;
    void copy(const ObjectID& clipping) override;
    void copyWithoutLineBreaks(const ObjectID& clipping) override;
    void copyImageAtSize(const ObjectID& clipping, PinnedImageCopySize size) override;
    void copyImageText(const ObjectID& clipping, std::function<void(bool)> completion) override;
    void newGroup(const ObjectID& clipping) override;
    void preview(const ObjectID& clipping) override;
    void presentRecognitionTimeoutAlert() override;

    bool outsideClickDismissedBar() const { return model_.outsideClickDismissedBar(); }
    void applyLayout();
    void toggleLayout();

    // The clipboard that pastes and copies write to, and the alerts they show
    // (none: the bar's own, in front of it). Until given, a paste only moves the
    // clipping to the top.
    void useClipboard(PasteboardWriting* pasteboard, Dialogs* dialogs = nullptr);
    // Pasting, copying and their alerts; also used by the context menu and the
    // capture previews.
    BarCopyActions& actions() { return *actions_; }
    // The key decision's view of the bar as it is now.
    BarKeys::Context keyContext() const;
    // A mouse press in another application's window.
    void outsideClick(bool leftButton);

    // MARK: Pinning, saving, renaming and clip groups
    // Each clipping action ignores a clipping that is deleted or not in the store.

    // Opens the clipping's pinned window, or brings its open one forward, and
    // hides the bar. With a screen point (a card dragged out of the bar), the
    // window is centred on it.
    void pinToScreen(const ObjectID& clipping,
                     const std::optional<QPointF>& screenPoint = std::nullopt) override;
    // "Save as…": hides the bar and asks where to save the clipping.
    void saveClipping(const ObjectID& clipping) override;
    // Asks for a new title; one of only spaces removes the title.
    void renameClipping(const ObjectID& clipping) override;
    // Asks for a new name; one of only spaces changes nothing.
    void renamePinboard(const ObjectID& group);
    // Asks, then deletes the group; its clippings return to the history.
    void deletePinboard(const ObjectID& group);
    // A modal prompt with "OK" and "Cancel": the text as typed, or none.
    std::optional<QString> promptForText(const QString& message, const QString& initial);
    // The open pinned window of a clipping, if any.
    PinnedClippingController* pinnedClipping(const ObjectID& clipping) const;

    // MARK: Dragging a card out of the bar
    // Points are in the bar view's coordinates.

    // A card moved while dragged: the bar state follows the drop target, and a
    // preview beside the pointer says what releasing would do. Nothing while a
    // cancelled drag's button is still down.
    void pinDragChanged(const ObjectID& clipping, const QPointF& point);
    // The dragged card was released: outside the bar it opens pinned there; on
    // the history's tab or row it returns to the top of the history; on a clip
    // group's it is copied into the group; elsewhere nothing happens.
    void pinDragEnded(const ObjectID& clipping, const QPointF& point);
    // Takes the preview away and forgets the drag.
    void endPinDragPreview();
    // Adds a copy of the clipping to the group, or with none gives it the current
    // date (the top of the history); a refused save shows the save-failure alert.
    void dropClipping(const ObjectID& clipping, const std::optional<ObjectID>& group);
    // The name of the drop target under the dragged card, if it is one.
    std::optional<QString> dropZoneTitle() const;
    // The preview while a card is dragged; null otherwise.
    DragPreviewPanel* dragPreview() const { return dragPreview_.get(); }

    BarState& state() { return state_; }
    const BarPanelModel& model() const { return model_; }
    BarPanel* panel() const { return panel_.get(); }
    BarView* view() const { return view_; }

signals:
    // The panel is off the screen after a hide.
    void panelOrderedOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makePanel();
    void finishHide(const BarPanelModel::Hide& hide);
    void announceFrame(std::optional<QRectF> frame);
    QRect panelFrame() const;
    std::optional<QRectF> panelScreenVisible() const;
    bool handleKey(QKeyEvent* event);
    void carryOut(const BarKeys::Decision& decision, int key);
    void typeToSearch(const QString& text);
    // The search row's field, once the view exists.
    QLineEdit* searchField() const;
    void makeActions();
    Pinboard* listedPinboard(const ObjectID& id) const;
    std::unique_ptr<PinnedClippingController> makePinnedWindow(Clipping& clipping);
    // After a copy into the history: the bar shows the history, unfiltered,
    // with the new clipping first and marked as copied.
    void showCopiedInHistory(const ObjectID& clipping);

    ClippingStore& store_;
    PasteService& pasteService_;
    AppSettings& settings_;
    BarState state_;
    BarPanelModel model_;
    std::unique_ptr<BarPanel> panel_;
    BarView* view_ = nullptr;
    ClippingStoreCopyStore copyStore_;
    PasteboardWriting* pasteboard_ = nullptr;
    std::unique_ptr<BarCopyActions> actions_;
    bool watchingEvents_ = false;
    x11::X11ActiveWindow activeWindow_;
    quint32 previousWindow_ = 0;
    std::unique_ptr<DesktopDialogs> desktopDialogs_;
    // The drag preview, whether it shows the outside-the-bar form, and the
    // clipping it was made for.
    std::unique_ptr<DragPreviewPanel> dragPreview_;
    std::optional<bool> dragPreviewCanPin_;
    std::optional<ObjectID> draggedClippingID_;
    // One open pinned window per clipping, until it closes.
    std::unordered_map<ObjectID, std::shared_ptr<PinnedClippingController>> pinnedClippings_;
    std::optional<QRectF> shownFrame_;
    std::function<void(const std::optional<QRectF>&)> shownFrameObserver_;
};

} // namespace brovik
