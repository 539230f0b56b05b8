#pragma once

#include "app/bar/BarState.h"
#include "app/bar/BarViewContent.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace brovik {

class ClippingStore;

// The root view of the bar: the pending-capture banner over the main region
// (headers, the card strip, the side control bar, the clip-group manager, by
// layout) on a rounded panel. It shows the bar state and reports the user's
// choices that leave the bar through its callbacks. The strip, search row, tab
// strip, group selector, manager, menus and preview are placeholders here.
class BarView : public QWidget {
    Q_OBJECT
public:
    BarView(BarState& state, ClippingStore& store, QWidget* parent = nullptr);
    ~BarView() override;

    std::function<void()> onDismiss;
    std::function<void(double)> onZoomChanged;
    std::function<void(double)> onTextSizeChanged;
    std::function<void()> onToggleLayout;

    // Moves a clip group by a signed offset in the display order.
    void moveGroup(const ObjectID& group, int offset);

    BarViewContent::Region region() const { return region_; }
    QWidget* banner() const { return banner_; }
    QLabel* bannerTitle() const { return bannerTitle_; }
    QSlider* zoomSlider() const { return zoomSlider_; }
    QSlider* textSizeSlider() const { return textSizeSlider_; }
    QAbstractButton* layoutSwitch() const { return layoutSwitch_; }
    // The named placeholder areas of the current region, for tests.
    QStringList placeholders() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void stateChanged(BarState::Field field);
    void rebuildRegion();
    void updateBanner();
    void syncSliders();
    QWidget* sizeControls(bool side);

    BarState& state_;
    ClippingStore& store_;
    BarViewContent::Region region_ = BarViewContent::Region::bottomCards;
    QVBoxLayout* layout_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerTitle_ = nullptr;
    QPointer<QWidget> main_;
    QPointer<QSlider> zoomSlider_;
    QPointer<QSlider> textSizeSlider_;
    QPointer<QAbstractButton> layoutSwitch_;
};

} // namespace brovik
