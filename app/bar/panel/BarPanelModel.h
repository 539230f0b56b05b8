#pragma once

#include "core/model/CarouselPosition.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>

namespace brovik {

class AppSettings;
class BarState;

// The decisions of the bar's panel, without widgets: where it sits on which
// screen for each layout, showing and hiding with the generation that makes a
// late slide-out completion or deferred re-layout harmless, the outside click,
// re-layout and the layout toggle. Frames are in Qt's screen coordinates (top
// left origin, y down); `visible` is a screen's available geometry, which leaves
// out the desktop's panels. Main thread only.
class BarPanelModel {
public:
    // Durations of the slide in and the slide out.
    static constexpr int showMilliseconds = 180;
    static constexpr int hideMilliseconds = 150;

    struct Screen {
        QRectF geometry;
        QRectF visible;
    };

    // The panel's frame: a full-height column at the left or right edge of the
    // visible frame, min(max(200 zoom + 40, 244), width) wide; or a full-width row
    // at its bottom, 200 zoom + 90 high (at least 500 while the clip-group manager
    // is open), 60 more while captures wait, at most the visible height.
    static QRectF targetFrame(const QRectF& visible, CarouselPosition position, double zoom,
                              int pendingCaptures, bool managingPinboards = false);
    // The frame moved one full length out past its edge: where a slide starts or ends.
    static QRectF outsideFrame(const QRectF& frame, CarouselPosition position);
    // The screen whose frame holds the pointer (edges included), else the primary
    // one; none without screens.
    static std::optional<Screen> screenUnder(const QList<Screen>& screens, const QPointF& pointer,
                                             std::optional<Screen> primary);

    BarPanelModel(BarState& state, AppSettings& settings);

    bool barShown() const { return barShown_; }
    int visibilityGeneration() const { return visibilityGeneration_; }
    bool outsideClickDismissedBar() const { return outsideClickDismissedBar_; }
    // Reads and clears the flag (the application's reopen does).
    bool takeOutsideClickDismissedBar();
    // A drag ended by hiding (or Escape): the coming mouse release must not act on it.
    bool cancelledPinDrag() const { return cancelledPinDrag_; }
    void setCancelledPinDrag(bool cancelled) { cancelledPinDrag_ = cancelled; }

    // The search field holds the keyboard only because typing into the bar put it
    // there (BarKeys::Context::editableTextFromTyping). Typing sets it; a click
    // into the field, emptying the query with Escape and showing the bar clear it.
    bool searchFieldFromTyping() const { return searchFieldFromTyping_; }
    void setSearchFieldFromTyping(bool fromTyping) { searchFieldFromTyping_ = fromTyping; }

    struct Show {
        Screen screen;
        QRectF target;
        // Where the slide starts: outside the edge for a panel that is not on
        // screen, else none (it slides from wherever it is).
        std::optional<QRectF> start;
    };
    // Shows on the screen under the pointer: resets the search, menus and
    // selection, loads the layout from the settings and answers where the panel
    // goes. None when the bar is shown already (nothing changes) or there is no
    // screen at all.
    std::optional<Show> show(const QList<Screen>& screens, const QPointF& pointer,
                             std::optional<Screen> primary, bool panelVisible);

    struct Hide {
        int generation = 0;
        // Where the slide ends; none when not animated (the panel goes at once).
        std::optional<QRectF> target;
    };
    // Hides: closes the group menu, ends a drag so that its release does nothing.
    // None when the bar is hidden already. `panelFrame`: the panel's current frame.
    std::optional<Hide> hide(bool animated, const QRectF& panelFrame);
    // Whether a slide-out that captured `generation` may take the panel off the
    // screen now: only while the bar is still hidden by that same hide.
    bool slideOutMayFinish(int generation) const { return !barShown_ && generation == visibilityGeneration_; }

    // A mouse press in another application: a left one that hides the bar sets
    // outsideClickDismissedBar, a right one clears it. Answers the hide to run.
    std::optional<Hide> outsideClick(bool leftButton, const QRectF& panelFrame);

    // Re-reads the layout settings: a new position opens the history tab at its
    // first card. Answers the frame for a panel on `visible` (the panel's
    // screen), none without a panel screen.
    std::optional<QRectF> applyLayout(const std::optional<QRectF>& visible);
    // Bottom goes to left, left and right go to bottom; then re-lays out.
    std::optional<QRectF> toggleLayout(const std::optional<QRectF>& visible);
    // The card-size slider moved: stores a new value and answers whether to re-lay out.
    bool zoomChanged(double zoom);
    void textSizeChanged(double textSize);
    // Called on every change of the state: when the clip-group manager opened or
    // closed, or captures started or stopped waiting, while the bar is shown, the
    // generation that a deferred re-layout must still find (see relayoutMayRun).
    std::optional<int> layoutInputsChanged();
    bool relayoutMayRun(int generation) const { return barShown_ && generation == visibilityGeneration_; }

private:
    BarState& state_;
    AppSettings& settings_;
    bool barShown_ = false;
    int visibilityGeneration_ = 0;
    bool outsideClickDismissedBar_ = false;
    bool cancelledPinDrag_ = false;
    bool searchFieldFromTyping_ = false;
    std::pair<bool, bool> layoutInputs_; // managing clip groups, captures waiting
};

} // namespace brovik
