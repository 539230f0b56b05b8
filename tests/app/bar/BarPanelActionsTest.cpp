// Pinning, saving, renaming and clip-group actions of the bar's controller,
// with a scripted dialog and stand-in pinned windows.
#include "app/bar/drag/DragPreviewPanel.h"
#include "app/bar/panel/BarPanel.h"
#include "app/bar/panel/BarPanelController.h"
#include "app/bar/panel/BarView.h"
#include "app/bar/strip/CardStrip.h"
#include "app/cards/CardImageCache.h"
#include "app/cards/ClippingCard.h"
#include "app/cards/ClippingTextView.h"
#include "BarStoreFixture.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentStoreCoordinator.h"
#include "core/services/PasteService.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace brovik;
using brovik::testing::BarStoreTest;
using brovik::testing::ScriptedDialogs;

namespace {

// A pinned window that records what the bar asks of it.
class FakePinnedClipping final : public PinnedClippingController {
public:
    // The member is a copy of the controller's Setup, so a test can run the callbacks the
    // controller installed just as a real window would.
    explicit FakePinnedClipping(const Setup& setup)
        : setup(setup) {}
    QWidget* panel() const override { return &panel_; }
    // Nothing is moved; the point is noted. An empty list therefore means the controller gave no
    // position and left the placement to the window.
    void positionPanel(const QPointF& point) override { positions << point; }
    // Plays the user closing the window. The controller owns this object and forgets it in answer
    // to onDismiss, so nothing here touches a member after the call, and a test should not use the
    // pointer afterwards either.
    void close() {
        if (onDismiss)
            onDismiss();
    }

    Setup setup;
    QList<QPointF> positions;

private:
    // Mutable because panel() is const in the interface yet hands out a pointer through which the
    // widget can be changed.
    mutable QWidget panel_;
};

// Runs a real BarPanelController over the fixture's store, with its surroundings replaced through
// its hooks: screens, pointer, clock, dialogs and the factory for pinned windows. Tests call the
// controller as the interface would, then read the outcome from three places: the store, the
// BarState, and what the dialogs and fake windows recorded.
class BarPanelActionsTest : public BarStoreTest {
protected:
    BarPanelActionsTest()
        : paste(
              settings, nullptr, [] { return false; }, [] {}) {
        controller = std::make_unique<BarPanelController>(*store, paste, settings);
        // One screen, 1280 by 800. The second rectangle leaves out the top 24 and ends at the same
        // bottom edge, since 24 + 776 = 800.
        const QList<BarPanelModel::Screen> screens{{QRectF(0, 0, 1280, 800), QRectF(0, 24, 1280, 776)}};
        controller->screens = [screens] { return screens; };
        controller->primaryScreen = [screens] { return screens.first(); };
        controller->pointer = [] { return QPointF(600, 400); };
        controller->dialogs = &dialogs;
        controller->cardImageCache = &cache;
        // The first call gives at(100), the next at(101). The tests give their own clippings
        // offsets of 10 at most, so a copy made through the controller sorts as the newest.
        controller->now = [this] { return at(100 + ticks++); }; // each copy later than the last
        // Ownership goes to the controller with the returned pointer; the test keeps a plain
        // pointer, which must be taken before the return moves it away.
        controller->makePinnedClipping = [this](const PinnedClippingController::Setup& setup) {
            auto pinned = std::make_unique<FakePinnedClipping>(setup);
            made << pinned.get();
            return pinned;
        };
    }

    // Read through the controller at each use, so it must not be called once a test has reset the
    // controller.
    BarState& state() { return controller->state(); }
    // Every later save of the store fails (a conflict that outlasts the retries).
    void refuseSaves() { store->context()->coordinator()->injectSaveConflicts(1000); }
    QList<QString> titles() {
        QList<QString> list;
        for (Clipping* clipping : store->history())
            list << clipping->title().value_or(QStringLiteral("(none)"));
        return list;
    }

