/*
 * Builds the bar's panel and keeps it in step with BarState. State changes arrive in stateChanged,
 * which rebuilds the region below the banner, replaces the preview, or updates the banner or
 * sliders. The region's widgets report back through closures that the view passes on to its own
 * optional callbacks or to the state and store. Whatever moves a control asks for new drop frames,
 * which are gathered once per turn of the event loop and handed to the state. Model objects are
 * looked up by ID whenever they are needed, since they may be gone by then.
 */
#include "app/bar/panel/BarView.h"

#include "app/bar/groups/GroupMenuLayer.h"
#include "app/bar/groups/GroupSelector.h"
#include "app/bar/groups/GroupTabStrip.h"
#include "app/bar/groups/PinboardManagerView.h"
#include "app/bar/panel/BarSymbols.h"
#include "app/bar/panel/ClippingContextMenu.h"
#include "app/bar/panel/LiveClipping.h"
#include "app/bar/preview/PreviewOverlay.h"
#include "app/bar/search/SearchRow.h"
#include "app/bar/strip/CardStrip.h"
#include "app/windowing/WindowShape.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

QColor primary(const QWidget* widget, double opacity) {
    return primaryColour(widget, opacity);
}

QFont captionFont(const QWidget* widget, bool semibold = false, double pixels = 11) {
    // Starts from the widget's own font, so the family follows the theme. The size is in whole
    // pixels; a fraction is cut off.
    QFont font = widget->font();
    font.setPixelSize(int(pixels));
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// The layout switch: three panes side by side, turned upright in the bottom layout.
class LayoutSwitch : public QAbstractButton {
public:
    explicit LayoutSwitch(QWidget* parent)
        : QAbstractButton(parent) {
        setCursor(Qt::ArrowCursor);
        // A click must not take the keyboard focus from the search or the cards.
        setFocusPolicy(Qt::NoFocus);
    }
    void setRotated(bool rotated) {
        rotated_ = rotated;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With the origin at the centre, the rotation turns the drawing in place: the frame of 16
        // by 12 becomes 12 by 16 and its upright dividers lie flat.
        painter.translate(QRectF(rect()).center());
        if (rotated_)
            painter.rotate(90);
        painter.setPen(QPen(isDown() ? primary(this, 1) : primary(this, 0.7), 1.4));
        painter.setBrush(Qt::NoBrush);
        const QRectF outer(-8, -6, 16, 12);
        painter.drawRoundedRect(outer, 2.5, 2.5);
        // The dividers stand at thirds of the width of 16, at about -2.67 and 2.67.
        painter.drawLine(QPointF(-8 + 16.0 / 3, -6), QPointF(-8 + 16.0 / 3, 6));
        painter.drawLine(QPointF(-8 + 32.0 / 3, -6), QPointF(-8 + 32.0 / 3, 6));
    }

private:
    bool rotated_ = false;
};

QFrame* divider(QWidget* parent, int height) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(height);
    // A half-transparent mid grey shows on light and dark backgrounds alike.
    line->setStyleSheet(QStringLiteral("color: rgba(127,127,127,90);"));
    return line;
}

// A rounded, faintly tinted group of controls.
class ControlBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(primary(this, 0.035));
        painter.drawRoundedRect(QRectF(rect()), 11, 11);
    }
};

} // namespace

