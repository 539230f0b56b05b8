#pragma once

#include "app/bar/BarCopyActions.h"
#include "app/bar/BarCopyStore.h"
#include "app/bar/BarKeys.h"
#include "app/bar/BarPanelModel.h"
#include "app/bar/BarState.h"
#include "app/bar/BarStore.h"
#include "app/shell/BarPresenting.h"
#include "platform/x11/X11ActiveWindow.h"

#include <QKeyEvent>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace brovik {

class AppSettings;
class BarPanel;
class Dialogs;
class BarView;
class ClippingStore;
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

    bool barShown() const override { return model_.barShown(); }
    void show() override;
    void hide(bool animated) override;
    bool takeOutsideClickDismissedBar() override { return model_.takeOutsideClickDismissedBar(); }
    void setPendingCaptureCount(int count) override { state_.setPendingCaptureCount(count); }
    void reloadHistory() override { state_.bumpReloadToken(); }

    bool outsideClickDismissedBar() const { return model_.outsideClickDismissedBar(); }
    void applyLayout();
    void toggleLayout();

    // The clipboard that pastes and copies write to, and the alerts they show
    // (none: the desktop's own dialogs). Until given, a paste only moves the
    // clipping to the top.
    void useClipboard(PasteboardWriting* pasteboard, Dialogs* dialogs = nullptr);
    // Pasting, copying and their alerts; also used by the context menu and the
    // capture previews.
    BarCopyActions& actions() { return *actions_; }
    // The key decision's view of the bar as it is now.
    BarKeys::Context keyContext() const;
    // A mouse press in another application's window.
    void outsideClick(bool leftButton);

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
    QRect panelFrame() const;
    std::optional<QRectF> panelScreenVisible() const;
    bool handleKey(QKeyEvent* event);
    void carryOut(const BarKeys::Decision& decision, int key);
    void typeToSearch(const QString& text);
    void makeActions();

    ClippingStore& store_;
    PasteService& pasteService_;
    AppSettings& settings_;
    BarState state_;
    BarPanelModel model_;
    std::unique_ptr<BarPanel> panel_;
    BarView* view_ = nullptr;
    ClippingStoreCopyStore copyStore_;
    PasteboardWriting* pasteboard_ = nullptr;
    Dialogs* dialogs_ = nullptr;
    std::unique_ptr<Dialogs> desktopDialogs_;
    std::unique_ptr<BarCopyActions> actions_;
    bool watchingEvents_ = false;
    x11::X11ActiveWindow activeWindow_;
    quint32 previousWindow_ = 0;
};

} // namespace brovik