    // The order of these members matters. Settings are built from the defaults, and the
    // constructor passes paste and settings to the controller. Destruction runs backwards, so the
    // controller, declared last, goes while the dialogs and the cache it points to still exist.
    UserDefaults defaults;
    AppSettings settings{defaults};
    PasteService paste;
    ScriptedDialogs dialogs;
    CardImageCache cache;
    // Not owned, in the order of creation. Entries stay after a window closes, so the size counts
    // windows ever made, not those open.
    QList<FakePinnedClipping*> made;
    int ticks = 0;
    std::unique_ptr<BarPanelController> controller;
};

TEST_F(BarPanelActionsTest, PinningTwiceBringsTheSameWindowForward) {
    Clipping* clipping = addText(QStringLiteral("pin me"), 0);
    save();
    controller->show();
    ASSERT_TRUE(controller->barShown());
    // A preview is open beforehand so that the test can see pinning close it along with the bar.
    state().setPreviewedClipping(clipping->objectID());

    controller->pinToScreen(clipping->objectID());
    EXPECT_FALSE(controller->barShown());
    EXPECT_FALSE(state().previewedClipping());
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made[0]->panel()->isVisible());
    EXPECT_TRUE(made[0]->positions.isEmpty()); // where the window put itself
    EXPECT_EQ(made[0]->setup.clipping, clipping);

    // Again, from a drag released at a point: the same window, centred there.
    controller->pinToScreen(clipping->objectID(), QPointF(300, 200));
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0]->positions, QList<QPointF>{QPointF(300, 200)});
    EXPECT_EQ(controller->pinnedClipping(clipping->objectID()), made[0]);

    // Closed, it is forgotten; pinning again opens a new one.
    made[0]->close();
    EXPECT_FALSE(controller->pinnedClipping(clipping->objectID()));
    controller->pinToScreen(clipping->objectID());
    // Two, because the closed window's entry is still in the list; a window brought back instead
    // of made anew would leave it at one.
    EXPECT_EQ(made.size(), 2);

    // A clipping deleted meanwhile is ignored.
    Clipping* gone = addText(QStringLiteral("gone"), 1);
    save();
    // The ID is copied before the deletion, so the test does not have to read the deleted object
    // to name it afterwards.
    const ObjectID goneID = gone->objectID();
    store->deleteSeparately({goneID});
    controller->pinToScreen(goneID);
    EXPECT_EQ(made.size(), 2);
}

