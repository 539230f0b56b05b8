/*
 * Exercises the bar's state against a real object store, with a wrapper that counts how often
 * listings are read. A listing is chosen by tab, query and filters and cached under a key, so the
 * call counts tell a cache hit from a new read. Deleting goes through the state, which removes the
 * clipping, adjusts the selection and queues a scroll correction for the next turn of the event
 * loop. The tests for that correction plug in a fake scroll view and must process events before
 * they look at the result. The clip group menu is driven by key codes alone, without a widget.
 */
#include "app/bar/panel/BarState.h"

#include "BarStoreFixture.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;

namespace {

// A scroll view over content of a fixed size, recording where it was scrolled.
class FakeScrollView final : public CarouselScrollView {
public:
    // Set by a test as the position before a deletion, and moved by scrollTo as a real view would
    // be.
    QPointF current;
    // Much larger than the viewport by default, so a correction is not clamped unless a test
    // shrinks the content.
    QSizeF content{5000, 220};
    QSizeF viewport{1000, 220};
    // Keeps each call, so a test can tell one correction from two, and also see a scroll that ends
    // where it began.
    QList<QPointF> scrolls;

    QPointF origin() const override { return current; }
    bool hasContent() const override { return true; }
    // Nothing to do, because the sizes are plain fields and are never out of date.
    void layoutNow() override {}
    QSizeF contentSize() const override { return content; }
    QSizeF viewportSize() const override { return viewport; }
    void scrollTo(const QPointF& point) override {
        current = point;
        scrolls.append(point);
    }
};

class BarStateTest : public BarStoreTest {
protected:
    BarState state;

