/*
 * Drives one bar window through show, layout and hide, with the model choosing frames and this
 * class moving the panel to them. Each step asks the model first and stops when it returns
 * nothing, so the shown flag and the generations live there. A show makes the panel if needed,
 * slides it in and starts filtering application events; both ways of hiding stop the filter and
 * end in finishHide. A slide-out may be overtaken by a new show, so its end is checked against the
 * generation it started with.
 */
#include "app/bar/BarPanelController.h"

#include "app/bar/BarPanel.h"
#include "app/bar/BarView.h"
#include "core/model/AppSettings.h"
#include "core/model/ClippingStore.h"
#include "platform/x11/X11WindowState.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

namespace brovik {

namespace {

BarPanelModel::Screen screenOf(const QScreen* screen) {
    return {QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

// The vector that leads from `to` back to `from`, by top left corners only; sizes play no part. A
// start at (0, 1080) and a target at (0, 780) give (0, 300).
QPoint offsetBetween(const QRectF& from, const QRectF& to) {
    return (from.topLeft() - to.topLeft()).toPoint();
}

} // namespace

BarPanelController::BarPanelController(ClippingStore& store, PasteService& pasteService,
                                       AppSettings& settings, QObject* parent)
    : QObject(parent)
    , store_(store)
    , pasteService_(pasteService)
    , settings_(settings)
    , model_(state_, settings) {
    // These defaults are plain members that can be replaced after construction. They are called
    // afresh for each use, so a monitor added or removed between two shows is taken into account.
    screens = [] {
        QList<BarPanelModel::Screen> list;
        for (const QScreen* screen : QGuiApplication::screens())
            list << screenOf(screen);
        return list;
    };
    primaryScreen = []() -> std::optional<BarPanelModel::Screen> {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return screenOf(screen);
        return std::nullopt;
    };
    pointer = [] { return QPointF(QCursor::pos()); };
    // exec runs its own event loop, so the caller of presentAlert continues only after the box is
    // closed, and other events are handled meanwhile.
    state_.presentAlert = [](const BarState::Alert& alert) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Pandelworth"), alert.message);
        box.setInformativeText(alert.informativeText);
        box.exec();
    };

    // The clip-group manager and waiting captures change the bar's height: re-lay
    // out the shown bar once the change has settled, unless it hid or showed again.
    connect(&state_, &BarState::changed, this, [this](BarState::Field field) {
        if (field != BarState::Field::managingPinboards && field != BarState::Field::pendingCaptureCount)
            return;
        if (const auto generation = model_.layoutInputsChanged()) {
            // The generation is copied now and compared when the timer fires, after the current
            // event has been dealt with. With `this` as the timer's context, a destroyed
            // controller gets no call.
            QTimer::singleShot(0, this, [this, generation = *generation] {
                if (model_.relayoutMayRun(generation))
                    applyLayout();
            });
        }
    });
}

BarPanelController::~BarPanelController() {
    if (watchingEvents_)
        qApp->removeEventFilter(this);
}

// Called by show only while there is no panel. The view's callbacks are set before the panel is
// built around it. A zoom change lays the bar out again only if the model says so; a text size
// change goes to the model alone.
void BarPanelController::makePanel() {
    view_ = new BarView(state_, store_);
    view_->onDismiss = [this] { hide(true); };
    view_->onZoomChanged = [this](double zoom) {
        if (model_.zoomChanged(zoom))
            applyLayout();
    };
    view_->onTextSizeChanged = [this](double size) { model_.textSizeChanged(size); };
    view_->onToggleLayout = [this] { toggleLayout(); };
    panel_ = std::make_unique<BarPanel>(view_);
    // Losing activation stands in for a click elsewhere. The button state is read at that moment,
    // so a switch made from the keyboard reports no left button.
    connect(panel_.get(), &BarPanel::deactivated, this,
            [this] { outsideClick(x11::pointerButtons().testFlag(Qt::LeftButton)); });
}

void BarPanelController::show() {
    if (model_.barShown())
        return;
    // The panel can still be visible while the bar counts as hidden, namely during a slide-out.
    // The model is told so, and the window remembered earlier is then kept instead of being read
    // again.
    const bool visible = panel_ && panel_->isVisible();
    const auto shown = model_.show(screens(), pointer(), primaryScreen(), visible);
    if (!shown)
        return;
    if (!panel_)
        makePanel();
    // The window that has the keyboard now gets it back when the bar hides.
    if (!visible)
        previousWindow_ = activeWindow_.currentForeign();
    const QRectF target = shown->target;
    // Without a start frame the offset is zero, so the panel has no distance to travel.
    const QPoint offset = shown->start ? offsetBetween(*shown->start, target) : QPoint();
    panel_->slideIn(target.toRect(), offset, BarPanelModel::showMilliseconds);
    // The filter sits on the application because events go to the bar's child widgets, not just to
    // its window; eventFilter sorts out the rest.
    if (!watchingEvents_) {
        qApp->installEventFilter(this);
        watchingEvents_ = true;
    }
}

// Asks the model before touching anything, so a hide it turns down has no side effects. Without a
// panel the model still gets its say, with an empty frame.
void BarPanelController::hide(bool animated) {
    const auto hidden = model_.hide(animated, panel_ ? QRectF(panelFrame()) : QRectF());
    if (!hidden)
        return;
    if (state_.dateNavigator)
        state_.dateNavigator->hide();
    // Removed before the slide-out starts, so Escape pressed during the animation does not reach
    // handleKey.
    if (watchingEvents_) {
        qApp->removeEventFilter(this);
        watchingEvents_ = false;
    }
    if (!panel_)
        return;
    // The keyboard goes back to the window that had it (a click elsewhere gave
    // it to that window already).
    if (!model_.outsideClickDismissedBar() && previousWindow_)
        activeWindow_.activate(previousWindow_);
    finishHide(*hidden);
}

// Needs an existing panel; both callers check. Without a target the panel goes at once, otherwise
// when the slide ends, and panelOrderedOut follows in either case unless the hide went stale.
void BarPanelController::finishHide(const BarPanelModel::Hide& hide) {
    if (!hide.target) {
        panel_->hide();
        emit panelOrderedOut();
        return;
    }
    const QPoint offset = offsetBetween(*hide.target, QRectF(panelFrame()));
    QPointer<BarPanelController> guard(this);
    // The generation is captured by value because `hide` refers to the caller's local, which is
    // gone by the time the animation ends.
    panel_->slideOut(offset, BarPanelModel::hideMilliseconds, [guard, generation = hide.generation] {
        // A show during the slide-out made this hide stale: the bar stays.
        if (!guard || !guard->model_.slideOutMayFinish(generation))
            return;
        guard->panel_->hide();
        emit guard->panelOrderedOut();
    });
}

// Unlike hide, this never activates previousWindow_: the keyboard stays with the window the user
// went to.
void BarPanelController::outsideClick(bool leftButton) {
    if (!model_.barShown())
        return;
    // The model decides the flag; the hide runs through the usual path.
    const auto hidden = model_.outsideClick(leftButton, QRectF(panelFrame()));
    if (!hidden)
        return;
    if (state_.dateNavigator)
        state_.dateNavigator->hide();
    if (watchingEvents_) {
        qApp->removeEventFilter(this);
        watchingEvents_ = false;
    }
    if (panel_)
        finishHide(*hidden);
}

QRect BarPanelController::panelFrame() const {
    return panel_ ? panel_->geometry() : QRect();
}

std::optional<QRectF> BarPanelController::panelScreenVisible() const {
    // The screen the panel is on, else the primary one.
    const auto screen = BarPanelModel::screenUnder(screens(), QRectF(panelFrame()).center(), primaryScreen());
    if (!screen)
        return std::nullopt;
    return screen->visible;
}

void BarPanelController::applyLayout() {
    if (state_.dateNavigator)
        state_.dateNavigator->hide();
    const auto frame = model_.applyLayout(panel_ ? panelScreenVisible() : std::nullopt);
    if (frame && panel_)
        panel_->place(frame->toRect());
}

// The model is asked even when there is no panel; only the placing of a window is skipped then.
void BarPanelController::toggleLayout() {
    const auto frame = model_.toggleLayout(panel_ ? panelScreenVisible() : std::nullopt);
    if (state_.dateNavigator)
        state_.dateNavigator->hide();
    if (frame && panel_)
        panel_->place(frame->toRect());
}

bool BarPanelController::eventFilter(QObject* watched, QEvent* event) {
    // Only the bar's own window is the bar's business.
    auto* widget = qobject_cast<QWidget*>(watched);
    // A dialog parented to the bar is a window of its own, so its events fail this test and keep
    // their normal handling.
    if (!widget || !panel_ || widget->window() != panel_.get())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            model_.setCancelledPinDrag(false);
        return false;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The filter sees the release before the widget does. Ending the drag from a zero
            // timer lets the widget handle its release with the drag state still in place.
            QTimer::singleShot(0, this, [this] {
                state_.endDrag();
                model_.setCancelledPinDrag(false);
            });
        }
        return false;
    case QEvent::KeyPress:
        return handleKey(static_cast<QKeyEvent*>(event));
    default:
        return false;
    }
}

// Each Escape undoes one layer, and the order of the branches sets which. With a preview open over
// a search, the first press closes the preview, the second clears the query and the third hides
// the bar. Other keys pass through.
bool BarPanelController::handleKey(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape)
        return false;
    if (state_.managingPinboards()) {
        state_.setManagingPinboards(false);
        state_.setCreatingPinboard(false);
    } else if (state_.previewedClipping()) {
        state_.setPreviewedClipping(std::nullopt);
    } else if (!state_.query().isEmpty()) {
        state_.setQuery(QString());
    } else {
        hide(true);
    }
    return true;
}

} // namespace brovik
