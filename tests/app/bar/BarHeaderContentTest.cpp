/*
 * Checks what the bar's header and card strip show by calling the content functions directly,
 * without building a panel or window. Tests that need groups or clippings with object IDs run on
 * the store fixture and save before they read; the others pass plain values. For groups, the data
 * goes from the store through GroupTabs::groups into a list, from which items makes the tabs and
 * selectorLabel makes the label of the open tab.
 */
#include "app/bar/groups/GroupTabs.h"
#include "app/bar/search/SearchRowContent.h"
#include "app/bar/strip/CardStripContent.h"
#include "BarStoreFixture.h"

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::BarStoreTest;

namespace {

// Indexes count from zero and shortcut numbers from one, so index 8 gives 9 and index 9 is the
// first without a number.
TEST(CardStripContentTest, OnlyTheFirstNineCardsHaveNumbers) {
    EXPECT_EQ(CardStripContent::shortcutNumber(0), 1);
    EXPECT_EQ(CardStripContent::shortcutNumber(8), 9);
    EXPECT_EQ(CardStripContent::shortcutNumber(9), std::nullopt); // the tenth card
    EXPECT_EQ(CardStripContent::shortcutNumber(120), std::nullopt);
}

class GroupTabsTest : public BarStoreTest {};

// The listing is built as b, a, so index 0 is b and index 1 is a, whatever their ages. With no
// leading card, selecting index 1 asks for a to become the leading one; selecting b while it
// already leads has to give a scrollTo request instead.
TEST_F(GroupTabsTest, ScrollingToTheSelectionWritesTheLeadingCardOrScrollsExplicitly) {
    Clipping* a = addText(QStringLiteral("a"), 10);
    Clipping* b = addText(QStringLiteral("b"), 20);
    save();
    const ClippingListing listing = ClippingListings::of({b, a});
    using K = CardStripContent::ScrollRequest::Kind;
    EXPECT_EQ(CardStripContent::scrollToSelection(listing, 1, std::nullopt).kind, K::setLeading);
    EXPECT_EQ(CardStripContent::scrollToSelection(listing, 1, std::nullopt).clipping, a->objectID());
    EXPECT_EQ(CardStripContent::scrollToSelection(listing, 0, b->objectID()),
              (CardStripContent::ScrollRequest{K::scrollTo, b->objectID()})); // already leading
    // Two cards make 0 and 1 the only valid indexes: one past the end, a negative index and an
    // empty listing all ask for no scrolling.
    EXPECT_EQ(CardStripContent::scrollToSelection(listing, 2, b->objectID()).kind, K::none);
    EXPECT_EQ(CardStripContent::scrollToSelection(listing, -1, b->objectID()).kind, K::none);
    EXPECT_EQ(CardStripContent::scrollToSelection({}, 0, std::nullopt).kind, K::none);
}

TEST_F(GroupTabsTest, TabsNameAndColourEveryGroup) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    work->setColorARGB(0x80FF9500);
    Pinboard* unnamed = addPinboard(QString(), 1);
    unnamed->setColorARGB(0xFF34C759);
    save();
    const QList<GroupTabs::Item> items = GroupTabs::items(GroupTabs::groups(*store));
    // The history's own entry comes ahead of the two pinboards, which keep their order.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].title, QStringLiteral("Clipboard History"));
    EXPECT_FALSE(items[0].colour);
    EXPECT_EQ(items[0].tab(), Tab::history());
    EXPECT_EQ(items[0].dropZone(), ClippingDropZone::history());
    EXPECT_EQ(items[1].title, QStringLiteral("Work"));
    EXPECT_EQ(items[1].tab(), Tab::pinboard(work->objectID()));
    EXPECT_EQ(items[1].dropZone(), ClippingDropZone::forGroup(work->objectID()));
    // Alpha in the top byte: half-transparent orange.
    EXPECT_EQ(*items[1].colour, QColor(0xFF, 0x95, 0x00, 0x80));
    // A tab with an empty name gets this placeholder, whereas selectorLabel shows the history's
    // title for such a group.
    EXPECT_EQ(items[2].title, QStringLiteral("Untitled"));
}