BarView::BarView(BarState& state, ClippingStore& store, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , store_(store)
    , barStore_(std::make_unique<ClippingStoreBarStore>(store)) {
    // The banner goes into the layout first, so each region added later lands below it. The menu
    // layer has to exist before the event loop runs, because the first scheduled drop-frame report
    // uses it without a check.
    setObjectName(QStringLiteral("BarView"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(18, 18, 18, 18); // 6 around the panel, 12 inside it
    layout_->setSpacing(8);

    banner_ = new QFrame(this);
    banner_->setObjectName(QStringLiteral("pendingCaptureBanner"));
    banner_->setStyleSheet(
        QStringLiteral("#pendingCaptureBanner { background: rgba(255, 149, 0, 38); border-radius: 8px; }"));
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(8, 8, 8, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    bannerTitle_ = new QLabel(banner_);
    bannerTitle_->setFont(captionFont(this, true));
    auto* hint = new QLabel(BarViewContent::bannerHint(), banner_);
    hint->setFont(captionFont(this, false, 10));
    texts->addWidget(bannerTitle_);
    texts->addWidget(hint);
    bannerRow->addLayout(texts);
    bannerRow->addSpacing(4);
    bannerRow->addStretch(1);
    auto* retry = new QPushButton(QStringLiteral("Retry"), banner_);
    retry->setFocusPolicy(Qt::NoFocus);
    connect(retry, &QPushButton::clicked, this, [this] {
        // Looked up at the click, so the closure may be set or replaced after the view is built.
        if (state_.retryPendingCaptures)
            state_.retryPendingCaptures();
    });
    bannerRow->addWidget(retry);
    layout_->addWidget(banner_);

    connect(&state_, &BarState::changed, this, &BarView::stateChanged);
    // The layer asks for the selector's frame each time instead of keeping it, since a rebuild
    // replaces the selector and some regions have none. isVisibleTo ignores whether the bar itself
    // is hidden at the moment.
    groupMenuLayer_ = new GroupMenuLayer(this, state_, *barStore_, store_, [this]() -> std::optional<QRectF> {
        if (!groupSelector_ || !groupSelector_->isVisibleTo(this))
            return std::nullopt;
        return QRectF(groupSelector_->mapTo(this, QPoint(0, 0)), QSizeF(groupSelector_->size()));
    });
    connect(groupMenuLayer_, &GroupMenuLayer::framesChanged, this, &BarView::scheduleDropFrames);
    updateBanner();
    rebuildRegion();
}

BarView::~BarView() = default;

void BarView::moveGroup(const ObjectID& group, int offset) {
    BarViewContent::moveGroup(store_, state_, group, offset);
}

namespace {

// Runs an optional closure of the view with its arguments.
template <typename... Args, typename... Given>
void call(const std::function<void(Args...)>& closure, Given&&... arguments) {
    // The closure's parameter types and the given ones are deduced separately, so an argument need
    // only convert: std::nullopt can stand for an optional text. An empty closure is skipped.
    if (closure)
        closure(std::forward<Given>(arguments)...);
}

} // namespace

ClippingMenuActions BarView::clippingMenuActions(const ObjectID& clipping) {
    // The view outlives no menu it opened (menus are its children), but the
    // actions may be kept elsewhere: they check that the view is still there.
    const QPointer<BarView> view(this);
    // Wraps an action with copies of the view pointer and the ID, so nothing refers to this call's
    // arguments later. The view's callbacks are read when the action runs, not when the menu is
    // made.
    const auto bound = [view, clipping](auto action) {
        return [view, clipping, action] {
            if (view)
                action(*view, clipping);
        };
    };
    ClippingMenuActions actions;
    actions.paste = bound([](BarView& v, const ObjectID& id) { call(v.onPaste, id); });
    actions.copyWithoutLineBreaks =
        bound([](BarView& v, const ObjectID& id) { call(v.onCopyWithoutLineBreaks, id); });
    // Passing no text leaves the choice of what to copy to the callback; the strip's own copy may
    // pass a text.
    actions.copy = bound([](BarView& v, const ObjectID& id) { call(v.onCopyOnly, id, std::nullopt); });
    actions.copyImageAtSize = [view, clipping](PinnedImageCopySize size) {
        if (view)
            call(view->onCopyImageAtSize, clipping, size);
    };
    actions.copyImageText = bound([](BarView& v, const ObjectID& id) { call(v.onCopyImageText, id); });
    actions.save = bound([](BarView& v, const ObjectID& id) { call(v.onSave, id); });
    actions.pinToScreen = bound([](BarView& v, const ObjectID& id) { call(v.onPinToScreen, id); });
    actions.moveToGroup = [view, clipping](const std::optional<ObjectID>& group) {
        if (view)
            view->moveClipping(clipping, group);
    };
    actions.newGroup = bound([](BarView& v, const ObjectID& id) {
        // The manager's new-group form opens; the group it creates receives the clipping.
        v.state_.showPinboardManager(true, std::nullopt);
        v.state_.clippingForNewPinboard = id;
    });
    actions.rename = bound([](BarView& v, const ObjectID& id) { call(v.onRename, id); });
    actions.preview = bound([](BarView& v, const ObjectID& id) { v.state_.setPreviewedClipping(id); });
    actions.deleteClipping =
        bound([](BarView& v, const ObjectID& id) { v.state_.deleteClipping(id, *v.barStore_); });
    return actions;
}

bool BarView::moveClipping(const ObjectID& clippingID, const std::optional<ObjectID>& groupID) {
    // Looked up anew by ID, as the clipping may have been deleted while a menu was open or a drag
    // was under way. The result is true only when the assignment went through.
    Clipping* clipping = liveClipping(store_, clippingID);
    if (!clipping)
        return false;
    // Stays null when no group is asked for, and is passed to the store like that. A group that
    // was asked for but isn't found must not fall through to that case, hence the early return
    // below.
    Pinboard* group = nullptr;
    if (groupID) {
        for (Pinboard* listed : store_.pinboards()) {
            if (listed->objectID() == *groupID)
                group = listed;
        }
        if (!group)
            return false; // deleted meanwhile
    }
    try {
        store_.assignSeparately(clipping, group);
    } catch (const Error& error) {
        state_.presentSaveFailure(error);
        return false;
    }
    // Reached only after a successful assignment; a failure presents the error and leaves the
    // token alone.
    state_.bumpReloadToken();
    return true;
}

QMenu* BarView::openClippingMenu(const ObjectID& clippingID, const QPoint& globalPosition) {
    const Clipping* clipping = liveClipping(store_, clippingID);
    if (!clipping)
        return nullptr;
    // This object is needed only to build the menu. The menu itself belongs to the view and stays
    // after the return.
    const ClippingContextMenu menu(*clipping, store_, clippingMenuActions(clippingID),
                                   state_.recognizingClippingID() == clippingID);
    QMenu* shown = menu.makeMenu(this);
    // popup returns at once, unlike exec, so the caller receives a menu that is still open. For a
    // clipping that is gone the result is null.
    shown->popup(globalPosition);
    return shown;
}

CardStrip* BarView::strip() const {
    return strip_;
}

SearchRow* BarView::searchRow() const {
    return searchRow_;
}

GroupTabStrip* BarView::tabStrip() const {
    return tabStrip_;
}

GroupSelector* BarView::groupSelector() const {
    return groupSelector_;
}

PreviewOverlay* BarView::previewOverlay() const {
    return preview_;
}

// Throws the present overlay away and builds a new one from the state, so it serves for opening,
// closing, switching to another clipping and a changed layout alike.
void BarView::updatePreview() {
    if (preview_) {
        // Hidden at once, since the deletion waits for the event loop and the old overlay would
        // otherwise show beside its successor. The wait matters because the overlay's own close
        // action can lead here while its code is still running.
        preview_->hide();
        preview_->deleteLater();
        preview_ = nullptr;
    }
    const std::optional<ObjectID> id = state_.previewedClipping();
    if (!id)
        return;
    const Clipping* clipping = nullptr;
    try {
        // The lookup throws for an object that no longer exists. That counts as having nothing to
        // preview, not as an error to show.
        clipping = Clipping::cast(store_.context()->existingObject(*id));
    } catch (const Error&) {
        clipping = nullptr;
    }
    if (!clipping || clipping->isDeleted())
        return;
    // The second argument depends on the position, which is why a change of position builds the
    // overlay again.
    auto* overlay = new PreviewOverlay(PreviewOverlayContent::of(*clipping),
                                       state_.position() != CarouselPosition::bottom, this);
    overlay->onClose = [this] { state_.setPreviewedClipping(std::nullopt); };
    overlay->onPinToScreen = [this, clipping = *id] {
        if (onPinToScreen)
            onPinToScreen(clipping);
    };
    // placePreview works on the member, so it is set first. Placing comes before showing, so that
    // the overlay appears in its final kind of window and at its final place.
    preview_ = overlay;
    placePreview();
    overlay->show();
    overlay->raise();
}

void BarView::placePreview() {
    if (!preview_)
        return;
    // A bottom bar lower than the overlay may be: it floats above the bar in a
    // window of its own, with the room it may have.
    const QRect inside = rect().adjusted(18, 18, -18, -18);
    // All three must hold: the bottom layout, a visible bar and too little room inside. A bar 300
    // high leaves 264 after the margins of 18, and that is compared with the overlay's greatest
    // height.
    const bool above = state_.position() == CarouselPosition::bottom && isVisible() &&
                       inside.height() < PreviewOverlayContent::maximumSize.height();
    if (above != preview_->isWindow()) {
        // Changing the parent or the window flags hides a widget in Qt, so its visibility is noted
        // first and put back after the switch. The switch is made only when the kind of window
        // really changes.
        const bool shown = preview_->isVisible();
        // The flags and the attribute below keep the floating window from taking activation, so
        // the keyboard stays with the bar.
        const Qt::WindowFlags floating =
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        preview_->setParent(this, above ? floating : Qt::WindowFlags(Qt::Widget));
        preview_->setAttribute(Qt::WA_ShowWithoutActivating, above);
        preview_->setAttribute(Qt::WA_TranslucentBackground, above);
        if (above)
            WindowShape::keepRounded(preview_, 12);
        if (shown)
            preview_->show();
    }
    if (above) {
        const QScreen* shownOn = screen();
        // A window of its own is placed in global coordinates, the child in the other branch in
        // those of this view. Without a screen, the 1000 units above the bar serve as the room
        // available.
        const QRect bar(mapToGlobal(QPoint(0, 0)), size());
        preview_->setGeometry(PreviewOverlay::frameAbove(bar, shownOn ? shownOn->availableGeometry()
                                                                      : bar.adjusted(0, -1000, 0, 0)));
    } else {
        preview_->setGeometry(PreviewOverlay::frameIn(inside));
    }
}

PinboardManagerView* BarView::manager() const {
    return manager_;
}

void BarView::stateChanged(BarState::Field field) {
    switch (field) {
    case BarState::Field::position:
        // A new layout closes the clip-group menu.
        if (state_.showsGroupMenu())
            state_.setShowsGroupMenu(false);
        rebuildRegion();
        // Only an open preview is built again here; without one there is nothing to adapt.
        if (preview_)
            updatePreview(); // the header's layout follows the position
        break;
    case BarState::Field::managingPinboards:
        rebuildRegion();
        break;
    case BarState::Field::previewedClipping:
        updatePreview();
        break;
    case BarState::Field::pendingCaptureCount:
        updateBanner();
        break;
    // Both values can also change from outside the sliders, so the handles are set from the state.
    case BarState::Field::zoom:
    case BarState::Field::textSize:
        syncSliders();
        break;
    default:
        break;
    }
}

void BarView::updateBanner() {
    const QString title = BarViewContent::bannerTitle(state_.pendingCaptureCount());
    // An empty title is the sign that nothing is pending, and it hides the whole banner, hint and
    // button included.
    bannerTitle_->setText(title);
    banner_->setVisible(!title.isEmpty());
}

void BarView::rebuildRegion() {
    const BarViewContent::Region region =
        BarViewContent::region(state_.managingPinboards(), state_.position());
    // When the region stays the same its widgets are kept, along with what they hold, such as a
    // scroll position. Only the layout switch has to follow the new position.
    if (main_ && region == region_) {
        if (auto* toggle = dynamic_cast<LayoutSwitch*>(layoutSwitch_.data())) {
            toggle->setRotated(state_.position() == CarouselPosition::bottom);
            toggle->setToolTip(BarViewContent::layoutSwitchHelp(state_.position()));
        }
        return;
    }
    region_ = region;
    if (main_) {
        // The old region goes once control returns to the event loop; until then
        // it no longer follows the state.
        for (QObject* child : main_->findChildren<QObject*>())
            disconnect(&state_, nullptr, child, nullptr);
        // Hidden at once so that the two regions never show together. Deletion is put off because
        // a control inside the old region may have caused the rebuild and its handler still has to
        // return.
        main_->hide();
        main_->deleteLater();
    }
    auto* main = new QWidget(this);
    // Set before the switch, because sizeControls takes main_ as the parent of its bar.
    main_ = main;
    using Region = BarViewContent::Region;
    switch (region) {
    case Region::manager: {
        auto* column = new QVBoxLayout(main);
        column->setContentsMargins(0, 0, 0, 0);
        auto* manager = new PinboardManagerView(state_, store_, main);
        manager_ = manager;
        column->addWidget(manager);
        break;
    }
    case Region::managerBesideCards: {
        auto* row = new QHBoxLayout(main);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        auto* manager = new PinboardManagerView(state_, store_, main);
        manager->setFixedWidth(280);
        manager_ = manager;
        row->addWidget(manager);
        // The manager keeps its fixed width and the strip takes all the rest.
        row->addWidget(makeStrip(main), 1);
        break;
    }
    case Region::sideCards: {
        auto* column = new QVBoxLayout(main);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* search = new SearchRow(state_, *barStore_, main);
        search->openSettings = [this] { call(onOpenSettings); };
        searchRow_ = search;
        column->addWidget(search);
        auto* groups = new QHBoxLayout;
        groups->setSpacing(6);
        auto* selector = new GroupSelector(state_, *barStore_, store_, main);
        groupSelector_ = selector;
        groups->addWidget(selector, 1);
        groups->addWidget(new EditGroupsButton(state_, true, main));
        column->addLayout(groups);
        column->addWidget(makeStrip(main), 1);
        column->addWidget(sizeControls(true));
        break;
    }
    case Region::bottomCards: {
        auto* column = new QVBoxLayout(main);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* header = new QHBoxLayout;
        header->setSpacing(14);
        auto* search = new SearchRow(state_, *barStore_, main);
        search->openSettings = [this] { call(onOpenSettings); };
        // At least 230, and wide enough for the whole placeholder in the theme's font.
        search->setFixedWidth(std::max(230, search->widthForWholePlaceholder()));
        searchRow_ = search;
        header->addWidget(search);
        auto* scroll = new QScrollArea(main);
        scroll->setFrameShape(QFrame::NoFrame);
        // The scroll bars are only out of sight; the horizontal one still holds the position, and
        // its signal is used below.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setFixedHeight(34);
        scroll->viewport()->setAutoFillBackground(false);
        // Made without a parent, since the scroll area takes ownership in setWidget.
        auto* tabs = new GroupTabStrip(state_, store_);
        tabs->setAutoFillBackground(false);
        tabs->onDeletePinboard = [this](const ObjectID& group) {
            if (onDeletePinboard)
                onDeletePinboard(group);
        };
        scroll->setWidget(tabs);
        tabStrip_ = tabs;
        tabScroll_ = scroll;
        connect(tabs, &GroupTabStrip::tabsChanged, this, &BarView::scheduleDropFrames);
        // Scrolling moves the tabs under a fixed viewport, so their drop frames in this view's
        // coordinates go out of date without any resize.
        connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &BarView::scheduleDropFrames);
        header->addWidget(scroll, 1);
        header->addWidget(sizeControls(false));
        column->addLayout(header);
        column->addWidget(makeStrip(main), 1);
        break;
    }
    }
    // The stretch gives the region all the height the banner leaves.
    layout_->addWidget(main, 1);
    // The new region was created after the preview and would lie on top of it as the younger
    // sibling.
    if (preview_)
        preview_->raise();
    scheduleDropFrames();
}

// Makes the card strip for a new region and connects it. The closures read the view's callbacks at
// each use, so a strip built later works with those already set, and callbacks set later reach an
// existing strip.
CardStrip* BarView::makeStrip(QWidget* parent) {
    auto* strip = new CardStrip(state_, *barStore_, store_, parent);
    strip->setPinDragSpace(this);
    strip->openShortcut = [this] { return openShortcut ? openShortcut() : QString(); };
    strip->onPaste = [this](const ObjectID& clipping) {
        if (onPaste)
            onPaste(clipping);
    };
    strip->onCopyOnly = [this](const ObjectID& clipping, const std::optional<QString>& text) {
        if (onCopyOnly)
            onCopyOnly(clipping, text);
    };
    strip->onPinDragChanged = [this](const ObjectID& clipping, const QPointF& point) {
        // A handler takes over the whole drag, including its start and moves in the state. Only
        // without one does the view record them itself.
        if (onPinDragChanged) {
            onPinDragChanged(clipping, point);
            return;
        }
        state_.beginDrag(clipping);
        state_.updateDrag(point);
    };
    strip->onPinDragEnded = [this](const ObjectID& clipping, const QPointF& point) {
        if (onPinDragEnded)
            onPinDragEnded(clipping, point);
        // Ends the drag in the state with or without a handler, and after it, so the handler runs
        // before the drag is cleared here.
        state_.endDrag();
    };
    strip->onContextMenu = [this](const ObjectID& clipping, const QPoint& at) {
        openClippingMenu(clipping, at);
    };
    strip_ = strip;
    return strip;
}

void BarView::scheduleDropFrames() {
    // Many requests make one report: a resize that also changes the tabs and scrolls them asks
    // three times but measures once, on a later turn of the event loop, when the layouts have had
    // a chance to settle.
    if (dropFramesPending_)
        return;
    dropFramesPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the report, so a request made during it schedules another one instead of
        // being lost.
        dropFramesPending_ = false;
        reportDropFrames();
    });
}

void BarView::reportDropFrames() {
    // Starts from an empty set each time, so a control that is hidden or gone contributes no
    // frame.
    ClippingDropFrames frames;
    if (tabStrip_ && tabScroll_ && tabScroll_->isVisible()) {
        frames = tabStrip_->dropFrames(this);
        const QWidget* viewport = tabScroll_->viewport();
        // The zone is the viewport, not the tab strip widget, which can be wider than the part on
        // show.
        frames.insert(ClippingDropZone::tabStrip(),
                      QRectF(viewport->mapTo(this, QPoint(0, 0)), QSizeF(viewport->size())));
    }
    if (groupSelector_ && groupSelector_->isVisible())
        frames.insert(ClippingDropZone::selector(),
                      QRectF(groupSelector_->mapTo(this, QPoint(0, 0)), QSizeF(groupSelector_->size())));
    // The menu layer is placed first, so that the frames taken from it match the selector's
    // present position.
    groupMenuLayer_->place();
    frames = DropFrames::merged(frames, groupMenuLayer_->dropFrames());
    state_.setClippingDropFrames(frames);
}

void BarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The preview isn't part of the layout, so it has to be fitted by hand after each change of
    // size.
    placePreview();
    scheduleDropFrames();
}

void BarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (preview_) {
        // Placement depends on the bar being visible, so it is decided again here. The show brings
        // back a floating preview that hideEvent hid.
        placePreview();
        preview_->show();
    }
    scheduleDropFrames();
}

void BarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A preview in a window of its own goes with the bar.
    if (preview_ && preview_->isWindow())
        preview_->hide();
}

void BarView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A child moves along with its parent; only a floating preview has to be moved after it.
    if (preview_ && preview_->isWindow())
        placePreview();
}

// Makes the sliders and the layout switch for a region, stacked in two rows for the side layout
// and in one row for the bottom header.
QWidget* BarView::sizeControls(bool side) {
    auto* bar = new ControlBar(main_);
    bar->setFont(captionFont(this));
    QPalette secondary = bar->palette();
    secondary.setColor(QPalette::WindowText, primary(this, 0.6));

    auto* zoom = new QSlider(Qt::Horizontal, bar);
    // Sliders hold whole numbers, so zoom is kept in hundredths and text size in tenths: a zoom of
    // 1.25 is 125 and a size of 13.5 is 135. syncSliders and the handlers below must use the same
    // factors.
    zoom->setRange(int(std::lround(BarViewContent::minimumZoom * 100)),
                   int(std::lround(BarViewContent::maximumZoom * 100)));
    zoom->setToolTip(QStringLiteral("Card size"));
    zoom->setAccessibleName(QStringLiteral("Card size"));
    auto* text = new QSlider(Qt::Horizontal, bar);
    text->setRange(int(BarViewContent::minimumTextSize * 10), int(BarViewContent::maximumTextSize * 10));
    text->setToolTip(QStringLiteral("Clipping text size"));
    text->setAccessibleName(QStringLiteral("Clipping text size"));
    // syncSliders works through these members, so they are set first. It runs before the handlers
    // are connected, so the starting values aren't reported as changes by the user.
    zoomSlider_ = zoom;
    textSizeSlider_ = text;
    syncSliders();
    connect(zoom, &QSlider::valueChanged, this, [this](int value) {
        const double zoomValue = value / 100.0;
        // The state changes before the callback runs. Its signal leads back to syncSliders, which
        // sets the handle with signals blocked, so the round ends there.
        state_.setZoom(zoomValue);
        if (onZoomChanged)
            onZoomChanged(zoomValue);
    });
    connect(text, &QSlider::valueChanged, this, [this](int value) {
        // Neighbouring slider positions can round to the same size. Those return early, so the
        // callback runs only for a size that differs from the state's.
        const double size = BarViewContent::roundedTextSize(value / 10.0);
        if (size == state_.textSize())
            return;
        state_.setTextSize(size);
        if (onTextSizeChanged)
            onTextSizeChanged(size);
    });

    auto* toggle = new LayoutSwitch(bar);
    toggle->setRotated(!side);
    toggle->setFixedSize(28, side ? 28 : 22);
    toggle->setToolTip(BarViewContent::layoutSwitchHelp(state_.position()));
    // The switch has no text, so its tooltip also serves screen readers.
    toggle->setAccessibleName(toggle->toolTip());
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        if (onToggleLayout)
            onToggleLayout();
    });
    layoutSwitch_ = toggle;

    // A width of 0 leaves the caption at its natural size. The side layout gives both captions 36,
    // so that the two sliders begin at the same x.
    const auto label = [&](const QString& name, int width) {
        auto* caption = new QLabel(name, bar);
        caption->setPalette(secondary);
        if (width > 0)
            caption->setFixedWidth(width);
        return caption;
    };
    auto* row = new QHBoxLayout(bar);
    row->setSpacing(8);
    if (side) {
        row->setContentsMargins(9, 8, 9, 8);
        auto* rows = new QVBoxLayout;
        rows->setSpacing(6);
        auto* cards = new QHBoxLayout;
        cards->addWidget(label(QStringLiteral("Cards"), 36));
        cards->addWidget(zoom, 1);
        auto* texts = new QHBoxLayout;
        texts->addWidget(label(QStringLiteral("Text"), 36));
        texts->addWidget(text, 1);
        rows->addLayout(cards);
        rows->addLayout(texts);
        row->addLayout(rows, 1);
        row->addWidget(divider(bar, 32));
        row->addWidget(toggle);
    } else {
        row->setContentsMargins(10, 6, 10, 6);
        // Fixed widths keep the sliders from competing with the tabs for room in the header; in
        // the side layout they stretch instead.
        zoom->setFixedWidth(90);
        text->setFixedWidth(90);
        row->addWidget(label(QStringLiteral("Cards"), 0));
        row->addWidget(zoom);
        row->addWidget(divider(bar, 18));
        row->addWidget(label(QStringLiteral("Text"), 0));
        row->addWidget(text);
        row->addWidget(divider(bar, 18));
        row->addWidget(toggle);
    }
    return bar;
}

void BarView::syncSliders() {
    if (zoomSlider_) {
        // With signals blocked, setting the handle can't run the valueChanged handler and write a
        // rounded value back into the state.
        const QSignalBlocker quiet(zoomSlider_);
        // Rounded, not cut off, because the product can fall just short: 1.15 * 100 gives 114.999…
        // in floating point, which would become 114.
        zoomSlider_->setValue(int(std::lround(state_.zoom() * 100)));
    }
    // While the user drags, the handle stays under the pointer; setting it to the rounded size
    // would make it jump.
    if (textSizeSlider_ && !textSizeSlider_->isSliderDown()) {
        const QSignalBlocker quiet(textSizeSlider_);
        textSizeSlider_->setValue(int(std::lround(state_.textSize() * 10)));
    }
}

void BarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The panel leaves 6 free on each side, so a view 400 wide paints a panel of 388. The layout
    // margin of 18 counts from the view's edge and includes this.
    const QRectF panel = QRectF(rect()).adjusted(6, 6, -6, -6);
    QPainterPath shape;
    shape.addRoundedRect(panel, 18, 18);
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(primary(this, 0.08), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 17.5, 17.5);
}

} // namespace brovik