TEST_F(BarPanelActionsTest, CopiesFromAPinnedWindow) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    Clipping* image = Clipping::create(context());
    image->setId(QUuid::createUuid());
    // Older than the clipping added below at -10, so finding the image first in the history later
    // proves that the copy moved it up.
    image->setCreatedAt(at(-50));
    image->populate(ClipContent::image(png));
    image->setSourceAppName(QStringLiteral("Painter"));
    addText(QStringLiteral("newer"), -10);
    save();
    const ObjectID id = image->objectID();
    // Taken from the unedited original. Later lookups with this key tell whether a copy disturbed
    // the original's cached picture, whatever clipping is on top by then.
    const QString key = CardImageCache::key(*image);
    controller->pinToScreen(id);
    ASSERT_EQ(made.size(), 1);
    // A copy, not a reference: the callbacks are still called after the controller, which owns the
    // window, has been destroyed.
    const PinnedClippingController::Setup setup = made[0]->setup;

    // An unedited copy leaves the card's image alone and brings the clipping up.
    ASSERT_TRUE(cache.cachedClippingImage(*image));
    // Away from the first card, so that the index 0 expected below can come only from the copy
    // resetting it.
    state().setSelectedIndex(3);
    const int reloads = state().reloadToken();
    // With false for "edited" the existing clipping is reused: the same object ID comes first in
    // the history, and one reload shows it there.
    setup.onCopyToHistory(ClipContent::image(png), false);
    EXPECT_EQ(cache.lookup(key), CardImageCache::Lookup::image);
    EXPECT_EQ(state().reloadToken(), reloads + 1);
    EXPECT_EQ(state().selectedIndex(), 0);
    EXPECT_EQ(store->history().first()->objectID(), id);

    // An edited copy is a new clipping; the original keeps its picture and card.
    picture.fill(Qt::green);
    QByteArray edited;
    QBuffer editedBuffer(&edited);
    editedBuffer.open(QIODevice::WriteOnly);
    picture.save(&editedBuffer, "PNG");
    // The base for both edited copies: the one made directly brings the history to before + 1, the
    // one made by the worker to before + 2.
    const qsizetype before = store->history().size();
    setup.onCopyToHistory(ClipContent::image(edited), true);
    EXPECT_EQ(store->history().size(), before + 1);
    EXPECT_EQ(store->history().first()->content()->imageData(), edited);
    // The new clipping takes over the source application of the pinned one, although the callback
    // is given nothing but the content and the flag.
    EXPECT_EQ(store->history().first()->sourceAppName(), QStringLiteral("Painter"));
    EXPECT_EQ(image->content()->imageData(), png);
    EXPECT_EQ(cache.lookup(key), CardImageCache::Lookup::image);

    // The window's worker stores an edited copy itself, off the interface
    // thread; what it answers then shows the new clipping first.
    picture.fill(Qt::blue);
    QByteArray blue;
    QBuffer blueBuffer(&blue);
    blueBuffer.open(QIODevice::WriteOnly);
    picture.save(&blueBuffer, "PNG");
    // The callback does its work on the worker and returns a function for the interface thread.
    // Joining first makes it right to read the variable here, and the check for an empty function
    // comes before the call because calling an empty std::function throws.
    std::function<void()> show;
    std::thread worker([&] { show = setup.onCopyToHistoryInBackground(ClipContent::image(blue), true); });
    worker.join();
    ASSERT_TRUE(show);
    show();
    // qWaitFor keeps the event loop running while it polls, so the worker's clipping may reach
    // this thread's history with a delay. Count and bytes are checked together, which rules out
    // stopping at the earlier green copy.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return store->history().size() == before + 2 &&
                   store->history().first()->content()->imageData() == blue;
        },
        5000));
    EXPECT_EQ(store->history().first()->sourceAppName(), QStringLiteral("Painter"));
    EXPECT_EQ(state().selectedIndex(), 0);

    // A selected excerpt becomes a new clipping, shown first in the unfiltered history.
    state().setQuery(QStringLiteral("something"));
    // Both a query and a group tab would hide the new clipping, so the excerpt copy has to clear
    // the one and leave the other. The tab names no existing group; it only has to differ from the
    // history.
    state().setSelectedTab(Tab::pinboard(ObjectID()));
    setup.onCopyExcerptToHistory(QStringLiteral("an excerpt"));
    Clipping* excerpt = store->history().first();
    EXPECT_EQ(excerpt->textContent(), QStringLiteral("an excerpt"));
    EXPECT_EQ(excerpt->sourceAppName(), QStringLiteral("Painter"));
    EXPECT_TRUE(state().selectedTab().isHistory());
    EXPECT_TRUE(state().query().isEmpty());
    EXPECT_EQ(state().copiedClippingID(), excerpt->objectID());

    // A store failure goes back to the window, which reports it.
    refuseSaves();
    // The error has to leave the callback as an exception. A controller that caught it and showed
    // its own alert would leave the window believing the copy had worked.
    EXPECT_THROW(setup.onCopyExcerptToHistory(QStringLiteral("refused")), Error);

    // Once the bar is gone, the window's copies fail instead of vanishing.
    controller.reset();
    try {
        setup.onCopyToHistory(ClipContent::image(png), true);
        // Reached only if the call returned normally; FAIL ends the test at once.
        FAIL() << "a copy without the bar must fail";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(CocoaError::domain, CocoaError::fileWriteUnknown));
    }
    EXPECT_THROW(setup.onCopyExcerptToHistory(QStringLiteral("late")), Error);
}

