/*
 * Runs the bar: shows, hides and lays out its window, and turns keys, clicks and the view's
 * callbacks into state changes and clipping actions. The model decides whether a show, hide or
 * layout is due and with which frame; the code here carries that out on the panel, which is made
 * at the first show. While the bar is shown, an event filter on the application sends each key
 * press through keyContext, BarKeys::decide and carryOut. The state is shared by the view, the
 * model and the actions. Delayed work carries a generation number, so that a later show or hide
 * can make it void.
 */
#include "app/bar/panel/BarPanelController.h"

#include "app/bar/drag/DragPreviewPanel.h"
#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarPanel.h"
#include "app/bar/panel/BarView.h"
#include "app/bar/panel/LiveClipping.h"
#include "app/bar/preview/PreviewOverlayContent.h"
#include "app/bar/search/SearchRow.h"
#include "app/cards/CardImageCache.h"
#include "app/cards/ClippingTextView.h"
#include "app/pinned/PinnedClippingState.h"
#include "app/textrecognition/TextRecognitionKind.h"
#include "app/windowing/DesktopDialogs.h"
#include "core/model/AppSettings.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentStoreCoordinator.h"
#include "core/services/HotkeyManager.h"
#include "core/support/Memory.h"
#include "platform/x11/X11WindowState.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCursor>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>

