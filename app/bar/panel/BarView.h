#pragma once

#include "app/bar/panel/BarState.h"
#include "app/bar/panel/BarStore.h"
#include "app/bar/panel/BarViewContent.h"
#include "app/bar/panel/ClippingMenuActions.h"
#include "app/pinned/PinnedImageCopySize.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace brovik {

class CardStrip;
class ClippingStore;
class PinboardManagerView;
class PreviewOverlay;
class GroupMenuLayer;
class GroupSelector;
class GroupTabStrip;
class SearchRow;

// The root view of the bar: the pending-capture banner over the main region
// (headers, the card strip, the side control bar, the clip-group manager, by
// layout) on a rounded panel. The header holds the search row and, in the
// bottom layout, the clip-group tabs, in the side layouts the group selector.
// It shows the bar state and reports the user's choices that leave the bar
// through its callbacks; the previewed clipping is shown over it all, and the
// clip-group menu and drop picker float under the selector.
class BarView : public QWidget {
    Q_OBJECT
public:
    BarView(BarState& state, ClippingStore& store, QWidget* parent = nullptr);
    ~BarView() override;

    std::function<void()> onDismiss;
    // The hot key that opens the bar, for the empty history's hint.
    std::function<QString()> openShortcut;
    std::function<void(double)> onZoomChanged;
    std::function<void(double)> onTextSizeChanged;
    std::function<void()> onToggleLayout;
    // The search row's menu's "Settings…".
    std::function<void()> onOpenSettings;
    // A card's paste, its copy (with the selected text, or none for the whole
    // clipping), and its drag in this view's coordinates. Without a drag closure
    // the view keeps the bar state's drag (target, outlines) itself; with one,
    // the closure does.
    std::function<void(const ObjectID&)> onPaste;
    std::function<void(const ObjectID&, const std::optional<QString>&)> onCopyOnly;
    std::function<void(const ObjectID&, const QPointF&)> onPinDragChanged;
    std::function<void(const ObjectID&, const QPointF&)> onPinDragEnded;
    // The copies a card's menu offers besides the plain one.
    std::function<void(const ObjectID&)> onCopyWithoutLineBreaks;
    std::function<void(const ObjectID&, PinnedImageCopySize)> onCopyImageAtSize;
    std::function<void(const ObjectID&)> onCopyImageText;
    // A card's "Save as…", "Markup" and "Rename…".
    std::function<void(const ObjectID&)> onSave;
    std::function<void(const ObjectID&)> onPinToScreen;
    std::function<void(const ObjectID&)> onRename;
    // Renaming a clip group, and a group tab's "Delete Clip Group…" (the owner
    // asks and acts).
    std::function<void(const ObjectID&)> onRenamePinboard;
    std::function<void(const ObjectID&)> onDeletePinboard;

    // The actions of a card's context menu, bound to its clipping.
    ClippingMenuActions clippingMenuActions(const ObjectID& clipping);
    // Moves a clipping into a clip group, or with none back to the history; a
    // move the store refuses shows the save-failure alert. Answers whether it moved.
    bool moveClipping(const ObjectID& clipping, const std::optional<ObjectID>& group);
    // Opens a card's context menu at a global position; the menu, or null when
    // the clipping is gone.
    QMenu* openClippingMenu(const ObjectID& clipping, const QPoint& globalPosition);

    // Moves a clip group by a signed offset in the display order.
    void moveGroup(const ObjectID& group, int offset);

    BarViewContent::Region region() const { return region_; }
    QWidget* banner() const { return banner_; }
    QLabel* bannerTitle() const { return bannerTitle_; }
    QSlider* zoomSlider() const { return zoomSlider_; }
    QSlider* textSizeSlider() const { return textSizeSlider_; }
    QAbstractButton* layoutSwitch() const { return layoutSwitch_; }
    // The clip-group manager while it is open; null otherwise.
    PinboardManagerView* manager() const;
    // The parts of the current region; null where the region has none.
    CardStrip* strip() const;
    SearchRow* searchRow() const;
    GroupTabStrip* tabStrip() const;
    GroupSelector* groupSelector() const;
    // The preview overlay while a clipping is previewed; null otherwise.
    PreviewOverlay* previewOverlay() const;
    // The clip-group menu and the drop picker.
    GroupMenuLayer* groupMenuLayer() const { return groupMenuLayer_; }
    BarStore& barStore() const { return *barStore_; }
    // Collects the drop frames of the tabs, the tab strip and the selector into
    // the bar state now (it also happens after every layout change).
    void reportDropFrames();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    CardStrip* makeStrip(QWidget* parent);
    void scheduleDropFrames();
    void stateChanged(BarState::Field field);
    void rebuildRegion();
    void updateBanner();
    void updatePreview();
    // Places the preview over the bar, or above a bottom bar too low for it.
    void placePreview();
    void syncSliders();
    QWidget* sizeControls(bool side);

    BarState& state_;
    ClippingStore& store_;
    std::unique_ptr<BarStore> barStore_;
    BarViewContent::Region region_ = BarViewContent::Region::bottomCards;
    QVBoxLayout* layout_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerTitle_ = nullptr;
    QPointer<QWidget> main_;
    QPointer<QSlider> zoomSlider_;
    QPointer<QSlider> textSizeSlider_;
    QPointer<QAbstractButton> layoutSwitch_;
    QPointer<CardStrip> strip_;
    QPointer<SearchRow> searchRow_;
    QPointer<GroupTabStrip> tabStrip_;
    QPointer<QScrollArea> tabScroll_;
    QPointer<GroupSelector> groupSelector_;
    QPointer<PreviewOverlay> preview_;
    QPointer<PinboardManagerView> manager_;
    bool dropFramesPending_ = false;
    GroupMenuLayer* groupMenuLayer_ = nullptr;
};

} // namespace brovik