TEST_F(BarPanelActionsTest, RenamingClippingsAndGroups) {
    Clipping* clipping = addText(QStringLiteral("text"), 0);
    clipping->setTitle(QStringLiteral("Old"));
    Pinboard* group = addPinboard(QStringLiteral("Work"), 0);
    save();

    // What the dialog answers, with no value for a cancelled prompt, and the name expected
    // afterwards, with no value for a clipping without a title.
    struct Case {
        std::optional<QString> typed;
        std::optional<QString> title;
    };
    // The cases build on one another: "Old" becomes "New title" with the spaces and line break
    // trimmed, the cancelled prompt leaves that in place, and the last answer trims to nothing and
    // removes the title.
    const Case clippingCases[] = {
        {QStringLiteral("  New title \n"), QStringLiteral("New title")},
        {std::nullopt, QStringLiteral("New title")}, // cancelled
        {QStringLiteral("   "), std::nullopt},       // only spaces: no title
    };
    for (const Case& c : clippingCases) {
        const int reloads = state().reloadToken();
        dialogs.texts = {c.typed};
        controller->renameClipping(clipping->objectID());
        EXPECT_EQ(clipping->title(), c.title);
        // An answered prompt reloads the cards once, even when it removes the title; a cancelled
        // one does not reload them.
        EXPECT_EQ(state().reloadToken(), reloads + (c.typed ? 1 : 0));
    }
    ASSERT_EQ(dialogs.prompts.size(), 3u);
    EXPECT_EQ(dialogs.prompts[0].message, QStringLiteral("Rename Clipping"));
    EXPECT_EQ(dialogs.prompts[0].initialText, QStringLiteral("Old"));
    // The third prompt starts from "New title", which shows that the cancelled second one changed
    // nothing.
    EXPECT_EQ(dialogs.prompts[2].initialText, QStringLiteral("New title"));

    // Unlike a clipping, a group keeps its name when the answer trims to nothing, so "Projects"
    // holds through the last two cases.
    const Case groupCases[] = {
        {QStringLiteral("  Projects "), QStringLiteral("Projects")},
        {QStringLiteral("  \t"), QStringLiteral("Projects")}, // only spaces: nothing changes
        {std::nullopt, QStringLiteral("Projects")},
    };
    for (const Case& c : groupCases) {
        const int reloads = state().reloadToken();
        dialogs.texts = {c.typed};
        controller->renamePinboard(group->objectID());
        EXPECT_EQ(group->name(), c.title);
        // Only the first case changes the name, so it alone adds a reload; the blank answer is
        // treated like a cancelled prompt.
        EXPECT_EQ(state().reloadToken(), reloads + (c.typed == QStringLiteral("  Projects ") ? 1 : 0));
    }
    // The prompts of both loops are in one list. Indexes 0 to 2 belong to the clipping, so the
    // group's first prompt is number 3.
    EXPECT_EQ(dialogs.prompts[3].message, QStringLiteral("Rename Clip Group"));
    EXPECT_EQ(dialogs.prompts[3].initialText, QStringLiteral("Work"));
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(BarPanelActionsTest, DeletingAGroupAsksFirstAndLeavesTheOpenTabIfItGoes) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    Pinboard* unnamed = addPinboard(QString(), 1);
    // A group with no name at all, which the question further down has to call "Untitled".
    unnamed->setName(std::nullopt);
    Clipping* member = addText(QStringLiteral("member"), 0, work);
    save();
    state().setSelectedTab(Tab::pinboard(work->objectID()));
    // Not the first card, so the test can tell a selection left alone (still 2) from one reset to
    // 0.
    state().setSelectedIndex(2);

    // Not answered (closed, Escape): kept.
    controller->deletePinboard(work->objectID());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Delete “Work”?"));
    EXPECT_EQ(dialogs.alerts[0].informativeText,
              QStringLiteral("Clippings in this clip group return to Clipboard History."));
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"Delete", "Cancel"}));
    // The buttons are Delete at 0 and Cancel at 1, so the default is Cancel. The same numbering
    // makes the scripted answer 0 below a confirmed deletion.
    EXPECT_EQ(Dialogs::defaultButton(dialogs.alerts[0]), 1) << "Return cancels";
    EXPECT_EQ(store->pinboards().size(), 2);

    // Another group goes; the open tab stays.
    dialogs.answers = {0};
    controller->deletePinboard(unnamed->objectID());
    EXPECT_EQ(dialogs.alerts[1].message, QStringLiteral("Delete “Untitled”?"));
    EXPECT_EQ(store->pinboards().size(), 1);
    EXPECT_EQ(state().selectedTab(), Tab::pinboard(work->objectID()));
    EXPECT_EQ(state().selectedIndex(), 2);

    // The open group goes: back to the history, first card selected.
    const int reloads = state().reloadToken();
    // Previewing a member of the group checks that leaving the tab closes the preview too.
    state().setPreviewedClipping(member->objectID());
    dialogs.answers = {0};
    controller->deletePinboard(work->objectID());
    EXPECT_TRUE(store->pinboards().isEmpty());
    EXPECT_TRUE(state().selectedTab().isHistory());
    EXPECT_EQ(state().selectedIndex(), 0);
    EXPECT_FALSE(state().previewedClipping());
    EXPECT_EQ(state().reloadToken(), reloads + 1);
    EXPECT_EQ(member->pinboard(), nullptr); // back in the history
}