namespace brovik {

namespace {

// The order matters: the whole screen first, then the part that panels and docks leave free, which
// panelScreenVisible returns as `visible`.
BarPanelModel::Screen screenOf(const QScreen* screen) {
    return {QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

// How far the content must be moved inside the window to appear at `from` while the window stands
// at `to`. From (0, 1080) to (0, 780) gives (0, 300): the content sits 300 pixels below its
// resting place. Both slides use it, show for the start and finishHide for the end.
QPoint offsetBetween(const QRectF& from, const QRectF& to) {
    return (from.topLeft() - to.topLeft()).toPoint();
}

// What a focused text control offers the bar's keys.
struct FocusedText {
    // The two are independent: a read-only view can have a selection to copy, though it takes no
    // typing.
    bool editable = false;
    bool hasSelection = false;
};

// Tests the three text classes one by one, since none of them derives from another. A null widget
// fails each cast, so no focus and a focus outside text both give an empty result.
std::optional<FocusedText> focusedText(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return FocusedText{!line->isReadOnly(), line->hasSelectedText()};
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return FocusedText{!plain->isReadOnly(), plain->textCursor().hasSelection()};
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return FocusedText{!rich->isReadOnly(), rich->textCursor().hasSelection()};
    return std::nullopt;
}

} // namespace

// Sets the desktop's answers for the screens, the pointer, the clock and the dialogs. `dialogs`
// must be set before makeActions, which hands it on. No window is made here.
BarPanelController::BarPanelController(ClippingStore& store, PasteService& pasteService,
                                       AppSettings& settings, QObject* parent)
    : QObject(parent)
    , store_(store)
    , pasteService_(pasteService)
    , settings_(settings)
    , model_(state_, settings)
    , copyStore_(store) {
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
    // Alerts and prompts over the shown bar come up in front of it and give it
    // the keyboard back.
    desktopDialogs_ = std::make_unique<DesktopDialogs>(
        [this]() -> QWidget* { return model_.barShown() ? panel_.get() : nullptr; });
    // A borrowed pointer: desktopDialogs_ stays the owner. makePinnedWindow compares the two to
    // tell whether other dialogs were put in.
    dialogs = desktopDialogs_.get();
    makePinnedClipping = &PinnedClippingController::make;
    cardImageCache = &CardImageCache::shared();
    now = [] { return QDateTime::currentDateTimeUtc(); };
    // Reads `dialogs` when an alert comes up, so alerts follow a later useClipboard.
    state_.presentAlert = [this](const BarState::Alert& alert) {
        dialogs->runAlert({.message = alert.message,
                           .informativeText = alert.informativeText,
                           .style = Dialogs::Style::warning});
    };

    makeActions();

    // What reading the history for the bar left behind (the reading connections'
    // cached and mapped pages of the store, the allocator's freed blocks) goes
    // back to the system once the bar is away: the listing itself stays cached
    // for the next show.
    connect(this, &BarPanelController::panelOrderedOut, this, [this] {
        // The job gets its own share of the coordinator, so it needs neither the controller nor
        // the store object on the pool's thread. Without a context the pointer is null and only
        // freed memory is released.
        std::shared_ptr<PersistentStoreCoordinator> coordinator =
            store_.context() ? store_.context()->coordinator() : nullptr;
        QThreadPool::globalInstance()->start([coordinator = std::move(coordinator)] {
            if (coordinator)
                coordinator->releaseCachedPages();
            memory::releaseFreedMemory();
        });
    });

    // The clip-group manager and waiting captures change the bar's height: re-lay
    // out the shown bar once the change has settled, unless it hid or showed again.
    connect(&state_, &BarState::changed, this, [this](BarState::Field field) {
        // Only these two fields pass; without this test every change of the state, such as a moved
        // selection, would ask for a new layout.
        if (field != BarState::Field::managingPinboards && field != BarState::Field::pendingCaptureCount)
            return;
        if (const auto generation = model_.layoutInputsChanged()) {
            // The zero timer waits until control is back in the event loop. With `this` as its
            // context it is dropped if the controller goes first.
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
    // The pinned windows go with the bar; none of them calls back while going.
    for (auto& [id, pinned] : pinnedClippings_)
        pinned->onDismiss = nullptr;
}

// The pasteboard is replaced even by null, after which the copy actions do nothing; null dialogs
// keep the present ones. The actions took both when they were made, so they are made anew.
void BarPanelController::useClipboard(PasteboardWriting* pasteboard, Dialogs* dialogs) {
    pasteboard_ = pasteboard;
    if (dialogs)
        this->dialogs = dialogs;
    makeActions();
}

// Builds the copy and paste actions from the present pasteboard and dialogs. Calling it again
// replaces the earlier object, so other code should go through actions_ each time and not keep a
// pointer to it.
void BarPanelController::makeActions() {
    BarCopyActions::Environment environment;
    environment.store = &copyStore_;
    environment.pasteService = &pasteService_;
    environment.pasteboard = pasteboard_;
    // Asks the paste service for its watcher at each call, as there may be none; the count is then
    // 0.
    environment.changeCount = [this] {
        const ClipboardWatcher* watcher = pasteService_.watcher();
        return watcher ? watcher->changeCount() : qint64(0);
    };
    environment.dialogs = dialogs;
    environment.recognize = [](const QByteArray& data, std::shared_ptr<TaskCancellation> task,
                               TextRecognitionGate::Completion done) {
        TextRecognitionGate::shared()->recognizeData(data, TextRecognitionKind::user, std::move(task),
                                                     TextRecognitionGate::deliveredTo(qApp, std::move(done)));
    };
    // The actions hide the bar without asking for a slide, while the view's dismissal and the
    // Escape-like key decisions go through hide(true).
    environment.hideBar = [this] { hide(false); };
    // The member is looked up when the call comes, so requestRelaunch may be set after the actions
    // are made, or not at all.
    environment.requestRelaunch = [this] {
        if (requestRelaunch)
            requestRelaunch();
    };
    actions_ = std::make_unique<BarCopyActions>(state_, std::move(environment));
}

// Called once, by the first show. The view is created without a parent and the panel adopts it, so
// view_ only borrows it. All callbacks must be in place before the panel can be shown.
void BarPanelController::makePanel() {
    view_ = new BarView(state_, store_);
    view_->onDismiss = [this] { hide(true); };
    view_->openShortcut = [this] {
        return HotkeyManager::description(settings_.hotkeyKeyCode(), settings_.hotkeyModifiers());
    };
    // Goes through actions_ at the time of the call, so the view keeps working after useClipboard
    // has replaced the actions.
    view_->onPaste = [this](const ObjectID& clipping) { actions_->paste(clipping); };
    // Like the other copy callbacks below, does nothing while no pasteboard is set.
    view_->onCopyOnly = [this](const ObjectID& clipping, const std::optional<QString>& excerpt) {
        if (pasteboard_)
            actions_->copy(clipping, excerpt, false, *pasteboard_);
    };
    view_->onCopyWithoutLineBreaks = [this](const ObjectID& clipping) {
        if (pasteboard_)
            actions_->copyWithoutLineBreaks(clipping, *pasteboard_);
    };
    // The chosen size is bound into a function from image data to resized data, so the copy action
    // itself need not know about sizes.
    view_->onCopyImageAtSize = [this](const ObjectID& clipping, PinnedImageCopySize size) {
        if (pasteboard_)
            actions_->copyImageAtSize(
                clipping,
                [size](const QByteArray& data) { return PinnedImageCopySizes::resizedImageData(data, size); },
                *pasteboard_);
    };
    view_->onCopyImageText = [this](const ObjectID& clipping) {
        if (pasteboard_)
            actions_->copyImageText(clipping, *pasteboard_);
    };
    // The model takes the new zoom and says whether the bar must be laid out again. A new text
    // size, below, needs no new layout of the window.
    view_->onZoomChanged = [this](double zoom) {
        if (model_.zoomChanged(zoom))
            applyLayout();
    };
    view_->onTextSizeChanged = [this](double size) { model_.textSizeChanged(size); };
    view_->onToggleLayout = [this] { toggleLayout(); };
    // Hides first: hiding may give the keyboard back to the previous window, which would take it
    // from the settings window if that were already open.
    view_->onOpenSettings = [this] {
        hide(true);
        if (openSettings)
            openSettings();
    };
    view_->onPinToScreen = [this](const ObjectID& clipping) { pinToScreen(clipping); };
    view_->onPinDragChanged = [this](const ObjectID& clipping, const QPointF& point) {
        pinDragChanged(clipping, point);
    };
    view_->onPinDragEnded = [this](const ObjectID& clipping, const QPointF& point) {
        pinDragEnded(clipping, point);
    };
    view_->onSave = [this](const ObjectID& clipping) { saveClipping(clipping); };
    view_->onRename = [this](const ObjectID& clipping) { renameClipping(clipping); };
    view_->onRenamePinboard = [this](const ObjectID& group) { renamePinboard(group); };
    view_->onDeletePinboard = [this](const ObjectID& group) { deletePinboard(group); };
    panel_ = std::make_unique<BarPanel>(view_);
    // The panel itself holds the keyboard while no control has it, so keys reach
    // the bar's handling and an input method's text can start a search.
    panel_->setFocusPolicy(Qt::StrongFocus);
    panel_->setAttribute(Qt::WA_InputMethodEnabled);
    // The button is read as the signal arrives, which tells a deactivation by a click from one
    // without it; the model gets that answer and decides.
    connect(panel_.get(), &BarPanel::deactivated, this,
            [this] { outsideClick(x11::pointerButtons().testFlag(Qt::LeftButton)); });
}

// Asks the model for the frame and, if the bar is to slide, the place it starts from; an empty
// answer leaves all as it is. Calling it while the bar is shown does nothing.
void BarPanelController::show() {
    if (model_.barShown())
        return;
    // Visible here although the bar counts as not shown means that a slide-out is still running.
    // The window to return to was noted by the earlier show and is then kept.
    const bool visible = panel_ && panel_->isVisible();
    const auto shown = model_.show(screens(), pointer(), primaryScreen(), visible);
    if (!shown)
        return;
    if (!panel_)
        makePanel();
    // The window that has the keyboard now gets it back when the bar hides.
    if (!visible)
        previousWindow_ = activeWindow_.currentForeign();
    // Without a start frame the offset is (0, 0) and the content is at rest from the beginning.
    const QRectF target = shown->target;
    const QPoint offset = shown->start ? offsetBetween(*shown->start, target) : QPoint();
    panel_->slideIn(target.toRect(), offset, BarPanelModel::showMilliseconds);
    // Announces the frame rounded to whole pixels, as the window gets it, and not the model's
    // exact one.
    announceFrame(QRectF(target.toRect()));
    // Pinned windows float above the bar too: raised once the bar is up, as the
    // window manager puts a newly shown window on top of its layer.
    QTimer::singleShot(BarPanelModel::showMilliseconds + 50, this, [this] {
        for (const auto& [id, pinned] : pinnedClippings_) {
            if (QWidget* window = pinned->panel(); window && window->isVisible())
                window->raise();
        }
    });
    // No text field has the keyboard at first: arrows move the selection and
    // typing searches.
    panel_->setFocus(Qt::OtherFocusReason);
    // Hiding takes the filter off when the slide-out begins, not when it ends, so a show that
    // interrupts the slide puts it back here. The flag has to follow each install and removal.
    if (!watchingEvents_) {
        qApp->installEventFilter(this);
        watchingEvents_ = true;
    }
}

// Undoes at once all that belongs to a shown bar: the announced frame, the drag preview, the date
// navigator and the event filter. Only the window itself may take longer, which finishHide sees
// to. When the model gives nothing back there is nothing to hide.
void BarPanelController::hide(bool animated) {
    const auto hidden = model_.hide(animated, panel_ ? QRectF(panelFrame()) : QRectF());
    if (!hidden)
        return;
    announceFrame(std::nullopt);
    endPinDragPreview();
    if (state_.dateNavigator)
        state_.dateNavigator->hide();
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

// Without a target the window goes at once; with one its content slides there first. Either way
// panelOrderedOut follows the window's hiding, as the release of cached memory hangs on it. Needs
// a panel, which both callers check.
void BarPanelController::finishHide(const BarPanelModel::Hide& hide) {
    if (!hide.target) {
        panel_->hide();
        emit panelOrderedOut();
        return;
    }
    const QPoint offset = offsetBetween(*hide.target, QRectF(panelFrame()));
    QPointer<BarPanelController> guard(this);
    // The generation is taken along by value and compared when the slide ends, so that this
    // function hides the window only for the hide that started it.
    panel_->slideOut(offset, BarPanelModel::hideMilliseconds, [guard, generation = hide.generation] {
        // A show during the slide-out made this hide stale: the bar stays.
        if (!guard || !guard->model_.slideOutMayFinish(generation))
            return;
        guard->panel_->hide();
        emit guard->panelOrderedOut();
    });
}

// Takes the same steps as hide but never activates the previous window: the keyboard has already
// gone elsewhere and must stay there. A step added to one of the two most likely belongs in the
// other as well.
void BarPanelController::outsideClick(bool leftButton) {
    if (!model_.barShown())
        return;
    // The model decides the flag; the hide runs through the usual path.
    const auto hidden = model_.outsideClick(leftButton, QRectF(panelFrame()));
    if (!hidden)
        return;
    announceFrame(std::nullopt);
    endPinDragPreview();
    if (state_.dateNavigator)
        state_.dateNavigator->hide();
    if (watchingEvents_) {
        qApp->removeEventFilter(this);
        watchingEvents_ = false;
    }
    if (panel_)
        finishHide(*hidden);
}

// An empty rectangle before the panel is made.
QRect BarPanelController::panelFrame() const {
    return panel_ ? panel_->geometry() : QRect();
}

// Uses the centre of the panel's frame, so a bar that touches two screens counts for the one its
// middle is on. Empty when there is no such screen and no primary one.
std::optional<QRectF> BarPanelController::panelScreenVisible() const {
    // The screen the panel is on, else the primary one.
    const auto screen = BarPanelModel::screenUnder(screens(), QRectF(panelFrame()).center(), primaryScreen());
    if (!screen)
        return std::nullopt;
    return screen->visible;
}

// Hides the date navigator first, since the bar may move away from under it. The model is asked
// even without a panel, then with no screen; a frame it returns is used only if there is a panel
// to place.
void BarPanelController::applyLayout() {
    if (state_.dateNavigator)
        state_.dateNavigator->hide();
    const auto frame = model_.applyLayout(panel_ ? panelScreenVisible() : std::nullopt);
    if (frame && panel_) {
        panel_->place(frame->toRect());
        // A layout can also run while the bar is hidden or sliding out; observers then must not
        // hear of a frame.
        if (model_.barShown())
            announceFrame(QRectF(frame->toRect()));
    }
}

// Tells the observer where the bar is, or with an empty value that it is away. A frame equal to
// the last one is dropped, so a repeated hide or layout does not notify twice.
void BarPanelController::announceFrame(std::optional<QRectF> frame) {
    if (frame == shownFrame_)
        return;
    shownFrame_ = std::move(frame);
    // Calls a local copy, so the observer can replace or clear shownFrameObserver_ during the call
    // without destroying the function that is running.
    if (const auto observer = shownFrameObserver_)
        observer(shownFrame_);
}

// The model switches the layout and returns the new frame, which is then placed and announced as
// in applyLayout.
void BarPanelController::toggleLayout() {
    const auto frame = model_.toggleLayout(panel_ ? panelScreenVisible() : std::nullopt);
    if (state_.dateNavigator)
        state_.dateNavigator->hide();
    if (frame && panel_) {
        panel_->place(frame->toRect());
        if (model_.barShown())
            announceFrame(QRectF(frame->toRect()));
    }
}

// Sees the application's events while the bar is shown. Returning true drops an event; false lets
// it go on to its widget.
bool BarPanelController::eventFilter(QObject* watched, QEvent* event) {
    // Only the bar's own window is the bar's business.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Menus, dialogs and pinned windows are windows of their own, so their keys and clicks pass
    // through here untouched.
    if (!widget || !panel_ || widget->window() != panel_.get())
        return false;
    switch (event->type()) {
    // A new left press starts a new gesture, so a drag cancelled earlier no longer counts.
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            model_.setCancelledPinDrag(false);
        // A click into the search field chooses it: from now on its arrows move its caret.
        if (QLineEdit* field = searchField(); field && (widget == field || field->isAncestorOf(widget)))
            model_.setSearchFieldFromTyping(false);
        return false;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After the release itself has been handled (a drop reads the drag).
            QTimer::singleShot(0, this, [this] {
                endPinDragPreview();
                model_.setCancelledPinDrag(false);
            });
        }
        return false;
    case QEvent::KeyPress:
        return handleKey(static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod: {
        // Text an input method commits while no text field has the keyboard
        // starts a search, as typed text does.
        const auto* input = static_cast<QInputMethodEvent*>(event);
        const auto focused = focusedText(panel_->focusWidget());
        // Only committed text starts a search; a composition still in progress has an empty commit
        // string and passes. Text also passes when an editable control has the focus, or when the
        // group manager or group menu is open.
        if (!input->commitString().isEmpty() && !(focused && focused->editable) &&
            !state_.managingPinboards() && !state_.showsGroupMenu()) {
            typeToSearch(input->commitString());
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Gathered afresh for each key press, so the decision rests on the state at that moment. Without a
// panel the focus is null and the text and slider fields keep their defaults.
BarKeys::Context BarPanelController::keyContext() const {
    BarKeys::Context context;
    context.managingPinboards = state_.managingPinboards();
    context.groupMenuOpen = state_.showsGroupMenu();
    const QWidget* focus = panel_ ? panel_->focusWidget() : nullptr;
    context.sliderFocused = qobject_cast<const QAbstractSlider*>(focus) != nullptr;
    // A cancelled drag still counts until the mouse button is released, which keeps the keys in
    // drag mode while the button is down.
    context.dragging = state_.draggedClippingID().has_value() || model_.cancelledPinDrag();
    if (const auto text = focusedText(focus)) {
        context.editableText = text->editable;
        // The flag alone is not enough: it counts only while the search field really has the
        // focus, as it can stay set after the focus has moved on.
        context.editableTextFromTyping = focus == searchField() && model_.searchFieldFromTyping();
        // A selection in a read-only view shows up only in focusedTextHasSelection, so the keys
        // can copy it without treating the view as a field to edit.
        context.editableTextHasSelection = text->editable && text->hasSelection;
        context.focusedTextHasSelection = text->hasSelection;
    }
    context.listingCount = int(state_.cachedListing().size());
    context.selectedIndex = state_.selectedIndex();
    context.previewOpen = state_.previewedClipping().has_value();
    context.queryEmpty = state_.query().isEmpty();
    context.position = state_.position();
    return context;
}

// The decision is complete before anything is changed, and it is held by value, so carrying it out
// may hide the bar or alter the state. An action may run and the key still go on to the focused
// control, when `consumed` is false.
bool BarPanelController::handleKey(QKeyEvent* event) {
    const BarKeys::Decision decision =
        BarKeys::decide({event->key(), event->modifiers(), event->text()}, keyContext());
    // The key goes along separately because a decision does not hold it; only the group menu needs
    // it.
    carryOut(decision, event->key());
    return decision.consumed;
}

// Null until the view and its search row exist, so callers must check.
QLineEdit* BarPanelController::searchField() const {
    return view_ && view_->searchRow() ? view_->searchRow()->field() : nullptr;
}

// Appends to the query in the state: “ab” and a typed “c” give “abc”. The selection returns to the
// first card, as the old index belonged to the results of the shorter query.
void BarPanelController::typeToSearch(const QString& text) {
    state_.setQuery(state_.query() + text);
    state_.setSelectedIndex(0);
    // The field takes the keyboard, so what follows (an input method's
    // composition included) goes to it; the arrows still move the selection.
    if (QLineEdit* field = searchField()) {
        // Marks the field as focused by typing only if it did not have the focus before. A field
        // chosen by a click thus keeps its arrows for the caret.
        if (!panel_ || panel_->focusWidget() != field)
            model_.setSearchFieldFromTyping(true);
        field->setFocus(Qt::OtherFocusReason);
        // With no selection and the caret at the end, the next characters follow the text instead
        // of replacing it or landing in its middle.
        field->deselect();
        field->end(false);
    }
}

// Carries out what BarKeys::decide chose. It does not decide whether the key is dropped; handleKey
// returns that from the decision.
void BarPanelController::carryOut(const BarKeys::Decision& decision, int key) {
    using BarKeys::Action;
    QWidget* focus = panel_ ? panel_->focusWidget() : nullptr;
    const ClippingListing& listing = state_.cachedListing();
    // Turns a decision's index into a clipping id. With three cards, 0 to 2 give an id, while 3
    // and the default -1 give nothing and the action is skipped.
    const auto clippingAt = [&](int index) -> std::optional<ObjectID> {
        if (index < 0 || std::size_t(index) >= listing.size())
            return std::nullopt;
        return listing[std::size_t(index)].objectID;
    };
    switch (decision.action) {
    case Action::none:
        break;
    case Action::groupMenuKey:
        if (view_)
            state_.handleGroupMenuKey(key, view_->barStore());
        break;
    case Action::closeManager:
        state_.setManagingPinboards(false);
        state_.setCreatingPinboard(false);
        break;
    case Action::cancelDrag:
        // Ends the preview now but leaves the drag marked as cancelled; the filter clears the mark
        // after the release or at the next left press.
        endPinDragPreview();
        model_.setCancelledPinDrag(true);
        break;
    case Action::selectAllText:
        // Each cast gives null for a null focus, so without a focused text control nothing
        // happens.
        if (auto* line = qobject_cast<QLineEdit*>(focus))
            line->selectAll();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
            plain->selectAll();
        else if (auto* rich = qobject_cast<QTextEdit*>(focus))
            rich->selectAll();
        break;
    case Action::copyTextSelection:
        // The card's text view is tried first, so that it copies in its own way even if it also
        // matches one of the general classes below.
        if (auto* card = qobject_cast<ClippingTextView*>(focus))
            card->copySelectedText();
        else if (auto* line = qobject_cast<QLineEdit*>(focus))
            line->copy();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
            plain->copy();
        else if (auto* rich = qobject_cast<QTextEdit*>(focus))
            rich->copy();
        break;
    case Action::copy:
    case Action::copyWithoutLineBreaks:
        // Needs both a card at the index and a pasteboard; lacking either, the key has no effect
        // here.
        if (const auto id = clippingAt(decision.index); id && pasteboard_) {
            if (decision.action == Action::copy)
                actions_->copy(*id, std::nullopt, false, *pasteboard_);
            else
                actions_->copyWithoutLineBreaks(*id, *pasteboard_);
        }
        break;
    case Action::paste:
        if (const auto id = clippingAt(decision.index))
            actions_->paste(*id);
        break;
    case Action::openPreview:
        if (const auto id = clippingAt(decision.index))
            state_.setPreviewedClipping(*id);
        break;
    case Action::closePreview:
        state_.setPreviewedClipping(std::nullopt);
        break;
    case Action::clearQuery:
        state_.setQuery(QString());
        // With nothing to edit, the keys drive the cards again.
        if (QLineEdit* field = searchField(); field && panel_ && panel_->focusWidget() == field)
            panel_->setFocus(Qt::OtherFocusReason);
        // Reset even if the field did not have the focus, so a mark from an earlier search cannot
        // outlast the query.
        model_.setSearchFieldFromTyping(false);
        break;
    case Action::hide:
        hide(true);
        break;
    case Action::openSettings:
        hide(true);
        if (openSettings)
            openSettings();
        break;
    case Action::select:
        // The scroll token is bumped even when the index stays the same, so a selected card that
        // was scrolled away can come back into view.
        state_.setSelectedIndex(decision.index);
        state_.bumpScrollToSelectionToken();
        break;
    case Action::deleteLastCharacter:
        // Edits the query in the state, not through the field, so it works while the panel itself
        // has the keyboard.
        state_.setQuery(BarKeys::withoutLastCharacter(state_.query()));
        state_.setSelectedIndex(0);
        break;
    case Action::cycleTab: {
        // The history comes first, then the groups in the store's order. With groups A and B the
        // round is history, A, B and history again; without a view there is only the history.
        QList<Tab> tabs{Tab::history()};
        if (view_) {
            for (const ObjectID& group : view_->barStore().pinboardIDs())
                tabs << Tab::pinboard(group);
        }
        state_.setSelectedTab(BarKeys::nextTab(tabs, state_.selectedTab()));
        // The old index belonged to the other tab's listing and could lie past the end of this
        // one.
        state_.setSelectedIndex(0);
        break;
    }
    case Action::typeToSearch:
        typeToSearch(decision.text);
        break;
    }
}

} // namespace brovik
