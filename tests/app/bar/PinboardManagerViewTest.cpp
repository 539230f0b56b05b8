/*
 * Drives the clip group manager through its real widgets inside a shown bar. Clicks, key presses,
 * hand-made drag events and accessibility actions go in, and the tests follow them to the model,
 * the store and the redrawn rows. Each test fills the store first and then calls open(), which
 * shows the bar and puts the manager in place of its header. The tab strip exists again once the
 * manager closes, so the tests close it last to see that their changes reached the tabs. Some
 * updates are queued, and settle() runs them before the widgets are inspected.
 */
#include "app/bar/groups/PinboardManagerView.h"
#include "app/bar/groups/ClipGroupControls.h"
#include "app/bar/groups/GroupTabStrip.h"
#include "app/bar/panel/BarView.h"
#include "BarStoreFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::BarStoreTest;

namespace {

// Holds the state and the bar for one test. The bar is created in open() and not in a constructor,
// so that a test can add groups or select a tab beforehand.
class PinboardManagerViewTest : public BarStoreTest {
protected:
    // The bottom layout's bar with the manager open beside the cards.
    void open(bool creating = false, const std::optional<ObjectID>& renaming = std::nullopt) {
        view = std::make_unique<BarView>(state, *store);
        view->resize(1000, 500);
        view->show();
        // Keyboard focus needs an active window, and the focus checks would fail without this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        state.showPinboardManager(creating, renaming);
        settle();
        ASSERT_TRUE(view->manager());
    }
    PinboardManagerView& manager() { return *view->manager(); }
    // Runs the queued shows, focus changes and deletions.
    static void settle() {
        // Deferred deletions are sent explicitly because processEvents() alone does not run them
        // here. Several rounds are made, since handling one event may post another.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The bottom layout's tabs, which come back when the manager closes.
    QStringList tabsAfterClosing() {
        // The manager stays closed afterwards, so manager() must not be used once this has been
        // called.
        closeManager();
        return tabTitles();
    }
    QStringList tabTitles() const {
        QStringList titles;
        // No strip exists while the manager is open, and this gives an empty list instead of
        // reading through null.
        if (!view->tabStrip())
            return {};
        for (const GroupTabButton* tab : view->tabStrip()->tabs())
            titles << tab->item().title;
        return titles;
    }
    QStringList names() const {
        QStringList list;
        for (Pinboard* group : store->pinboards())
            list << group->name().value_or(QString());
        return list;
    }
    void closeManager() {
        state.setManagingPinboards(false);
        settle();
    }
    // A drag of the private type over a row, at a height in the row.
    static bool sendDrag(QWidget* row, const QMimeData& data, double y) {
        // Sends the event straight to the row, with no system drag behind it. Qt therefore reports
        // no source widget for it, which matters for the check that a drag is our own. The result
        // tells whether the row accepted.
        QDragEnterEvent enter(QPoint(40, int(y)), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &enter);
        return enter.isAccepted();
    }
    // Like sendDrag(), but for the release. It does not need an earlier enter event, so a refused
    // drag can still be followed by a drop.
    static bool sendDrop(QWidget* row, const QMimeData& data, double y) {
        QDropEvent drop(QPointF(40, y), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &drop);
        return drop.isAccepted();
    }
    // Packs a token as a row's handle would send it: UTF-8 bytes under the private type. The
    // caller must keep the data alive while events refer to it.
    static std::unique_ptr<QMimeData> reorderData(const QString& token) {
        auto data = std::make_unique<QMimeData>();
        data->setData(ClipGroupDragState::mimeType(), token.toUtf8());
        return data;
    }

    // Declared before the view, which refers to it, so that the view is destroyed first.
    BarState state;
    std::unique_ptr<BarView> view;
};

// Goes through the form twice, once with the button and once with Return. The widgets are read
// right after each click, without settle(), so the form and the rows must follow the model at
// once.
TEST_F(PinboardManagerViewTest, CreatingThroughTheFormAddsAGroupAndATab) {
    open();
    EXPECT_TRUE(manager().emptyText()->isVisible());
    EXPECT_FALSE(manager().newGroupForm()->isVisible());
    EXPECT_FALSE(view->tabStrip()); // the manager takes the header's place

    manager().newGroupButton()->click();
    EXPECT_TRUE(state.creatingPinboard());
    EXPECT_TRUE(manager().newGroupForm()->isVisible());
    EXPECT_FALSE(manager().newGroupButton()->isVisible());
    // The name is still empty, and the button becomes usable with the first letters typed.
    EXPECT_FALSE(manager().addButton()->isEnabled());

    QTest::keyClicks(manager().newNameField(), QStringLiteral("Recipes"));
    EXPECT_TRUE(manager().addButton()->isEnabled());
    manager().addButton()->click();

    EXPECT_EQ(names(), QStringList{"Recipes"});
    EXPECT_EQ(store->pinboards().first()->colorARGB(), 0xFF29ABE2);
    EXPECT_FALSE(manager().newGroupForm()->isVisible());
    EXPECT_FALSE(manager().emptyText()->isVisible());
    ASSERT_EQ(manager().rows().size(), 1);
    EXPECT_EQ(manager().rows().first()->nameLabel()->text(), QStringLiteral("Recipes"));
    EXPECT_EQ(manager().rows().first()->swatch()->argb(), 0xFF29ABE2);

    // Return in the name field adds as well; the second group goes after the first.
    manager().newGroupButton()->click();
    // The field must have been emptied by the first creation, or this group would be called
    // "RecipesLinks".
    QTest::keyClicks(manager().newNameField(), QStringLiteral("Links"));
    QTest::keyClick(manager().newNameField(), Qt::Key_Return);
    EXPECT_EQ(names(), (QStringList{"Recipes", "Links"}));
    EXPECT_EQ(tabsAfterClosing(), (QStringList{"Clipboard History", "Recipes", "Links"}));
}

// The same row object is used from the first click to the double click, so a rename must update
// the row in place and not replace it.
TEST_F(PinboardManagerViewTest, RenamingThroughTheRowChangesTheStoreAndTheTab) {
    Pinboard* group = addPinboard(QStringLiteral("Old"), 0);
    save();
    open();
    PinboardManagerRow* row = manager().row(group->objectID());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->handle()->accessibleName(), QStringLiteral("Reorder Old"));
    row->renameButton()->click();
    // The field exists just while the row is being renamed, so a null pointer here means that no
    // edit is open.
    ASSERT_TRUE(row->renameField());
    EXPECT_EQ(row->renameField()->text(), QStringLiteral("Old"));
    EXPECT_FALSE(row->nameLabel()->isVisible());