TEST_F(BarPanelActionsTest, EveryRefusedCommandShowsTheAlertAndChangesNothing) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    Pinboard* other = addPinboard(QStringLiteral("Other"), 1);
    Clipping* clipping = addText(QStringLiteral("text"), 0, work);
    clipping->setTitle(QStringLiteral("Kept"));
    save();
    controller->show(); // makes the view
    BarView* view = controller->view();
    ASSERT_TRUE(view);
    state().setSelectedTab(Tab::pinboard(work->objectID()));
    // Must come after the saves that prepare the test, because no later save succeeds. The
    // commands below then fail at the store and not earlier.
    refuseSaves();

    // Refused commands leave everything as it was, so they can run one after another on the same
    // objects; a change that slipped through would fail the checks of its own round.
    const std::function<void()> commands[] = {
        [&] {
            dialogs.texts = {QStringLiteral("New")};
            controller->renameClipping(clipping->objectID());
        },
        [&] {
            dialogs.texts = {QStringLiteral("New")};
            controller->renamePinboard(work->objectID());
        },
        [&] {
            // Confirms the question. Without this answer the deletion would stop there and not get
            // as far as the refused save.
            dialogs.answers = {0};
            controller->deletePinboard(work->objectID());
        },
        [&] { EXPECT_FALSE(view->moveClipping(clipping->objectID(), other->objectID())); },
        [&] { EXPECT_FALSE(view->moveClipping(clipping->objectID(), std::nullopt)); },
        // A drop onto another group or onto the history.
        [&] { controller->dropClipping(clipping->objectID(), other->objectID()); },
        [&] { controller->dropClipping(clipping->objectID(), std::nullopt); },
    };
    // Read once before the loop: none of the commands may reload the cards, so the same number
    // holds in each round.
    const int reloads = state().reloadToken();
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        SCOPED_TRACE(i);
        // Empties the list so that the count below covers one command alone.
        dialogs.alerts.clear();
        commands[i]();
        // The last alert (after the deletion's question) is the failure's.
        ASSERT_FALSE(dialogs.alerts.empty());
        EXPECT_EQ(dialogs.alerts.back().message, QStringLiteral("Could not save history changes"));
        EXPECT_TRUE(dialogs.alerts.back().informativeText.startsWith(QStringLiteral("Please try again. (")));
        // Exactly one failure alert per command. The deletion leaves two entries, its question and
        // the failure, so the size of the list would not do as a check.
        EXPECT_EQ(std::count_if(dialogs.alerts.begin(), dialogs.alerts.end(),
                                [](const Dialogs::Alert& alert) {
                                    return alert.message == QStringLiteral("Could not save history changes");
                                }),
                  1);
        EXPECT_EQ(state().reloadToken(), reloads);
        // The objects in memory must show the old values again, not just the stored ones: a name
        // or group left changed would appear in the bar although it was not saved.
        EXPECT_EQ(clipping->title(), QStringLiteral("Kept"));
        EXPECT_EQ(work->name(), QStringLiteral("Work"));
        EXPECT_EQ(clipping->pinboard(), work);
        EXPECT_EQ(store->pinboards().size(), 2);
        EXPECT_EQ(state().selectedTab(), Tab::pinboard(work->objectID()));
    }
}

