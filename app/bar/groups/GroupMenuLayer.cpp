/*
 * Creates, places and disposes of the widgets that float over the bar view. A change of one of
 * three state fields runs update(), which compares what the state asks for with the live pointers,
 * builds or drops widgets, then lets place() size and stack them. The catcher and the menu come
 * and go as a pair, the picker on its own.
 */
#include "app/bar/groups/GroupMenuLayer.h"

#include "app/bar/groups/ClippingGroupDropPicker.h"
#include "app/bar/groups/ClippingGroupMenu.h"
#include "app/bar/groups/GroupMenuGeometry.h"
#include "app/bar/panel/BarStore.h"

#include <QLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QWidget>

namespace brovik {

namespace {

// Clear, covering the bar: a press anywhere on it closes the menu.
class MenuCatcher : public QWidget {
public:
    MenuCatcher(BarState& state, QWidget* parent)
        : QWidget(parent)
        , state_(state) {
        setObjectName(QStringLiteral("GroupMenuCatcher"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // An accepted press ends here and is not passed on to the view beneath.
        event->accept();
        state_.setShowsGroupMenu(false);
    }

private:
    BarState& state_;
};

// Hides at once but leaves deletion to the event loop, because the call can come from inside the
// widget's own handler: a press on the catcher changes the state, which can lead back here before
// mousePressEvent() returns. Clearing the pointer makes the widget count as closed straight away.
template <typename T> void dispose(QPointer<T>& widget) {
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

} // namespace

GroupMenuLayer::GroupMenuLayer(QWidget* view, BarState& state, const BarStore& barStore,
                               const ClippingStore& store,
                               std::function<std::optional<QRectF>()> selectorFrame)
    : QObject(view)
    , view_(view)
    , state_(state)
    , barStore_(barStore)
    , store_(store)
    , selectorFrame_(std::move(selectorFrame)) {
    connect(&state_, &BarState::changed, this, [this](BarState::Field field) {
        switch (field) {
        case BarState::Field::showsGroupMenu:
        case BarState::Field::showsGroupDropPicker:
        case BarState::Field::reloadToken:
            update();
            break;
        default:
            break;
        }
    });
}

GroupMenuLayer::~GroupMenuLayer() = default;

ClippingGroupMenu* GroupMenuLayer::menu() const {
    return menu_;
}

ClippingGroupDropPicker* GroupMenuLayer::picker() const {
    return picker_;
}

void GroupMenuLayer::update() {
    // An empty function and one that returns none both mean no selector, and then everything
    // closes whatever the state asks for.
    const bool selector = selectorFrame_ && selectorFrame_();
    if (state_.showsGroupMenu() && selector) {
        if (!catcher_) {
            catcher_ = new MenuCatcher(state_, view_);
            menu_ = new ClippingGroupMenu(state_, barStore_, store_, view_);
        }
    } else {
        dispose(catcher_);
        dispose(menu_);
    }

    const bool pickerWasOpen = picker_;
    if (state_.showsGroupDropPicker() && selector) {
        if (!picker_) {
            picker_ = new ClippingGroupDropPicker(state_, store_, view_);
            connect(picker_, &ClippingGroupDropPicker::framesChanged, this, &GroupMenuLayer::framesChanged);
        }
    } else {
        dispose(picker_);
    }
    place();
    // Sent after place(), so a listener that calls dropFrames() finds the new picker already laid
    // out.
    if (pickerWasOpen != bool(picker_))
        emit framesChanged();
}

void GroupMenuLayer::place() {
    const std::optional<QRectF> selector = selectorFrame_ ? selectorFrame_() : std::nullopt;
    if (!selector)
        return;
    const int groups = int(barStore_.pinboardIDs().size());
    // Testing menu_ alone covers the catcher too, since update() makes and drops them together.
    if (menu_) {
        catcher_->setGeometry(view_->rect());
        menu_->setGeometry(GroupMenuGeometry::menuFrame(view_->height(), *selector, groups).toRect());
        catcher_->show();
        // The menu is raised after the catcher; the other way round, the catcher would take the
        // presses meant for the menu.
        catcher_->raise();
        menu_->show();
        menu_->raise();
    }
    if (picker_) {
        picker_->setGeometry(GroupMenuGeometry::pickerFrame(*selector, groups).toRect());
        picker_->show();
        picker_->raise();
        // The rows' frames are read right after: lay them out now.
        picker_->layout()->activate();
        if (QWidget* rows = picker_->list()->widget())
            rows->layout()->activate();
    }
}

ClippingDropFrames GroupMenuLayer::dropFrames() const {
    if (!picker_ || picker_->isHidden())
        return {};
    return picker_->dropFrames(view_);
}

} // namespace brovik