    // Selects the old name so that the typed spaces replace it and are not added to it.
    row->renameField()->selectAll();
    QTest::keyClicks(row->renameField(), QStringLiteral("   "));
    EXPECT_FALSE(row->saveButton()->isEnabled());
    QTest::keyClick(row->renameField(), Qt::Key_Return); // only spaces: stays open
    EXPECT_TRUE(row->renameField());
    EXPECT_EQ(group->name(), QStringLiteral("Old"));

    row->renameField()->selectAll();
    QTest::keyClicks(row->renameField(), QStringLiteral("New"));
    EXPECT_EQ(manager().model().editedName(), QStringLiteral("New")); // every keystroke reaches the model
    QTest::keyClick(row->renameField(), Qt::Key_Return);
    EXPECT_EQ(group->name(), QStringLiteral("New"));
    EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("New"));
    // The name label returns through queued work, although its text is already right before this.
    settle();
    EXPECT_TRUE(row->nameLabel()->isVisible());

    // A double click on the name opens the field again.
    QTest::mouseDClick(row->nameLabel(), Qt::LeftButton);
    EXPECT_EQ(manager().model().editing(), group->objectID());
    EXPECT_EQ(tabsAfterClosing(), (QStringList{"Clipboard History", "New"}));
}

// Focus and selection are set as part of opening, and the settling inside open() has already run
// them. With the whole name selected, typing replaces it.
TEST_F(PinboardManagerViewTest, OpeningToRenameFocusesTheFieldWithItsTextSelected) {
    Pinboard* group = addPinboard(QStringLiteral("Focus me"), 0);
    save();
    open(false, group->objectID());
    PinboardManagerRow* row = manager().row(group->objectID());
    ASSERT_TRUE(row && row->renameField());
    EXPECT_EQ(row->renameField()->selectedText(), QStringLiteral("Focus me"));
    EXPECT_TRUE(row->renameField()->hasFocus());
}