TEST_F(BarPanelActionsTest, MovingAClippingBetweenGroups) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    Clipping* clipping = addText(QStringLiteral("text"), 0);
    save();
    controller->show();
    BarView* view = controller->view();
    const int reloads = state().reloadToken();
    EXPECT_TRUE(view->moveClipping(clipping->objectID(), work->objectID()));
    EXPECT_EQ(clipping->pinboard(), work);
    EXPECT_TRUE(view->moveClipping(clipping->objectID(), std::nullopt));
    EXPECT_EQ(clipping->pinboard(), nullptr);
    // One reload for the move into the group and one for the move back to the history.
    EXPECT_EQ(state().reloadToken(), reloads + 2);
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(BarPanelActionsTest, SavingAClipping) {
    QTemporaryDir folder;
    Clipping* clipping = addText(QStringLiteral("saved text"), 0);
    // The title is there to show that it does not become the suggested file name, which is made
    // from the date and time instead.
    clipping->setTitle(QStringLiteral("Recipe"));
    save();
    controller->show();

    dialogs.saveFiles = {folder.filePath(QStringLiteral("recipe.txt"))};
    controller->saveClipping(clipping->objectID());
    EXPECT_FALSE(controller->barShown());
    ASSERT_EQ(dialogs.saveChoices.size(), 1u);
    // The export name of the moment, as a pinned window's save offers it.
    static const QRegularExpression exportName(
        QStringLiteral("^clipping \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.txt$"));
    EXPECT_TRUE(exportName.match(dialogs.saveChoices[0].suggestedName).hasMatch())
        << dialogs.saveChoices[0].suggestedName.toStdString();
    QFile written(folder.filePath(QStringLiteral("recipe.txt")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArrayLiteral("saved text"));
    EXPECT_TRUE(dialogs.alerts.empty());

    // The folders "no/such" do not exist in the temporary folder, so the file cannot be created
    // and the save has to report it.
    dialogs.saveFiles = {folder.filePath(QStringLiteral("no/such/folder.txt"))};
    controller->saveClipping(clipping->objectID());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Could not save the clipping"));
    EXPECT_FALSE(dialogs.alerts[0].informativeText.isEmpty());
}

TEST_F(BarPanelActionsTest, RightClickingACardOpensTheMenuOfItsKind) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    Clipping* text = addText(QStringLiteral("a line of text"), -10);
    Clipping* file = Clipping::create(context());
    file->setId(QUuid::createUuid());
    file->setCreatedAt(at(0));
    file->populate(ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}));
    save();
    controller->show();
    CardStrip* strip = controller->view()->strip();
    ASSERT_TRUE(strip);
    // The strip makes its cards after the bar is shown, so both must exist before a click can be
    // aimed at them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return strip->cardFor(text->objectID()) && strip->cardFor(file->objectID()); }, 5000));

    // sendEvent delivers the event before it returns, so a menu opened without blocking is already
    // the active popup. The result is null if no menu opened, which is why callers assert it
    // first.
    const auto openMenu = [&](QWidget* target) -> QMenu* {
        const QPoint at = target->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    const auto texts = [](const QMenu* menu) {
        QStringList list;
        for (const QAction* action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return list;
    };

    // On a text card's text (nothing selected there), the card's menu opens.
    ClippingCard* textCard = strip->cardFor(text->objectID());
    // A scrolling text view receives its mouse events on the viewport, so the event goes there; a
    // card without a text view takes it itself.
    QWidget* target =
        textCard->textView() ? static_cast<QWidget*>(textCard->textView()->viewport()) : textCard;
    QMenu* menu = openMenu(target);
    ASSERT_TRUE(menu);
    EXPECT_EQ(texts(menu), (QStringList{"Paste", "Copy Without Line Breaks", "Copy", "Save as…", "Markup",
                                        "Move to Clip Group", "Rename…", "Preview", "—", "Delete"}));
    // Choosing a group moves the clipping there.
    QAction* groups = menu->actions().at(5);
    groups->menu()->actions().first()->trigger();
    // Closed before the next card is clicked, so that the active popup found then is the new menu
    // and not this one.
    menu->close();
    EXPECT_EQ(text->pinboard(), work);

    menu = openMenu(strip->cardFor(file->objectID()));
    ASSERT_TRUE(menu);
    EXPECT_EQ(texts(menu), (QStringList{"Paste", "Copy", "Save as…", "Markup", "Move to Clip Group",
                                        "Rename…", "Preview", "—", "Delete"}));
    // "Preview" shows the clipping in the overlay.
    menu->actions().at(6)->trigger();
    menu->close();
    EXPECT_EQ(state().previewedClipping(), file->objectID());
}

// A card of the shown bar dragged as the card reports it, in the bar view's
// coordinates: over the cards, the tabs, and out of the bar.
class BarPanelDragTest : public BarPanelActionsTest {
protected:
    // Prepares two cards and one group in a shown bar, then works out the four points the drags
    // use. The order counts: the slide must be over before the tabs are measured, and the frames
    // must be reported before they are read from the state.
    void SetUp() override {
        older = addText(QStringLiteral("older"), 0);
        dragged = addText(QStringLiteral("dragged"), 10);
        work = addPinboard(QStringLiteral("Work"), 0);
        save();
        controller->show();
        view = controller->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->panel()->sliding(); }, 5000));
        view->reportDropFrames();
        const ClippingDropFrames& frames = state().clippingDropFrames();
        // Checked first because value() answers a missing key with a default frame, whose centre
        // would send the drags to a meaningless point.
        ASSERT_TRUE(frames.contains(ClippingDropZone::forGroup(work->objectID())));
        overWork = frames.value(ClippingDropZone::forGroup(work->objectID())).center();
        overHistory = frames.value(ClippingDropZone::history()).center();
        overCards = QPointF(view->width() / 2.0, view->height() - 60.0);
        // A negative y in the view's coordinates lies above its top edge, that is, out of the bar.
        outside = QPointF(view->width() / 2.0, -150);
        reloads = state().reloadToken();
    }
    // Reports each point as a move and then releases at the last one, as a card does. The path
    // needs at least one point, since last() must not be called on an empty list.
    void drag(const Clipping* clipping, const QList<QPointF>& path) {
        for (const QPointF& point : path)
            controller->pinDragChanged(clipping->objectID(), point);
        controller->pinDragEnded(clipping->objectID(), path.last());
    }
    qsizetype inWork() const { return store->clippings(work).size(); }
    // Empty without a preview, so a missing preview shows up as a failed comparison and not as a
    // null pointer.
    QString hint() const {
        return controller->dragPreview() ? controller->dragPreview()->content().hint() : QString();
    }

    Clipping* older = nullptr;
    Clipping* dragged = nullptr;
    Pinboard* work = nullptr;
    BarView* view = nullptr;
    int reloads = 0;
    QPointF overWork, overHistory, overCards, outside;
};

