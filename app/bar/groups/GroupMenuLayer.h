#pragma once

#include "app/bar/panel/BarState.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

class QWidget;

namespace brovik {

class BarStore;
class ClippingGroupDropPicker;
class ClippingGroupMenu;
class ClippingStore;

// The clip-group menu and the drop picker floating over the bar view under the
// group selector, each while the bar state asks for it. While the menu is open a
// clear layer under it covers the rest of the bar: a click there closes the menu.
class GroupMenuLayer : public QObject {
    Q_OBJECT
public:
    // `selectorFrame`: the selector's frame in the view's coordinates, none
    // while the view has no selector.
    GroupMenuLayer(QWidget* view, BarState& state, const BarStore& barStore, const ClippingStore& store,
                   std::function<std::optional<QRectF>()> selectorFrame);
    ~GroupMenuLayer() override;

    // The open menu and picker; null while closed.
    ClippingGroupMenu* menu() const;
    ClippingGroupDropPicker* picker() const;
    // Opens and closes both after a change of the state, and places them.
    void update();
    // Places what is open under the selector (after a change of the layout).
    void place();
    // The picker's frames in the view's coordinates (empty while it is closed).
    ClippingDropFrames dropFrames() const;

signals:
    // The picker opened, closed, was rebuilt or scrolled: the drop frames changed.
    void framesChanged();

private:
    QWidget* view_;
    BarState& state_;
    const BarStore& barStore_;
    const ClippingStore& store_;
    std::function<std::optional<QRectF>()> selectorFrame_;
    QPointer<QWidget> catcher_;
    QPointer<ClippingGroupMenu> menu_;
    QPointer<ClippingGroupDropPicker> picker_;
};

} // namespace brovik