TEST(GroupTabsColoursTest, PaletteTitlesAndTheExactCheckMark) {
    const QList<qint64> palette = GroupTabs::palette();
    ASSERT_EQ(palette.size(), 10);
    EXPECT_EQ(palette.first(), 0xFF29ABE2);
    EXPECT_EQ(palette.last(), 0xFF8E8E93);
    EXPECT_EQ(GroupTabs::paletteTitle(0xFF29ABE2), QStringLiteral("#29ABE2"));
    EXPECT_EQ(GroupTabs::paletteTitle(0xFF00C7BE), QStringLiteral("#00C7BE"));
    // The title leaves out the alpha byte and pads to six digits, so the value 1 keeps its leading
    // zeros.
    EXPECT_EQ(GroupTabs::paletteTitle(0x00000001), QStringLiteral("#000001"));

    struct Case {
        // Held in 64 bits, so a colour with the top byte 0xFF stays positive and compares equal to
        // the palette's values.
        qint64 group;
        int checkedItems;
    };
    const Case cases[] = {
        {0xFF34C759, 1}, // a palette colour
        {0x8034C759, 0}, // the same colour with another alpha
        {0xFF34C75A, 0}, // close, not equal
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // Counting over the whole palette also catches a colour listed twice, which would give 2
        // check marks instead of 1.
        int checked = 0;
        for (const qint64 colour : palette)
            checked += GroupTabs::paletteChecked(colour, c.group) ? 1 : 0;
        EXPECT_EQ(checked, c.checkedItems);
    }
}

TEST_F(GroupTabsTest, TheSelectorFallsBackToTheHistoryForAMissingOrUnnamedGroup) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    work->setColorARGB(0xFFFF4A5C);
    Pinboard* unnamed = addPinboard(QString(), 1);
    save();
    const QList<GroupTabs::Group> groups = GroupTabs::groups(*store);

    const auto open = GroupTabs::selectorLabel(groups, Tab::pinboard(work->objectID()));
    EXPECT_EQ(open.title, QStringLiteral("Work"));
    EXPECT_EQ(*open.colour, QColor(0xFF, 0x4A, 0x5C));
    // An unnamed group keeps its colour but reads as the history.
    const auto plain = GroupTabs::selectorLabel(groups, Tab::pinboard(unnamed->objectID()));
    EXPECT_EQ(plain.title, QStringLiteral("Clipboard History"));
    // The test sets no colour on this group, so only the presence of one is checked.
    EXPECT_TRUE(plain.colour);

    // The ID is taken before the deletion, so the lookup afterwards doesn't have to go through the
    // deleted object.
    const ObjectID gone = work->objectID();
    store->deletePinboardSeparately(work);
    // The groups are read again here because the earlier list dates from before the deletion and
    // still has the group.
    const auto deleted = GroupTabs::selectorLabel(GroupTabs::groups(*store), Tab::pinboard(gone));
    EXPECT_EQ(deleted.title, QStringLiteral("Clipboard History"));
    EXPECT_FALSE(deleted.colour); // the history's symbol, not a swatch
    EXPECT_FALSE(GroupTabs::selectorLabel(groups, Tab::history()).colour);
}

TEST(SearchRowContentTest, ClearButtonHelpAndChoices) {
    EXPECT_FALSE(SearchRowContent::clearButtonShown(QString()));
    EXPECT_TRUE(SearchRowContent::clearButtonShown(QStringLiteral("a")));
    // A single space counts as search text: the field isn't trimmed before the test for empty.
    EXPECT_TRUE(SearchRowContent::clearButtonShown(QStringLiteral(" ")));
    EXPECT_EQ(SearchRowContent::filterHelp(false), QStringLiteral("Filter by app and clipping type"));
    EXPECT_EQ(SearchRowContent::filterHelp(true),
              QStringLiteral("App or type filters active. Click to change or clear them."));

    const QList<ClippingKind::SourceAppChoice> apps{{QStringLiteral("bundle:a"), QStringLiteral("Alpha")},
                                                    {QStringLiteral("name:B"), QStringLiteral("B")}};
    auto choices = SearchRowContent::appChoices(apps, std::nullopt);
    // "All apps" is put in front, so the app at index i is choice i + 1: "name:B", at index 1, is
    // checked as choices[2] below.
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0].title, QStringLiteral("All apps"));
    EXPECT_TRUE(choices[0].checked);
    EXPECT_EQ(choices[1].value, QStringLiteral("bundle:a"));
    choices = SearchRowContent::appChoices(apps, QStringLiteral("name:B"));
    EXPECT_FALSE(choices[0].checked);
    EXPECT_TRUE(choices[2].checked);

    const auto kinds = SearchRowContent::kindChoices(ClippingKind::colour);
    QStringList titles;
    for (const auto& kind : kinds)
        titles << kind.title + (kind.checked ? QStringLiteral("*") : QString());
    // Checked titles carry a star, so this one comparison covers the order, the titles and that
    // Colour alone is checked.
    EXPECT_EQ(titles, (QStringList{"All types", "Text", "Image", "Screenshot", "Link", "File", "Colour*",
                                   "Tindrell"}));
}

} // namespace