    // Reads through the state, so it follows the current tab, query and filters, and fills the
    // cache like any other read.
    QList<ObjectID> listed() {
        QList<ObjectID> ids;
        for (const auto& entry : state.listing(*barStore))
            ids.append(entry.objectID);
        return ids;
    }
    // Five history texts, newest first: e, d, c, b, a.
    QList<Clipping*> addFive() {
        // The returned list has the same order as the cards, so clippings[3] is the card at index
        // 3. The size is read before each append, which gives the offsets 100, 40, -20, -80 and
        // -140.
        QList<Clipping*> added;
        for (const char* text : {"e", "d", "c", "b", "a"})
            added.append(addText(QString::fromLatin1(text), 100 - int(added.size()) * 60));
        save();
        return added;
    }
};

TEST_F(BarStateTest, StartsWithTheInitialValues) {
    EXPECT_EQ(state.query(), QString());
    EXPECT_EQ(state.zoom(), 1.0);
    EXPECT_EQ(state.textSize(), 11.0);
    EXPECT_EQ(state.position(), CarouselPosition::bottom);
    EXPECT_EQ(state.selectedTab(), Tab::history());
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_FALSE(state.hasActiveFilters());
    // The key is empty until a listing has been read, which differs from a cached listing with no
    // cards in it.
    EXPECT_FALSE(state.listingKey());
    EXPECT_TRUE(state.listingTimeline().days().empty());
}

TEST_F(BarStateTest, PublishedFieldsSignalEveryWriteAndFiltersResetTheSelection) {
    QSignalSpy spy(&state, &BarState::changed);
    state.setSelectedIndex(3);
    state.setQuery(QStringLiteral("x"));
    state.setQuery(QStringLiteral("x")); // same value: still announced
    // A changed query leaves the selection at 3, while each filter below puts it back to 0.
    EXPECT_EQ(state.selectedIndex(), 3); // the query has no side effect
    state.setAppFilter(QStringLiteral("name:Notes"));
    EXPECT_EQ(state.selectedIndex(), 0);
    state.setSelectedIndex(2);
    state.setKindFilter(ClippingKind::link);
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_TRUE(state.hasActiveFilters());
    QList<BarState::Field> fields;
    for (const auto& args : spy)
        fields.append(args.at(0).value<BarState::Field>());
    using F = BarState::Field;
    // The reset follows the filter's own signal, so a listener hears of the new filter first. The
    // direct writes of 3 and 2 account for the other two selectedIndex entries.
    EXPECT_EQ(fields, (QList<F>{F::selectedIndex, F::query, F::query, F::appFilter, F::selectedIndex,
                                F::selectedIndex, F::kindFilter, F::selectedIndex}));
}

TEST_F(BarStateTest, ACacheHitAsksTheStoreNothing) {
    addFive();
    // The address is kept as well as the contents: a hit returns a reference to the same cached
    // object, not an equal copy.
    const ClippingListing* first = &state.listing(*barStore);
    EXPECT_EQ(first->size(), 5u);
    EXPECT_EQ(barStore->listingCalls, 1);
    EXPECT_EQ(&state.listing(*barStore), first);
    EXPECT_EQ(barStore->listingCalls, 1);

    // A capture moves the revision; so do the key's other fields.
    addText(QStringLiteral("new"), 500);
    save();
    EXPECT_EQ(state.listing(*barStore).size(), 6u);
    EXPECT_EQ(barStore->listingCalls, 2);
    state.setKindFilter(ClippingKind::link);
    EXPECT_TRUE(state.listing(*barStore).empty());
    // Going back to an earlier filter reads again, because only the latest listing is kept. The
    // reads so far are 1 at first, 2 after the capture, 3 with the filter and 4 without it.
    state.setKindFilter(std::nullopt);
    state.listing(*barStore);
    // A change in the index can alter what a search finds, so it makes the cached listing stale
    // too. This is read 5, the new time zone causes read 6, and the repeated call after it is a
    // hit.
    index->record(QStringLiteral("words"), QStringLiteral("abc"));
    state.listing(*barStore);
    state.currentTimeZone = [] { return QTimeZone(QByteArrayLiteral("Europe/Berlin")); };
    state.listing(*barStore);
    state.listing(*barStore);
    EXPECT_EQ(barStore->listingCalls, 6);

    // Another store with the same contents is not the cached one.
    CountingBarStore other(*store);
    state.listing(other);
    EXPECT_EQ(other.listingCalls, 1);
}

// The first cards of a search are shown while the rest is read, but the cache
// never answers with them; only a search of the history has such a start.
TEST_F(BarStateTest, TheStartOfAListingIsShownButNotCached) {
    for (int i = 0; i < 5; ++i)
        addText(QStringLiteral("note %1").arg(i), i * 60);
    save();
    state.setQuery(QStringLiteral("note"));
    const BarState::ListingKey key = state.listingKeyFor(*barStore);
    // A static function that works from the key alone, so it reads without touching the state. The
    // result enters the state only through adoptListing.
    const auto start = BarState::readListingStart(*barStore, key, 2);
    ASSERT_TRUE(start);
    ASSERT_EQ(start->size(), 2u);
    // The final false marks the listing as incomplete. It may be displayed, but hasListingFor
    // stays false, so the next call to listing reads everything.
    ASSERT_TRUE(state.adoptListing(*barStore, key, *start, BarState::timelineFor(key, *start), false));
    EXPECT_TRUE(state.showsListingFor(*barStore));
    EXPECT_FALSE(state.hasListingFor(*barStore));
    EXPECT_EQ(state.cachedListing(), *start);
    const int calls = barStore->listingCalls;
    EXPECT_EQ(state.listing(*barStore).size(), 5u); // read whole, then cached
    EXPECT_EQ(barStore->listingCalls, calls + 1);
    EXPECT_TRUE(state.hasListingFor(*barStore));
    // The whole listing begins with the same two cards, so replacing the start does not move what
    // is already on display.
    EXPECT_EQ(std::vector(state.cachedListing().begin(), state.cachedListing().begin() + 2), *start);

    state.setQuery(QString());
    EXPECT_FALSE(BarState::readListingStart(*barStore, state.listingKeyFor(*barStore), 2));
    state.setQuery(QStringLiteral("note"));
    state.setSelectedTab(Tab::pinboard(addPinboard(QStringLiteral("Work"))->objectID()));
    EXPECT_FALSE(BarState::readListingStart(*barStore, state.listingKeyFor(*barStore), 2));
}

TEST_F(BarStateTest, TheTabAndQueryChooseTheListing) {
    Pinboard* group = addPinboard(QStringLiteral("Work"));
    addText(QStringLiteral("free text"), 10);
    Clipping* member = addText(QStringLiteral("grouped text"), 20, group);
    addText(QStringLiteral("other"), 30, group);
    save();

    // Only the text outside the clip group counts, since the history leaves out grouped clippings.
    EXPECT_EQ(state.listing(*barStore).size(), 1u);
    EXPECT_EQ(barStore->historyCalls, 1);
    EXPECT_EQ(state.listingTimeline().days().size(), 1u);

    // A query of spaces is not empty: it searches everything, clip groups included.
    state.setQuery(QStringLiteral(" "));
    // Two of the three texts contain a space, "free text" and "grouped text", while "other" does
    // not. The second one shows that the search reaches into the group.
    EXPECT_EQ(state.listing(*barStore).size(), 2u);
    EXPECT_EQ(barStore->searchCalls, 1);

    state.setQuery(QStringLiteral("grouped"));
    state.setSelectedTab(Tab::pinboard(group->objectID()));
    // With a group tab selected, the query searches within that group and is counted as a group
    // call, not as a search of everything.
    EXPECT_EQ(listed(), QList<ObjectID>{member->objectID()});
    EXPECT_EQ(barStore->groupCalls, 1);
    EXPECT_TRUE(state.listingTimeline().days().empty()); // the ruler browses the history only

    state.setQuery(QString());
    EXPECT_EQ(state.listing(*barStore).size(), 2u);

    // A tab whose group is gone lists nothing and stays selected.
    store->deletePinboard(group);
    EXPECT_TRUE(state.listing(*barStore).empty());
    EXPECT_EQ(state.selectedTab(), Tab::pinboard(group->objectID()));
}

// Row 0 is the history, the groups follow in order, and the last row opens the manager. Three
// groups therefore give rows 0 to 4.
TEST_F(BarStateTest, TheClipGroupMenu) {
    QList<Pinboard*> groups;
    for (int i = 0; i < 3; ++i)
        groups.append(addPinboard(QStringLiteral("Group %1").arg(i), i));
    save();

    // False tells the caller that the key is still free for other uses. While the menu is open,
    // every key tried below returns true, even one that does nothing.
    EXPECT_FALSE(state.handleGroupMenuKey(Qt::Key_Down, *barStore)); // closed: not handled

    state.setSelectedTab(Tab::pinboard(groups[1]->objectID()));
    state.openGroupMenu(*barStore);
    EXPECT_TRUE(state.showsGroupMenu());
    // The menu opens on the row of the selected tab: groups[1] sits one row below its index
    // because the history comes first.
    EXPECT_EQ(state.groupMenuIndex(), 2);

    struct Step {
        int key;
        int expectedRow;
    };
    const Step steps[] = {
        {Qt::Key_End, 4}, {Qt::Key_Down, 4}, {Qt::Key_Up, 3}, {Qt::Key_Home, 0},
        {Qt::Key_Up, 0},  {Qt::Key_Down, 1}, {Qt::Key_A, 1}, // a letter is swallowed and does nothing
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(state.handleGroupMenuKey(step.key, *barStore));
        EXPECT_EQ(state.groupMenuIndex(), step.expectedRow) << step.key;
    }
    EXPECT_TRUE(state.showsGroupMenu());

    state.setSelectedIndex(7);
    const int token = state.scrollToSelectionToken();
    EXPECT_TRUE(state.handleGroupMenuKey(Qt::Key_Return, *barStore));
    EXPECT_FALSE(state.showsGroupMenu());
    // The steps above ended on row 1, which is the first group. Choosing it also selects the first
    // card and raises the token once, so the carousel scrolls there.
    EXPECT_EQ(state.selectedTab(), Tab::pinboard(groups[0]->objectID()));
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_EQ(state.scrollToSelectionToken(), token + 1);

    // Return on the last row opens the manager.
    state.openGroupMenu(*barStore);
    // Both fields only need to hold some object ID. They are filled so that the checks below can
    // show that opening the manager clears them.
    state.setPreviewedClipping(groups[0]->objectID());
    state.clippingForNewPinboard = groups[0]->objectID();
    state.handleGroupMenuKey(Qt::Key_End, *barStore);
    state.handleGroupMenuKey(Qt::Key_Return, *barStore);
    EXPECT_TRUE(state.managingPinboards());
    EXPECT_FALSE(state.creatingPinboard());
    EXPECT_FALSE(state.pinboardToRename());
    EXPECT_FALSE(state.previewedClipping());
    EXPECT_FALSE(state.clippingForNewPinboard);

    for (int key : {Qt::Key_Escape, Qt::Key_Tab}) {
        state.openGroupMenu(*barStore);
        EXPECT_TRUE(state.handleGroupMenuKey(key, *barStore));
        EXPECT_FALSE(state.showsGroupMenu());
    }
}

TEST_F(BarStateTest, TheClipGroupMenuWithoutGroups) {
    state.setSelectedTab(Tab::pinboard(ObjectID())); // a tab not in the menu opens on row 0
    state.openGroupMenu(*barStore);
    EXPECT_EQ(state.groupMenuIndex(), 0);
    state.chooseGroupMenuRow(0, *barStore);
    EXPECT_EQ(state.selectedTab(), Tab::history());
    EXPECT_FALSE(state.managingPinboards());
    state.chooseGroupMenuRow(5, *barStore); // out of range: nothing further
    EXPECT_FALSE(state.managingPinboards());
    // With no groups the manager moves up to row 1, directly below the history. Its row depends on
    // the number of groups and must not be fixed.
    state.chooseGroupMenuRow(1, *barStore);
    EXPECT_TRUE(state.managingPinboards());
}

TEST_F(BarStateTest, DeletingKeepsTheSelection) {
    struct Case {
        const char* what;
        int selected;
        int deleted;
        int expectedSelection;
    };
    // The selection stays on the same card where it can: deleting card 1 moves a selection of 3 to
    // 2. If the selected card itself goes, its successor takes the index, or the new last card
    // does. An index of 9 is brought back to 3, the last of the four cards left.
    const Case cases[] = {
        {"the selected last card", 4, 4, 3},        {"a card before the selected one", 3, 1, 2},
        {"a card after the selected one", 1, 3, 1}, {"the selected first card", 0, 0, 0},
        {"with a selection out of range", 9, 2, 3},
    };
    for (const auto& c : cases) {
        BarState fresh;
        const auto clippings = addFive();
        fresh.listing(*barStore);
        fresh.setSelectedIndex(c.selected);
        fresh.deleteClipping(clippings[c.deleted]->objectID(), *barStore);
        EXPECT_EQ(fresh.selectedIndex(), c.expectedSelection) << c.what;
        EXPECT_EQ(fresh.listing(*barStore).size(), 4u);
        // Empties the history so that the next case starts with exactly five cards, and its
        // indexes match the list from addFive.
        store->clearHistory();
    }
}

TEST_F(BarStateTest, DeletingTheOnlyCardSelectsZero) {
    Clipping* only = addText(QStringLiteral("only"), 1);
    save();
    state.setSelectedIndex(0);
    state.setPreviewedClipping(only->objectID());
    state.setLeadingClippingID(only->objectID());
    const int reload = state.reloadToken();
    state.deleteClipping(only->objectID(), *barStore);
    // There is no last card to fall back on, so the index stops at 0 and does not become -1. An
    // index of 0 can therefore also mean an empty listing.
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_TRUE(state.listing(*barStore).empty());
    EXPECT_FALSE(state.previewedClipping());
    EXPECT_FALSE(state.leadingClippingID());
    EXPECT_EQ(state.reloadToken(), reload + 1);
}

TEST_F(BarStateTest, DeletingBeforeTheVisibleCardScrollsBackOneCard) {
    struct Case {
        const char* what;
        CarouselPosition position;
        double zoom;
        int deleted;
        QPointF expected;
    };
    // One card and its gap take 210 points at zoom 1 and 310 at zoom 1.5. A deletion before the
    // visible card shifts everything by that step, so 630 becomes 420, or 320 in the side layout,
    // where only y changes. In the other cases the view is still scrolled once, to the place where
    // it was.
    const Case cases[] = {
        {"before, bottom layout", CarouselPosition::bottom, 1.0, 1, {630 - 210, 0}},
        {"after, bottom layout", CarouselPosition::bottom, 1.0, 4, {630, 0}},
        {"the visible card itself", CarouselPosition::bottom, 1.0, 3, {630, 0}},
        {"before, side layout at zoom 1.5", CarouselPosition::left, 1.5, 0, {630, 630 - 310}},
    };
    for (const auto& c : cases) {
        BarState fresh;
        FakeScrollView view;
        view.content = {5000, 5000};
        // Three cards of 210 points lie before the card at index 3, hence 630 at zoom 1.
        view.current = c.position == CarouselPosition::bottom ? QPointF(630, 0) : QPointF(630, 630);
        fresh.carouselScrollView = &view;
        fresh.setPosition(c.position);
        fresh.setZoom(c.zoom);
        const auto clippings = addFive();
        fresh.setVisibleClippingID(clippings[3]->objectID());
        fresh.deleteClipping(clippings[c.deleted]->objectID(), *barStore);
        EXPECT_TRUE(view.scrolls.isEmpty()); // the restore waits for the current event to finish
        // Runs the queued correction. Without this call the list of scrolls would stay empty.
        QCoreApplication::processEvents();
        ASSERT_EQ(view.scrolls.size(), 1) << c.what;
        EXPECT_EQ(view.scrolls.front(), c.expected) << c.what;
        store->clearHistory();
    }
}

TEST_F(BarStateTest, OnlyTheLatestScrollRestoreRunsAndItStaysInsideTheContent) {
    const auto clippings = addFive();
    FakeScrollView view;
    view.current = {100, 0};
    // Only 50 points wider than the viewport, so the valid range for x is 0 to 50.
    view.content = {1050, 220};
    state.carouselScrollView = &view;
    state.setVisibleClippingID(clippings[4]->objectID());
    state.deleteClipping(clippings[0]->objectID(), *barStore);
    state.deleteClipping(clippings[1]->objectID(), *barStore);
    QCoreApplication::processEvents();
    // One restore: the second, from 100 back by 210 and clamped at 0.
    ASSERT_EQ(view.scrolls.size(), 1);
    EXPECT_EQ(view.scrolls.front(), QPointF(0, 0));
    // Each deletion raises the generation, and a queued correction runs only if its own number is
    // still the latest. The first one finds 2 instead of 1 and gives up.
    EXPECT_EQ(state.scrollRestoreGeneration(), 2);
}

TEST_F(BarStateTest, ARefusedDeletionAlertsAndChangesNothing) {
    const auto clippings = addFive();
    FakeScrollView view;
    view.current = {500, 0};
    state.carouselScrollView = &view;
    state.setSelectedIndex(2);
    state.setVisibleClippingID(clippings[4]->objectID());
    std::optional<BarState::Alert> shown;
    // The state reports failures through this callback, so the test can keep the alert instead of
    // showing a dialog.
    state.presentAlert = [&](const BarState::Alert& alert) { shown = alert; };
    // Makes the store refuse the deletion. The error's domain and code must reappear in the
    // informative text below.
    barStore->refuseDeletion = Error(CocoaError::domain, 134030);
    const int reload = state.reloadToken();
    state.deleteClipping(clippings[0]->objectID(), *barStore);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, QStringLiteral("Could not save history changes"));
    EXPECT_EQ(shown->informativeText, QStringLiteral("Please try again. (NSCocoaErrorDomain 134030)"));
    // Events are processed first, because a correction that was wrongly queued would not show up
    // before then.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.scrolls.isEmpty());
    EXPECT_EQ(state.selectedIndex(), 2);
    EXPECT_EQ(state.reloadToken(), reload);
    EXPECT_EQ(state.listing(*barStore).size(), 5u);
}

} // namespace