// The group is selected as the bar's tab before the bar is built, so its deletion also has to move
// the bar back to the history.
TEST_F(PinboardManagerViewTest, DeletingThroughTheConfirmationReturnsTheBarToTheHistory) {
    Pinboard* group = addPinboard(QStringLiteral("Doomed"), 0);
    Clipping* member = addText(QStringLiteral("kept"), 10, group);
    save();
    state.setSelectedTab(Tab::pinboard(group->objectID()));
    open();
    PinboardManagerRow* row = manager().row(group->objectID());
    ASSERT_TRUE(row);
    // The confirmation's buttons exist just while it is open, so null stands for closed.
    EXPECT_FALSE(row->confirmDeleteButton());
    row->deleteButton()->click();
    ASSERT_TRUE(row->confirmDeleteButton());
    row->cancelDeleteButton()->click();
    // The closed confirmation is removed by queued work; until that has run, its buttons could
    // still be found.
    settle();
    EXPECT_FALSE(row->confirmDeleteButton());
    EXPECT_EQ(names(), QStringList{"Doomed"});

    row->deleteButton()->click();
    row->confirmDeleteButton()->click();
    // The row of the deleted group may be gone after this, so the checks below ask the manager and
    // the store and leave the old pointer alone.
    settle();
    EXPECT_TRUE(names().isEmpty());
    EXPECT_FALSE(member->pinboard());
    EXPECT_EQ(state.selectedTab(), Tab::history());
    EXPECT_TRUE(manager().rows().isEmpty());
    EXPECT_TRUE(manager().emptyText()->isVisible());
    EXPECT_EQ(tabsAfterClosing(), QStringList{"Clipboard History"});
}

TEST_F(PinboardManagerViewTest, ARefusedRenameShowsTheErrorLine) {
    save();
    open();
    Pinboard* unsaved = addPinboard(QStringLiteral("Unsaved"), 0); // the store refuses commands on it
    // The group was added directly to the store and not by a command of the model, so the open
    // manager has to be told to reload before it has a row for it.
    state.bumpReloadToken();
    PinboardManagerRow* row = manager().row(unsaved->objectID());
    ASSERT_TRUE(row);
    EXPECT_FALSE(manager().errorLine()->isVisible());
    row->renameButton()->click();
    // One letter is enough: the name is not blank, so Return sends the rename to the store, which
    // refuses it.
    QTest::keyClicks(row->renameField(), QStringLiteral("x"));
    QTest::keyClick(row->renameField(), Qt::Key_Return);
    EXPECT_TRUE(manager().errorLine()->isVisible());
    EXPECT_EQ(manager().errorLine()->text(), QStringLiteral("Could not save changes. Try again."));
    EXPECT_TRUE(row->renameField()); // still open
}