TEST_F(BarPanelDragTest, ThePreviewFollowsThePointerAndSaysWhatReleasingDoes) {
    const ObjectID id = dragged->objectID();
    controller->pinDragChanged(id, overCards);
    DragPreviewPanel* preview = controller->dragPreview();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_FALSE(preview->isActiveWindow());
    // The preview travels with the pointer, so it must neither take the activation from the bar
    // nor catch the mouse events the drag depends on.
    EXPECT_TRUE(preview->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(preview->size(), QSize(250, 68));
    EXPECT_EQ(preview->content().title, QStringLiteral("Text")); // no title: its kind
    EXPECT_EQ(hint(), QStringLiteral("Drag to a group or outside to open Markup"));
    const QPointF screen = view->mapToGlobal(overCards);
    // The preview starts 16 to the right of the pointer and ends 16 above it. With its height of
    // 68, a pointer at (640, 740) puts its top left corner at (656, 656).
    EXPECT_EQ(preview->pos(), QPoint(int(screen.x()) + 16, int(screen.y()) - 16 - 68));

    controller->pinDragChanged(id, overWork);
    EXPECT_EQ(hint(), QStringLiteral("Release to add to Work"));
    EXPECT_EQ(controller->dropZoneTitle(), QStringLiteral("Work"));
    controller->pinDragChanged(id, overHistory);
    EXPECT_EQ(hint(), QStringLiteral("Release to add to Clipboard History"));
    controller->pinDragChanged(id, outside);
    EXPECT_EQ(hint(), QStringLiteral("Release to open Markup"));
    EXPECT_EQ(controller->dragPreview(), preview); // one preview for the whole drag
    controller->pinDragChanged(id, overCards);
    EXPECT_EQ(hint(), QStringLiteral("Drag to a group or outside to open Markup"));

    // Released over the cards: nothing happens and the preview goes.
    controller->pinDragEnded(id, overCards);
    EXPECT_FALSE(controller->dragPreview());
    EXPECT_FALSE(state().draggedClippingID());
    EXPECT_EQ(state().reloadToken(), reloads);
    EXPECT_EQ(inWork(), 0);
    EXPECT_TRUE(controller->barShown());
}

TEST_F(BarPanelDragTest, ReleasingOnAGroupTheHistoryOrOutsideTheBar) {
    // On a group's tab: a copy goes into the group, the card stays in the history.
    drag(dragged, {overCards, overWork});
    EXPECT_EQ(inWork(), 1);
    // The dragged clipping itself still belongs to no group, so the one member counted in Work
    // must be a copy.
    EXPECT_EQ(dragged->pinboard(), nullptr);
    EXPECT_EQ(state().reloadToken(), reloads + 1);
    EXPECT_TRUE(controller->barShown());

    // On the history's tab: the older card goes to the top of the history.
    ASSERT_EQ(store->history().first(), dragged);
    drag(older, {overCards, overHistory});
    EXPECT_EQ(store->history().first(), older);
    EXPECT_EQ(state().reloadToken(), reloads + 2);

    // A release for a clipping other than the one dragged does nothing.
    controller->pinDragChanged(dragged->objectID(), overWork);
    controller->pinDragEnded(older->objectID(), overWork);
    EXPECT_EQ(inWork(), 1);

    // Outside the bar: the bar hides and the pinned window is centred on the release.
    drag(dragged, {overCards, outside});
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0]->setup.clipping, dragged);
    // The drag is given in the view's coordinates, the window's position in the screen's, so the
    // release point has to be mapped.
    EXPECT_EQ(made[0]->positions, QList<QPointF>{view->mapToGlobal(outside)});
    EXPECT_FALSE(controller->barShown());
    EXPECT_FALSE(controller->dragPreview());
}

