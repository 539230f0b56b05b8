/*
 * Checks the logic behind managing clip groups with no widget on screen: where a drag lands, how
 * colours are packed, and what each command does to the store and the bar. The static helpers and
 * the drag state are tested on their own. The model tests share one fixture, in which a single
 * store and BarState feed the model. Commands go into the model, and results are read back from
 * the store, the model's own fields and the state's reload token. Groups are saved before a
 * command is meant to succeed, because the store refuses commands on unsaved ones.
 */
#include "app/bar/groups/PinboardManagerModel.h"
#include "app/bar/groups/ClipGroupDragState.h"
#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarState.h"
#include "BarStoreFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::BarStoreTest;

namespace {

// The insertion index counts gaps between rows, not rows: gap n lies above row n. A point above
// the middle gives the row's own number, a point at or below it gives one more. Row 2 with height
// 40 splits at 20, so y = 10 gives 2 and y = 30 gives 3.
TEST(ClipGroupDragStateTest, InsertionSplitsEachRowInHalves) {
    struct Case {
        int row;
        double y;
        double height;
        int insertion;
    };
    const Case cases[] = {
        {2, 10, 40, 2},                                     // the upper half
        {2, 30, 40, 3},                                     // the lower half
        {2, 20, 40, 3},                                     // the middle itself belongs below
        {0, 18.9, ClipGroupDragState::defaultRowHeight, 0}, // a row not yet measured splits at 19
        {0, 19, ClipGroupDragState::defaultRowHeight, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipGroupDragState::insertionIndex(c.row, c.y, c.height), c.insertion)
            << "row " << c.row << " at " << c.y;
}

// The limit is the straight-line distance from the press, and exactly 3 already counts. A move of
// (2, 2) would add up to 4 along the axes but is 2.83 long, so it starts nothing; (2.2, 2.2) is
// about 3.11 long and does.
TEST(ClipGroupDragStateTest, ADragStartsAfterThreePoints) {
    const QPointF press(10, 10);
    EXPECT_FALSE(ClipGroupDragState::shouldStartDrag(press, press + QPointF(2.9, 0)));
    EXPECT_TRUE(ClipGroupDragState::shouldStartDrag(press, press + QPointF(3, 0)));
    EXPECT_TRUE(ClipGroupDragState::shouldStartDrag(press, press + QPointF(0, -3)));
    EXPECT_FALSE(ClipGroupDragState::shouldStartDrag(press, press + QPointF(2, 2))); // 2.83 on the diagonal
    EXPECT_TRUE(ClipGroupDragState::shouldStartDrag(press, press + QPointF(2.2, 2.2)));
}

// beginDrag() hands out an id for the session, and endDrag() with a different id leaves the
// running drag and its insertion line alone. This keeps a late end of an earlier drag from
// stopping a newer one.
TEST(ClipGroupDragStateTest, OnlyTheCurrentSessionEndsTheDrag) {
    ClipGroupDragState drag;
    drag.setInsertion(1);
    EXPECT_FALSE(drag.insertion()); // no drag, no insertion line
    const QUuid first = drag.beginDrag();
    drag.setInsertion(2);
    EXPECT_EQ(drag.insertion(), 2);
    drag.endDrag(QUuid::createUuid()); // a stale session's end
    EXPECT_TRUE(drag.isActive());
    EXPECT_EQ(drag.insertion(), 2);
    drag.endDrag(first);
    EXPECT_FALSE(drag.isActive());
    EXPECT_FALSE(drag.insertion());
    drag.beginDrag();
    drag.endDrag(); // no session named: ends whatever runs
    EXPECT_FALSE(drag.isActive());
}

// The packed form is 0xAARRGGBB with the alpha forced to FF. It is held in 64 bits because a value
// such as 0xFF808080 does not fit a signed 32-bit integer.
TEST(PackedARGBTest, ChosenColoursAreAlwaysOpaque) {
    struct Case {
        QColor colour;
        qint64 packed;
    };
    const Case cases[] = {
        {QColor::fromRgbF(0.5f, 0.5f, 0.5f), 0xFF808080},  // 127.5 rounds up
        {QColor::fromRgbF(1, 0, 0, 0.25f), 0xFFFF0000},    // opacity is dropped
        {QColor(0x29, 0xAB, 0xE2, 0), 0xFF29ABE2},         // even none
        {QColor::fromRgbF(1.4f, -0.2f, 0.5f), 0xFFFF0080}, // outside sRGB: clamped
        {QColor::fromHsv(240, 255, 255), 0xFF0000FF},      // other colour models convert
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupTabs::packedARGB(c.colour), c.packed) << qPrintable(c.colour.name(QColor::HexArgb));
    // An invalid colour gives no value at all, rather than an opaque black.
    EXPECT_FALSE(GroupTabs::packedARGB(QColor()));
    EXPECT_EQ(GroupTabs::packedARGB(GroupTabs::colour(0xFF29ABE2)), 0xFF29ABE2); // round trip
}

// Gives each test a fresh state and model on the store of the base fixture. The helpers look
// groups up by name anew on each call, so they follow renames, moves and deletions.
class PinboardManagerModelTest : public BarStoreTest {
protected:
    // Drops are ignored unless the bar is managing groups, so the fixture turns this on before a
    // test body runs.
    PinboardManagerModelTest() { state.setManagingPinboards(true); }

    // Names in the store's listing order, which is how the tests read the result of a move. A
    // group with no name appears as an empty string.
    QStringList names() const {
        QStringList list;
        for (Pinboard* group : store->pinboards())
            list << group->name().value_or(QString());
        return list;
    }
    // Returns null when no group has the name. token() uses the result unchecked, so it may be
    // called only for a group that exists.
    Pinboard* group(const QString& name) const {
        for (Pinboard* listed : store->pinboards()) {
            if (listed->name() == name)
                return listed;
        }
        return nullptr;
    }
    // The number of groups so far serves as the next display order, giving 0 to 3 when the store
    // starts empty. Saving at the end makes the groups ready for commands.
    void addFour() {
        for (const char* name : {"A", "B", "C", "D"})
            addPinboard(QString::fromLatin1(name), qint64(names().size()));
        save();
    }
    QString token(const QString& name) const {
        return PinboardManagerModel::dragToken(group(name)->objectID());
    }

    // Must stay declared before the model, which is built from it: members are constructed in this
    // order and destroyed in reverse.
    BarState state;
    PinboardManagerModel model{*store, state};
};

// Insertions are gaps counted while the dragged row is still in its place. Moving A from row 0 to
// gap 3 therefore puts it at index 2 once it has left the top. The gaps just above and just below
// a row both leave it where it is: for B in row 1 these are 1 and 2. With four rows, 4 is the last
// valid gap.
TEST_F(PinboardManagerModelTest, DropsMoveTheGroupToTheGapUnderThePointer) {
    struct Case {
        const char* dragged;
        int insertion;
        QStringList order;
    };
    const Case cases[] = {
        {"A", 3, {"B", "C", "A", "D"}}, // into the gap between C and D
        {"D", 0, {"D", "A", "B", "C"}}, // onto the upper half of the first row
        {"A", 0, {"A", "B", "C", "D"}}, // its own row's upper half
        {"A", 1, {"A", "B", "C", "D"}}, // its own row's lower half
        {"B", 0, {"B", "A", "C", "D"}}, // the upper half of the row above: up by one
        {"B", 3, {"A", "C", "B", "D"}}, // the lower half of the row below: down by one
        {"B", 1, {"A", "B", "C", "D"}}, // the lower half of the row above
        {"B", 2, {"A", "B", "C", "D"}}, // the upper half of the row below
        {"A", 4, {"B", "C", "D", "A"}}, // below the last row
        {"A", 5, {"A", "B", "C", "D"}}, // past the end: nothing
        {"A", -1, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty store, so that addFour() numbers its groups from 0 again
        // and an earlier move cannot affect the order.
        for (Pinboard* existing : store->pinboards())
            store->deletePinboardSeparately(existing);
        addFour();
        model.moveDropped(token(QString::fromLatin1(c.dragged)), c.insertion);
        // Lets work posted by the drop run before the order is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(names(), c.order) << c.dragged << " at " << c.insertion;
    }
}

// Each of the three drops fails for a single reason: a token of no listed group, a token in the
// wrong case, and a valid token after managing has ended.
TEST_F(PinboardManagerModelTest, DropsCountOnlyWhileManagingAndForAListedToken) {
    addFour();
    const int token0 = state.reloadToken();
    model.moveDropped(QStringLiteral("brovik-pinboard:x-brovik://elsewhere/Pinboard/p1"), 0);
    model.moveDropped(token("D").toUpper(), 0); // tokens match exactly
    state.setManagingPinboards(false);
    model.moveDropped(token("D"), 0);
    EXPECT_EQ(names(), (QStringList{"A", "B", "C", "D"}));
    // A drop that is ignored must not make the bar reload either.
    EXPECT_EQ(state.reloadToken(), token0);
    EXPECT_EQ(token("A"), QStringLiteral("brovik-pinboard:") + group("A")->objectID().uriString());
}

// A step beyond either end is a request with nothing to do, not a failure, so the error line stays
// empty. The last move shows the same call working in the middle: C changes places with B.
TEST_F(PinboardManagerModelTest, MovingByOneStopsAtBothEndsWithoutAnError) {
    addFour();
    model.moveGroup(group("A")->objectID(), -1);
    model.moveGroup(group("D")->objectID(), +1);
    EXPECT_EQ(names(), (QStringList{"A", "B", "C", "D"}));
    EXPECT_FALSE(model.error());
    model.moveGroup(group("C")->objectID(), -1);
    EXPECT_EQ(names(), (QStringList{"A", "C", "B", "D"}));
}

// Follows one creation from the blank name to the closed form. The name and colour wait in the
// model, while the clipping to be filed waits in the state; createGroup() brings them together.
TEST_F(PinboardManagerModelTest, CreatingAGroupKeepsTheChosenColourAndFillsItWithTheWaitingClipping) {
    Clipping* waiting = addText(QStringLiteral("to file"), 10);
    save();
    EXPECT_EQ(model.newColour(), 0xFF29ABE2);
    // Opens the manager with the form for a new group showing and no group to rename.
    state.showPinboardManager(true, std::nullopt);
    state.clippingForNewPinboard = waiting->objectID();

    model.setNewName(QStringLiteral("   \n"));
    EXPECT_FALSE(model.canAdd());
    model.createGroup(); // only whitespace: never sent to the store
    EXPECT_TRUE(store->pinboards().isEmpty());

    model.setNewName(QStringLiteral("  Work  "));
    model.setNewColour(0xFF112233);
    const int token0 = state.reloadToken();
    model.createGroup();
    ASSERT_EQ(names(), QStringList{"Work"});
    Pinboard* work = group(QStringLiteral("Work"));
    EXPECT_EQ(work->displayOrder(), 0);
    EXPECT_EQ(work->colorARGB(), 0xFF112233);
    EXPECT_EQ(waiting->pinboard(), work);
    // Creating the group and filing the clipping count as one change, so the bar reloads once.
    EXPECT_EQ(state.reloadToken(), token0 + 1);
    EXPECT_FALSE(state.creatingPinboard()); // the form closes
    EXPECT_FALSE(state.clippingForNewPinboard);
    EXPECT_EQ(model.newName(), QString());
    EXPECT_EQ(model.newColour(), 0xFF112233); // offered again for the next group

    // A manager opened afresh starts from the default colour.
    PinboardManagerModel reopened(*store, state);
    // The last chosen colour lives in the model and not in the state. A second model on the same
    // store and state therefore knows nothing of 0xFF112233.
    EXPECT_EQ(reopened.newColour(), 0xFF29ABE2);
}

// Cancelling closes the form but leaves the manager open. The waiting clipping has to be forgotten
// too, or the next group created would receive it.
TEST_F(PinboardManagerModelTest, CancellingTheFormForgetsTheNameAndTheWaitingClipping) {
    Clipping* waiting = addText(QStringLiteral("to file"), 10);
    save();
    state.showPinboardManager(true, std::nullopt);
    state.clippingForNewPinboard = waiting->objectID();
    model.setNewName(QStringLiteral("Half"));
    model.cancelCreate();
    EXPECT_FALSE(state.creatingPinboard());
    EXPECT_FALSE(state.clippingForNewPinboard);
    EXPECT_EQ(model.newName(), QString());
    EXPECT_TRUE(state.managingPinboards());
}

TEST_F(PinboardManagerModelTest, RenamingTrimsAndASecondRenameDropsTheFirst) {
    Pinboard* a = addPinboard(QStringLiteral("A"), 0);
    // Built by hand to leave the name unset, which is different from an empty name and leads to
    // the fallback labels below.
    Pinboard* untitled = Pinboard::create(context());
    untitled->setId(QUuid::createUuid());
    untitled->setDisplayOrder(1);
    save();

    model.startRename(a->objectID());
    EXPECT_EQ(model.editing(), a->objectID());
    EXPECT_EQ(model.editedName(), QStringLiteral("A"));
    model.setEditedName(QStringLiteral("A changed"));
    model.startRename(untitled->objectID()); // the first edit is dropped unsaved
    EXPECT_EQ(model.editing(), untitled->objectID());
    EXPECT_EQ(model.editedName(), QString()); // no name: the field starts empty
    EXPECT_EQ(a->name(), QStringLiteral("A"));

    const auto rows = model.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].title(), QStringLiteral("Untitled"));
    // The handle has its own fallback wording and does not reuse the title "Untitled".
    EXPECT_EQ(rows[1].handleLabel(), QStringLiteral("Reorder clip group"));
    EXPECT_EQ(rows[0].handleLabel(), QStringLiteral("Reorder A"));

    model.setEditedName(QStringLiteral("  "));
    model.commitRename(untitled->objectID()); // only spaces: the field stays open
    EXPECT_EQ(model.editing(), untitled->objectID());
    model.setEditedName(QStringLiteral(" Named "));
    model.commitRename(untitled->objectID());
    EXPECT_FALSE(model.editing());
    EXPECT_EQ(untitled->name(), QStringLiteral("Named"));
}

// Starting a rename or asking for a deletion changes just the model, so both work on an unsaved
// group. The refusal comes when the command reaches the store, and the open field or confirmation
// then lets the user try again.
TEST_F(PinboardManagerModelTest, ARefusedCommandShowsTheErrorLineAndChangesNothing) {
    Pinboard* saved = addPinboard(QStringLiteral("Saved"), 0);
    save();
    // Added after the save and deliberately left unsaved.
    Pinboard* unsaved = addPinboard(QStringLiteral("Unsaved"), 1); // the store refuses commands on it
    const int token0 = state.reloadToken();

    model.startRename(unsaved->objectID());
    model.setEditedName(QStringLiteral("Renamed"));
    model.commitRename(unsaved->objectID());
    EXPECT_EQ(model.error(), QStringLiteral("Could not save changes. Try again."));
    EXPECT_EQ(model.editing(), unsaved->objectID()); // the field stays open
    model.toggleDelete(unsaved->objectID());
    model.deleteGroup(unsaved->objectID());
    EXPECT_EQ(model.deleting(), unsaved->objectID()); // the confirmation stays open
    model.recolourGroup(unsaved->objectID(), 0xFF000000);
    EXPECT_EQ(unsaved->colorARGB(), 0);
    // Three refused commands have left the reload token alone; the one that succeeds below raises
    // it by 1.
    EXPECT_EQ(state.reloadToken(), token0);

    // The next command that succeeds clears the line.
    model.recolourGroup(saved->objectID(), 0xFF123456);
    EXPECT_FALSE(model.error());
    EXPECT_EQ(saved->colorARGB(), 0xFF123456);
    EXPECT_EQ(state.reloadToken(), token0 + 1);
}

// Deletion takes two steps: toggleDelete() opens or closes the confirmation, and deleteGroup()
// carries it out. The bar's tab and selection are reset just when the deleted group is the one
// being shown.
TEST_F(PinboardManagerModelTest, DeletingTheOpenGroupReturnsTheBarToTheHistory) {
    Pinboard* open = addPinboard(QStringLiteral("Open"), 0);
    Pinboard* other = addPinboard(QStringLiteral("Other"), 1);
    Clipping* member = addText(QStringLiteral("kept"), 10, open);
    save();
    state.setSelectedTab(Tab::pinboard(open->objectID()));
    // A position other than 0, so that the test can tell a kept selection from a reset one.
    state.setSelectedIndex(3);

    model.toggleDelete(other->objectID());
    model.toggleDelete(open->objectID()); // one confirmation at a time
    EXPECT_EQ(model.deleting(), open->objectID());
    model.toggleDelete(open->objectID());
    EXPECT_FALSE(model.deleting());

    model.toggleDelete(other->objectID());
    model.deleteGroup(other->objectID());
    EXPECT_EQ(state.selectedTab(), Tab::pinboard(open->objectID())); // another group: the tab stays
    EXPECT_EQ(state.selectedIndex(), 3);

    model.toggleDelete(open->objectID());
    model.deleteGroup(open->objectID());
    EXPECT_TRUE(store->pinboards().isEmpty());
    EXPECT_EQ(state.selectedTab(), Tab::history());
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_FALSE(model.deleting());
    EXPECT_FALSE(member->pinboard()); // its clippings are back in the history
    EXPECT_FALSE(member->isDeleted());
}

// The state carries the request to rename from whoever opens the manager, and appeared() turns it
// into an edit. No view exists here, so the test calls appeared() and disappeared() itself.
TEST_F(PinboardManagerModelTest, OpeningWithAGroupToRenameStartsItsRename) {
    Pinboard* a = addPinboard(QStringLiteral("A"), 0);
    save();
    state.showPinboardManager(false, a->objectID());
    model.appeared();
    EXPECT_EQ(model.editing(), a->objectID());
    EXPECT_EQ(model.editedName(), QStringLiteral("A"));
    EXPECT_EQ(state.pinboardToRename(), a->objectID()); // left as it was

    // Any object's id will do here, since the test checks just that it is cleared.
    state.clippingForNewPinboard = a->objectID();
    model.disappeared();
    EXPECT_FALSE(state.clippingForNewPinboard);
}

} // namespace