// A row accepts a drag when three things hold together: a reorder drag is running, the event comes
// from this process, and the data has the private type. The test begins with the first two missing
// and adds them one by one, then takes away the type, and ends with all three in place.
TEST_F(PinboardManagerViewTest, RowsAcceptOnlyThisProcessesReorderDrags) {
    for (const char* name : {"A", "B", "C"})
        addPinboard(QString::fromLatin1(name), qint64(names().size()));
    save();
    open();
    const QList<PinboardManagerRow*> rows = manager().rows();
    ASSERT_EQ(rows.size(), 3);
    const QString tokenA = PinboardManagerModel::dragToken(rows[0]->row().id);
    const auto data = reorderData(tokenA);
    QMimeData text;
    // Carries the very same token as plain text, so the type is the one thing wrong with it.
    text.setText(tokenA);
    // Three quarters down the third row, row 2, is in its lower half, so the insertion is 3: the
    // gap below the last row.
    const double lower = rows[2]->height() * 0.75;

    // No reorder drag of ours runs: a drag from elsewhere is refused.
    EXPECT_FALSE(sendDrag(rows[2], *data, lower));
    EXPECT_FALSE(sendDrop(rows[2], *data, lower));

    // Our drag runs, but the drop comes from another application (Qt knows no source).
    manager().groupDrag().beginDrag();
    EXPECT_FALSE(sendDrag(rows[2], *data, lower));
    EXPECT_FALSE(sendDrop(rows[2], *data, lower));
    EXPECT_EQ(names(), (QStringList{"A", "B", "C"}));

    // A drop of ours without the private type (plain text) is refused too.
    manager().isOwnDrag = [](const QDropEvent*) { return true; };
    // Starts a new session after the refused drop above, so the refusal below cannot come from a
    // missing drag.
    manager().groupDrag().beginDrag();
    EXPECT_FALSE(sendDrag(rows[2], text, lower));
    EXPECT_FALSE(manager().groupDrag().insertion());

    // Our own reorder drag: the line shows under the last row, the drop moves A there.
    EXPECT_TRUE(sendDrag(rows[2], *data, lower));
    EXPECT_EQ(manager().groupDrag().insertion(), 3);
    EXPECT_TRUE(sendDrop(rows[2], *data, lower));
    EXPECT_FALSE(manager().groupDrag().isActive()); // the line goes at once
    QCoreApplication::processEvents();              // the move runs after the drop
    EXPECT_EQ(names(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(tabsAfterClosing(), (QStringList{"Clipboard History", "B", "C", "A"}));
}

// Colours apply as they are picked, with no confirming step, and one dialog serves every swatch in
// turn. The test follows that dialog from a row's swatch to the new group's swatch and then to the
// closing of the manager.
TEST_F(PinboardManagerViewTest, TheSwatchRecoloursThroughAColourDialogInFrontOfTheBar) {
    Pinboard* group = addPinboard(QStringLiteral("Tinted"), 0);
    group->setColorARGB(0xFF00FF00);
    save();
    open();
    PinboardManagerRow* row = manager().row(group->objectID());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->swatch()->accessibleName(), QStringLiteral("Choose clip group colour"));
    row->swatch()->click();
    QColorDialog* dialog = ClipGroupColourWell::colourDialog(view.get());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // The bar must stay usable behind the dialog, as the clicks on other swatches below need it.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Group colours are stored opaque, so the dialog offers no opacity.
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(dialog->currentColor(), QColor(0, 255, 0));
    EXPECT_EQ(group->colorARGB(), 0xFF00FF00); // opening is no pick

    // Acts as a pick in the dialog: the new colour is in the store and on the swatch before the
    // dialog is closed.
    dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(group->colorARGB(), 0xFF123456);
    EXPECT_EQ(row->swatch()->argb(), 0xFF123456);

    // The new group's swatch takes the dialog over; the row's swatch hears no more.
    manager().newGroupButton()->click();
    manager().newColourWell()->click();
    EXPECT_TRUE(manager().newColourWell()->isActive());
    EXPECT_FALSE(row->swatch()->isActive());
    dialog->setCurrentColor(QColor(0xAA, 0xBB, 0xCC));
    // There is no group to recolour yet, so the pick goes to the model and waits there for
    // createGroup().
    EXPECT_EQ(manager().model().newColour(), 0xFFAABBCC);
    EXPECT_EQ(group->colorARGB(), 0xFF123456);

    // Closing the manager takes the dialog away and gives it back its old stacking.
    closeManager();
    // The dialog is hidden and not destroyed, so the pointer is still valid here.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// Each pick is stored at once, so Escape has to write the opening colour back. After two picks it
// restores 0xFF00FF00, not the first pick, 0xFF123456.
TEST_F(PinboardManagerViewTest, EscapeInTheColourDialogRestoresTheColourItOpenedWith) {
    Pinboard* group = addPinboard(QStringLiteral("Tinted"), 0);
    group->setColorARGB(0xFF00FF00);
    save();
    open();
    PinboardManagerRow* row = manager().row(group->objectID());
    ASSERT_TRUE(row);
    row->swatch()->click();
    QColorDialog* dialog = ClipGroupColourWell::colourDialog(view.get());
    ASSERT_TRUE(dialog);
    dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
    dialog->setCurrentColor(QColor(0x65, 0x43, 0x21));
    EXPECT_EQ(group->colorARGB(), 0xFF654321);
    // From a field inside the dialog, as a user presses it.
    QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(group->colorARGB(), 0xFF00FF00);
    EXPECT_EQ(row->swatch()->argb(), 0xFF00FF00);

    // A colour kept by closing the dialog otherwise stays.
    row->swatch()->click();
    dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
    // Closing the window is not the same as cancelling: the picked colour stays.
    dialog->close();
    EXPECT_EQ(group->colorARGB(), 0xFF123456);
}

// Dragging needs a pointer, so the handle offers the same moves as named actions. They move the
// group by one place and do nothing at the ends.
TEST_F(PinboardManagerViewTest, TheHandleOffersMovesToAssistiveTechnologies) {
    for (const char* name : {"A", "B"})
        addPinboard(QString::fromLatin1(name), qint64(names().size()));
    save();
    open();
    ClipGroupDragHandle* handle = manager().rows()[0]->handle();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(handle);
    // Checked before use because Qt returns null for a widget without an accessible interface, or
    // for one without actions.
    ASSERT_TRUE(accessible && accessible->actionInterface());
    EXPECT_EQ(accessible->actionInterface()->actionNames(), (QStringList{"Move up", "Move down"}));
    accessible->actionInterface()->doAction(QStringLiteral("Move up")); // the first: nothing
    EXPECT_EQ(names(), (QStringList{"A", "B"}));
    accessible->actionInterface()->doAction(QStringLiteral("Move down"));
    EXPECT_EQ(names(), (QStringList{"B", "A"}));
}

} // namespace