TEST_F(BarPanelDragTest, EscapeDuringADragMakesTheReleaseDoNothing) {
    const ObjectID id = dragged->objectID();
    controller->pinDragChanged(id, overWork);
    ASSERT_TRUE(controller->dragPreview());
    QTest::keyClick(controller->panel(), Qt::Key_Escape);
    EXPECT_FALSE(controller->dragPreview());
    EXPECT_FALSE(state().draggedClippingID());
    EXPECT_TRUE(controller->barShown()); // the Escape went to the drag only

    // The rest of that drag does nothing, the release included.
    controller->pinDragChanged(id, overWork);
    EXPECT_FALSE(controller->dragPreview());
    EXPECT_FALSE(state().clippingDropTarget());
    controller->pinDragEnded(id, overWork);
    EXPECT_EQ(inWork(), 0);
    EXPECT_EQ(state().reloadToken(), reloads);

    // The next drag works again.
    drag(dragged, {overCards, overWork});
    EXPECT_EQ(inWork(), 1);
}

TEST_F(BarPanelDragTest, AfterADropTheSelectionStaysInRange) {
    state().setSelectedIndex(7); // past the two cards
    drag(older, {overHistory});
    // Moving the older card up leaves two cards, with indexes 0 and 1, so the 7 is brought down to
    // the last one.
    EXPECT_EQ(state().selectedIndex(), 1);
    // A refused drop leaves it alone.
    refuseSaves();
    state().setSelectedIndex(7);
    drag(older, {overWork});
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.back().message, QStringLiteral("Could not save history changes"));
    // The selection is corrected only after a drop that was saved; here the 7 stays although it is
    // still past the cards.
    EXPECT_EQ(state().selectedIndex(), 7);
    EXPECT_EQ(inWork(), 0);
}

} // namespace
