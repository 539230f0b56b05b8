/*
 * Checks that moving a clip group one place changes the saved order and raises the reload token
 * once, while an impossible or refused move changes neither. The token and the collected alerts
 * carry over from step to step, so the order of the checks matters.
 */
#include "app/bar/panel/BarState.h"
#include "app/bar/panel/BarViewContent.h"
#include "BarStoreFixture.h"

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::BarStoreTest;

namespace {

class BarViewMoveGroupTest : public BarStoreTest {
protected:
    QStringList names() const {
        QStringList list;
        // Reads the order back from the store, so it reflects what a move really did; a group
        // without a name is listed as an empty string.
        for (Pinboard* group : store->pinboards())
            list << group->name().value_or(QString());
        return list;
    }
    BarState state;
};

TEST_F(BarViewMoveGroupTest, MovesByOneAndNeverPastEitherEnd) {
    Pinboard* a = addPinboard(QStringLiteral("A"), 0);
    addPinboard(QStringLiteral("B"), 1);
    Pinboard* c = addPinboard(QStringLiteral("C"), 2);
    save();
    QList<BarState::Alert> alerts;
    state.presentAlert = [&](const BarState::Alert& alert) { alerts << alert; };

    EXPECT_TRUE(BarViewContent::moveGroup(*store, state, a->objectID(), +1));
    EXPECT_EQ(names(), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(state.reloadToken(), 1);

    EXPECT_FALSE(BarViewContent::moveGroup(*store, state, c->objectID(), +1)); // the last one right
    // Asked for again because the first move put B in front of A.
    Pinboard* first = store->pinboards().first();
    EXPECT_FALSE(BarViewContent::moveGroup(*store, state, first->objectID(), -1)); // the first one left
    EXPECT_FALSE(BarViewContent::moveGroup(*store, state, ObjectID(), -1));        // not listed
    EXPECT_EQ(names(), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(state.reloadToken(), 1);
    EXPECT_TRUE(alerts.isEmpty());

    // A move the store refuses (a group not saved yet) shows the alert and reloads nothing.
    Pinboard* unsaved = addPinboard(QStringLiteral("D"), 3);
    // D stands fourth, so a step left has a neighbour to pass. The failure therefore comes from
    // the store and not from the end of the list, and unlike the cases above it raises an alert.
    EXPECT_FALSE(BarViewContent::moveGroup(*store, state, unsaved->objectID(), -1));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Could not save history changes"));
    EXPECT_TRUE(alerts.first().informativeText.startsWith(QStringLiteral("Please try again. (")));
    EXPECT_EQ(state.reloadToken(), 1);
}

} // namespace
