/*
 * Turns settings, bar state and screen geometry into frames and yes-or-no answers, which the
 * caller applies to the real panel; an empty optional means there is nothing to move. A show or
 * hide that takes effect raises one shared generation number, and deferred work compares its own
 * number with it to learn whether it is stale. The settings hold the lasting layout and BarState
 * the working copy, so show and applyLayout carry the position from the first to the second before
 * a frame is computed.
 */
#include "app/bar/panel/BarPanelModel.h"

#include "app/bar/panel/BarState.h"
#include "core/model/AppSettings.h"
#include "core/support/ScreenArea.h"

#include <algorithm>

namespace brovik {

QRectF BarPanelModel::targetFrame(const QRectF& visible, CarouselPosition position, double zoom,
                                  int pendingCaptures, bool managingPinboards) {
    if (position.isVertical()) {
        // At zoom 1 the formula gives 240, which the minimum raises to 244. The visible width is
        // applied last, so a screen narrower than the minimum still bounds the column.
        const double width = std::min(std::max(zoom * 200 + 40, 244.0), visible.width());
        const double x = position == CarouselPosition::left ? visible.left() : visible.right() - width;
        return QRectF(x, visible.top(), width, visible.height());
    }
    double height = zoom * 200 + 90;
    // The minimum comes before the extra for captures, so the two add up: at zoom 1 the row is 290
    // high, 500 with the manager open, and 560 with captures waiting as well.
    if (managingPinboards)
        height = std::max(height, 500.0);
    if (pendingCaptures > 0)
        height += 60;
    height = std::min(height, visible.height());
    // For a QRectF, bottom() is top plus height, so the row ends exactly on the visible edge
    // without the one-pixel correction a QRect would need.
    return QRectF(visible.left(), visible.bottom() - height, visible.width(), height);
}

// The shift is the frame's own size: a left column at x 0 and 244 wide moves to x -244, just
// touching the edge it left.
QRectF BarPanelModel::outsideFrame(const QRectF& frame, CarouselPosition position) {
    switch (position) {
    case CarouselPosition::left:
        return frame.translated(-frame.width(), 0);
    case CarouselPosition::right:
        return frame.translated(frame.width(), 0);
    case CarouselPosition::bottom:
        break;
    }
    return frame.translated(0, frame.height());
}

std::optional<BarPanelModel::Screen> BarPanelModel::screenUnder(const QList<Screen>& screens,
                                                                const QPointF& pointer,
                                                                std::optional<Screen> primary) {
    // Edges count as inside, so a pointer on an edge shared by two screens gets the one listed
    // first.
    for (const Screen& screen : screens) {
        if (screenContains(screen.geometry, pointer))
            return screen;
    }
    return primary;
}

BarPanelModel::BarPanelModel(BarState& state, AppSettings& settings)
    : state_(state)
    , settings_(settings)
    , layoutInputs_(state.managingPinboards(), state.pendingCaptureCount() > 0) {}

bool BarPanelModel::takeOutsideClickDismissedBar() {
    return std::exchange(outsideClickDismissedBar_, false);
}

std::optional<BarPanelModel::Show> BarPanelModel::show(const QList<Screen>& screens, const QPointF& pointer,
                                                       std::optional<Screen> primary, bool panelVisible) {
    if (barShown_)
        return std::nullopt;
    // These flags belong to the previous showing. They are cleared even when no screen is found,
    // while the state below then stays untouched.
    cancelledPinDrag_ = false;
    outsideClickDismissedBar_ = false;
    searchFieldFromTyping_ = false;
    const std::optional<Screen> screen = screenUnder(screens, pointer, std::move(primary));
    if (!screen)
        return std::nullopt;

    state_.setQuery(QString());
    state_.setShowsGroupMenu(false);
    state_.setManagingPinboards(false);
    state_.setCreatingPinboard(false);
    state_.setSelectedIndex(0);

    state_.setZoom(settings_.cardZoom());
    state_.setTextSize(settings_.cardTextSize());
    state_.setPosition(settings_.carouselPosition());
    // A column opens on the history; the bottom row keeps the tab that was selected before.
    if (state_.position() != CarouselPosition::bottom)
        state_.setSelectedTab(Tab::history());
    state_.bumpReloadToken();

    Show result;
    result.screen = *screen;
    // The manager was closed just now: its minimum height does not apply.
    result.target =
        targetFrame(screen->visible, state_.position(), state_.zoom(), state_.pendingCaptureCount());
    if (!panelVisible)
        result.start = outsideFrame(result.target, state_.position());
    // Outdates a slide-out still running from the last hide, so its completion cannot take the
    // newly shown panel away.
    ++visibilityGeneration_;
    barShown_ = true;
    // Records the inputs this frame was computed from, so that closing the manager above does not
    // count later as a change needing another layout.
    layoutInputs_ = {state_.managingPinboards(), state_.pendingCaptureCount() > 0};

    state_.setSelectedIndex(0);
    state_.bumpScrollToSelectionToken();
    return result;
}

std::optional<BarPanelModel::Hide> BarPanelModel::hide(bool animated, const QRectF& panelFrame) {
    if (!barShown_)
        return std::nullopt;
    barShown_ = false;
    state_.setShowsGroupMenu(false);
    Hide result;
    result.generation = ++visibilityGeneration_;
    state_.endDrag();
    // Set whether or not a card was being dragged; the next release or the next show clears it.
    cancelledPinDrag_ = true;
    if (animated)
        result.target = outsideFrame(panelFrame, state_.position());
    return result;
}

std::optional<BarPanelModel::Hide> BarPanelModel::outsideClick(bool leftButton, const QRectF& panelFrame) {
    // Must come before hide, which clears barShown_. A left click while the bar is already hidden
    // therefore also leaves the flag false.
    outsideClickDismissedBar_ = leftButton && barShown_;
    return hide(true, panelFrame);
}

std::optional<QRectF> BarPanelModel::applyLayout(const std::optional<QRectF>& visible) {
    const CarouselPosition position = settings_.carouselPosition();
    // Compared before the state is overwritten, because only a real change of position may reset
    // the tab and selection; a plain re-layout keeps them.
    if (position != state_.position()) {
        state_.setPosition(position);
        state_.setSelectedTab(Tab::history());
        state_.setSelectedIndex(0);
    } else {
        state_.setPosition(position);
    }
    if (!visible)
        return std::nullopt;
    // Unlike in show, the manager may be open here, so its minimum height is passed on.
    return targetFrame(*visible, position, settings_.cardZoom(), state_.pendingCaptureCount(),
                       state_.managingPinboards());
}

std::optional<QRectF> BarPanelModel::toggleLayout(const std::optional<QRectF>& visible) {
    // Only the setting is written. The state still holds the old position, which is how
    // applyLayout notices the change and resets the tab. From right, two toggles lead to bottom
    // and then left, not back to right.
    settings_.setCarouselPosition(state_.position() == CarouselPosition::bottom ? CarouselPosition::left
                                                                                : CarouselPosition::bottom);
    return applyLayout(visible);
}

bool BarPanelModel::zoomChanged(double zoom) {
    // NaN compares unordered: it counts as a change.
    if (zoom == settings_.cardZoom())
        return false;
    settings_.setCardZoom(zoom);
    return true;
}

void BarPanelModel::textSizeChanged(double textSize) {
    settings_.setCardTextSize(textSize);
}

std::optional<int> BarPanelModel::layoutInputsChanged() {
    // Captures count only as waiting or not: going from 2 to 3 changes nothing, from 0 to 1 does,
    // as the row's height depends on no more than that.
    const std::pair<bool, bool> inputs{state_.managingPinboards(), state_.pendingCaptureCount() > 0};
    if (inputs == layoutInputs_)
        return std::nullopt;
    // Stored even while the bar is hidden, so a change made then is not reported after the next
    // show, which computes its own frame.
    layoutInputs_ = inputs;
    if (!barShown_)
        return std::nullopt;
    return visibilityGeneration_;
}

} // namespace brovik
