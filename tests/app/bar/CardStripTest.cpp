#include "app/bar/strip/CardStrip.h"
#include "app/bar/panel/ListingLoader.h"
#include "app/bar/strip/CardStripContent.h"
#include "app/cards/ClippingCard.h"
#include "BarStoreFixture.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace brovik;
using brovik::testing::BarStoreTest;

namespace {

// The bar's store over the real one whose background searches wait at a gate
// while it is closed, as a slow search of a large history would.
class GatedBarStore final : public BarStore {
public:
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = true;
        int waiting = 0;
        QStringList searched;
    };

    explicit GatedBarStore(ClippingStore& store)
        : inner_(store) {}

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    void setOpen(bool open) {
        {
            std::lock_guard guard(gate->lock);
            gate->open = open;
        }
        gate->opened.notify_all();
    }
    int waiting() const {
        std::lock_guard guard(gate->lock);
        return gate->waiting;
    }
    QStringList searched() const {
        std::lock_guard guard(gate->lock);
        return gate->searched;
    }

    std::uint64_t contentRevision() const override { return inner_.contentRevision(); }
    std::optional<std::uint64_t> imageTextRevision() const override { return inner_.imageTextRevision(); }
    QList<ObjectID> pinboardIDs() const override { return inner_.pinboardIDs(); }
    ClippingListing history(const ClippingTraitsFilter& including) const override {
        return inner_.history(including);
    }
    ClippingListing clippings(const ObjectID& group, const std::optional<QString>& matching,
                              const ClippingTraitsFilter& including) const override {
        return inner_.clippings(group, matching, including);
    }
    ClippingListing searchAll(const QString& text, const ClippingTraitsFilter& including) const override {
        return inner_.searchAll(text, including);
    }
    QList<ClippingStore::SourceApp> sourceApps() const override { return inner_.sourceApps(); }
    void deleteSeparately(const QList<ObjectID>& ids) override { inner_.deleteSeparately(ids); }
    std::shared_ptr<const BarStore> backgroundReader() const override {
        return std::make_shared<Reader>(inner_.backgroundReader(), gate);
    }

private:
    class Reader final : public BarStore {
    public:
        Reader(std::shared_ptr<const BarStore> inner, std::shared_ptr<Gate> gate)
            : inner_(std::move(inner))
            , gate_(std::move(gate)) {}
        std::uint64_t contentRevision() const override { return 0; }
        std::optional<std::uint64_t> imageTextRevision() const override { return std::nullopt; }
        QList<ObjectID> pinboardIDs() const override { return inner_->pinboardIDs(); }
        ClippingListing history(const ClippingTraitsFilter& including) const override {
            return inner_->history(including);
        }
        ClippingListing clippings(const ObjectID& group, const std::optional<QString>& matching,
                                  const ClippingTraitsFilter& including) const override {
            return inner_->clippings(group, matching, including);
        }
        ClippingListing searchAll(const QString& text, const ClippingTraitsFilter& including) const override {
            std::unique_lock guard(gate_->lock);
            gate_->searched << text;
            ++gate_->waiting;
            gate_->opened.wait(guard, [&] { return gate_->open; });
            --gate_->waiting;
            guard.unlock();
            return inner_->searchAll(text, including);
        }
        QList<ClippingStore::SourceApp> sourceApps() const override { return inner_->sourceApps(); }
        void deleteSeparately(const QList<ObjectID>&) override {}

    private:
        std::shared_ptr<const BarStore> inner_;
        std::shared_ptr<Gate> gate_;
    };

    ClippingStoreBarStore inner_;
};

class CardStripTest : public BarStoreTest {
protected:
    // `count` texts, the newest first in the listing: "card 0" is the newest.
    QList<ObjectID> addCards(int count) {
        QList<ObjectID> ids;
        QList<Clipping*> added;
        for (int i = count - 1; i >= 0; --i)
            added.prepend(addText(QStringLiteral("card %1").arg(i), 1000 - i));
        save();
        for (Clipping* clipping : added)
            ids << clipping->objectID();
        return ids;
    }

    std::unique_ptr<CardStrip> makeStrip(BarStore& bar, QSize size = {700, 220}) {
        auto strip = std::make_unique<CardStrip>(state, bar, *store);
        strip->resize(size);
        strip->show();
        settle(*strip, bar);
        return strip;
    }

    // Waits for the listing of the state's current choices to show.
    void settle(CardStrip& strip, BarStore& bar) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !strip.loading() && state.hasListingFor(bar); }, 5000));
    }

    BarState state;
};

TEST_F(CardStripTest, KeepsOnlyTheCardsInReachAsWidgetsAndReusesThem) {
    const QList<ObjectID> ids = addCards(60);
    auto strip = makeStrip(*barStore);
    ASSERT_EQ(strip->shownListing().size(), 60u);
    // 700 wide: cards 0-3 show, one more is kept beyond the trailing edge.
    QList<ClippingCard*> cards = strip->cards();
    ASSERT_EQ(cards.size(), 5);
    EXPECT_EQ(cards.first()->shortcutNumber(), 1);
    EXPECT_EQ(cards.first()->clipping()->objectID(), ids.first());
    EXPECT_EQ(cards.first()->pos(), QPoint(0, 10));

    // A small scroll keeps every card that stays in reach as the same widget.
    ClippingCard* second = strip->cardFor(ids[1]);
    strip->scrollBy(250);
    EXPECT_EQ(strip->cardFor(ids[1]), second);
    EXPECT_EQ(second->pos().x(), 210 - 250);
    EXPECT_EQ(state.leadingClippingID(), ids[1]); // the user's scrolling moves the binding

    // A fling across the whole history never holds more than three screens of cards.
    int most = 0;
    for (int step = 0; step < 60; ++step) {
        strip->scrollBy(210);
        most = std::max(most, strip->cardWidgetCount());
    }
    EXPECT_LE(most, 3 * 4);
    EXPECT_LE(most, 7);
    EXPECT_EQ(state.leadingClippingID(), ids[56]); // the last screen: cards 56-59

    // The ninth card is numbered 9, the tenth and later have no number.
    state.setLeadingClippingID(ids[7]);
    EXPECT_EQ(strip->offset(), 7 * 210);
    EXPECT_EQ(strip->cardFor(ids[8])->shortcutNumber(), 9);
    EXPECT_EQ(strip->cardFor(ids[9])->shortcutNumber(), std::nullopt);
    EXPECT_EQ(strip->cardFor(ids[10])->shortcutNumber(), std::nullopt);
}

TEST_F(CardStripTest, SelectionAndTheCopiedLookFollowTheClippingWhereverItMoves) {
    const QList<ObjectID> ids = addCards(6);
    auto strip = makeStrip(*barStore);
    state.setSelectedIndex(2);
    state.setCopiedClippingID(ids[2]);
    ClippingCard* card = strip->cardFor(ids[2]);
    EXPECT_TRUE(card->isSelected());
    EXPECT_TRUE(card->isCopied());
    EXPECT_FALSE(strip->cardFor(ids[1])->isSelected());

    // A new clipping on top moves it one place on: the same widget, still copied.
    addText(QStringLiteral("newest"), 5000);
    save();
    state.bumpReloadToken();
    settle(*strip, *barStore);
    EXPECT_EQ(strip->cardFor(ids[2]), card);
    EXPECT_TRUE(card->isCopied());
    EXPECT_EQ(card->shortcutNumber(), 4);
    EXPECT_FALSE(card->isSelected()); // the selection is an index, now the card before it

    // Out of range, nothing is selected.
    state.setSelectedIndex(40);
    for (ClippingCard* shown : strip->cards())
        EXPECT_FALSE(shown->isSelected());
}

TEST_F(CardStripTest, ChangingTheSearchFiltersOrTabResetsTheSelectionAndShowsTheFirstCard) {
    Pinboard* group = addPinboard(QStringLiteral("Work"));
    const QList<ObjectID> ids = addCards(12);
    addText(QStringLiteral("card in a group"), 2000, group);
    save();
    auto strip = makeStrip(*barStore);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"query", [&] { state.setQuery(QStringLiteral("card")); }},
        {"app filter", [&] { state.setAppFilter(ClippingKind::sourceAppKey(std::nullopt, std::nullopt)); }},
        {"kind filter", [&] { state.setKindFilter(ClippingKind::text); }},
        {"tab", [&] { state.setSelectedTab(Tab::pinboard(group->objectID())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.setQuery(QString());
        state.setAppFilter(std::nullopt);
        state.setKindFilter(std::nullopt);
        state.setSelectedTab(Tab::history());
        settle(*strip, *barStore);
        state.setSelectedIndex(6);
        state.setLeadingClippingID(ids[6]);
        state.setPreviewedClipping(ids[6]);
        ASSERT_GT(strip->offset(), 0);

        c.change();
        settle(*strip, *barStore);
        EXPECT_EQ(state.selectedIndex(), 0);
        ASSERT_FALSE(strip->shownListing().empty());
        EXPECT_EQ(state.leadingClippingID(), strip->shownListing().front().objectID);
        EXPECT_EQ(strip->offset(), 0);
        // Only switching the tab closes the preview.
        EXPECT_EQ(state.previewedClipping().has_value(), std::string(c.name) != "tab");
    }

    // Writing the same values again is no change.
    settle(*strip, *barStore);
    state.setSelectedIndex(3);
    state.setSelectedTab(state.selectedTab());
    state.setQuery(state.query());
    EXPECT_EQ(state.selectedIndex(), 3);
}

TEST_F(CardStripTest, AResetScrollsEvenWhenTheCardAlreadyLeads) {
    const QList<ObjectID> ids = addCards(10);
    auto strip = makeStrip(*barStore);
    state.setSelectedIndex(0);
    strip->scrollBy(120); // the first card still leads, partly scrolled away
    EXPECT_EQ(state.leadingClippingID(), ids[0]);
    state.bumpScrollToSelectionToken();
    EXPECT_EQ(strip->offset(), 0);

    // A selection outside the listing scrolls nowhere.
    strip->scrollBy(500);
    const double offset = strip->offset();
    state.setSelectedIndex(99);
    state.bumpScrollToSelectionToken();
    EXPECT_EQ(strip->offset(), offset);
}

TEST_F(CardStripTest, ASearchStillRunningIsSupersededByTheNextKey) {
    addText(QStringLiteral("a one"), 10);
    addText(QStringLiteral("ab two"), 20);
    addText(QStringLiteral("abc three"), 30);
    save();
    GatedBarStore gated(*store);
    auto strip = makeStrip(gated);
    ASSERT_EQ(strip->shownListing().size(), 3u);

    gated.setOpen(false);
    state.setQuery(QStringLiteral("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.waiting() == 1; }, 5000));
    // The interface goes on while the search waits: the next keys arrive, the
    // strip keeps showing what it showed.
    state.setQuery(QStringLiteral("ab"));
    state.setQuery(QStringLiteral("abc"));
    QTest::qWait(20);
    EXPECT_TRUE(strip->loading());
    EXPECT_EQ(strip->shownListing().size(), 3u);

    gated.setOpen(true);
    settle(*strip, gated);
    EXPECT_EQ(strip->shownListing().size(), 1u); // "abc" only
    // "a" ran and was dropped; "ab" never ran.
    EXPECT_EQ(gated.searched(), (QStringList{"a", "abc"}));
}

TEST_F(CardStripTest, TheReadingBadgeSitsOverItsCardAndLetsClicksThrough) {
    const QList<ObjectID> ids = addCards(4);
    auto strip = makeStrip(*barStore);
    EXPECT_FALSE(strip->readingBadge());
    state.setRecognizingClippingID(ids[1]);
    QWidget* badge = strip->readingBadge();
    ASSERT_TRUE(badge);
    ClippingCard* card = strip->cardFor(ids[1]);
    EXPECT_TRUE(card->geometry().contains(badge->geometry().center()));

    // The badge takes no clicks: they land on the card below it.
    const QPoint onBadge = badge->geometry().center();
    QWidget* hit = strip->childAt(onBadge);
    EXPECT_TRUE(hit == card || card->isAncestorOf(hit));
    card->setDoubleClickInterval(10);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10)); // the header
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.selectedIndex() == 1; }, 3000));

    state.setRecognizingClippingID(std::nullopt);
    EXPECT_FALSE(strip->readingBadge());
}

TEST_F(CardStripTest, ACardFollowsEveryChangeOfItsClippingAtOnceWhoeverMadeIt) {
    Pinboard* group = addPinboard(QStringLiteral("Work"));
    const QList<ObjectID> ids = addCards(4);
    auto strip = makeStrip(*barStore);
    ClippingCard* card = strip->cardFor(ids[1]);
    ASSERT_TRUE(card);
    ASSERT_EQ(card->accessibleName(), QStringLiteral("Text"));
    auto clipping = [&](int i) { return Clipping::cast(context().objectWithID(ids[i])); };

    // Each change is saved elsewhere and merged into the bar's context, as a
    // command of the bar or a sync does; nobody asks the strip to reload.
    store->renameSeparately(clipping(1), QStringLiteral("Renamed"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->accessibleName() == QStringLiteral("Renamed"); }, 3000));
    EXPECT_EQ(strip->cardFor(ids[1]), card) << "the same card, bound again";

    {
        // A title written by another context of the store (the sync engine's).
        auto other = controller->container().newBackgroundContext();
        other->setTransactionAuthor(QStringLiteral("Brovik.sync"));
        other->performAndWait([&] {
            Clipping::cast(other->objectWithID(ids[2]))->setTitle(QStringLiteral("From another device"));
            other->save();
        });
    }
    ClippingCard* third = strip->cardFor(ids[2]);
    ASSERT_TRUE(third);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return third->accessibleName() == QStringLiteral("From another device"); }, 3000));

    // Moved into a group: it leaves the plain history.
    store->assignSeparately(clipping(0), group);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !strip->cardFor(ids[0]); }, 3000));
    // Deleted: its card goes.
    store->deleteSeparately({ids[3]});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !strip->cardFor(ids[3]); }, 3000));
    settle(*strip, *barStore);
    EXPECT_EQ(strip->shownListing().size(), 2u);
    EXPECT_EQ(strip->cardFor(ids[1]), card);
}

} // namespace

TEST_F(CardStripTest, AnEmptyStripSaysHowToFillIt) {
    auto strip = makeStrip(*barStore);
    strip->openShortcut = [] { return QStringLiteral("Super+Shift+V"); };
    strip->reload();
    QLabel* hint = strip->emptyHint();
    ASSERT_TRUE(hint);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hint->isHidden(); }, 2000));
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Open this bar any time with Super+Shift+V.")))
        << qPrintable(hint->text());

    Pinboard* group = addPinboard(QStringLiteral("Work"));
    save();
    state.setSelectedTab(Tab::pinboard(group->objectID()));
    EXPECT_FALSE(hint->isHidden());
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("This clip group is empty.")))
        << qPrintable(hint->text());

    // Cards: no hint.
    state.setSelectedTab(Tab::history());
    addText(QStringLiteral("first"), 10);
    save();
    strip->reload();
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->shownListing().size() == 1; }, 2000));
    EXPECT_TRUE(hint->isHidden());
}

TEST(CardStripContent, TheEmptyHintFitsWhatIsShown) {
    EXPECT_EQ(CardStripContent::emptyHint(true, false, QStringLiteral("Super+Shift+V")),
              QStringLiteral(
                  "Copy text, a link, an image or files in any app, and it shows up here.\nOpen this bar "
                  "any time with Super+Shift+V."));
    EXPECT_EQ(CardStripContent::emptyHint(true, false, QString()),
              QStringLiteral("Copy text, a link, an image or files in any app, and it shows up here."));
    EXPECT_TRUE(CardStripContent::emptyHint(false, false, QStringLiteral("Super+Shift+V"))
                    .contains(QStringLiteral("Move to Clip Group")));
    for (const bool history : {true, false})
        EXPECT_EQ(CardStripContent::emptyHint(history, true, QString()),
                  QStringLiteral("No clippings match your search."));
}

TEST_F(CardStripTest, CardsReadTheirClippingsWithoutTheirTexts) {
    // A text far longer than its preview, saved and no longer in memory, as a
    // capture saved on another thread leaves it.
    const QString text = QStringLiteral("long text ").repeated(20000);
    Clipping* added = addText(text, 1000);
    save();
    const ObjectID id = added->objectID();
    context().refreshAllObjects();
    auto strip = makeStrip(*barStore);
    ClippingCard* card = strip->cardFor(id);
    ASSERT_NE(card, nullptr);
    // The card has what it shows, and the text stays in the store until asked for.
    const std::optional<QString> preview = card->clipping()->preview();
    ASSERT_TRUE(preview && !preview->isEmpty());
    EXPECT_TRUE(text.startsWith(*preview));
    EXPECT_FALSE(card->clipping()->isValueLoaded(Clipping::textContentKey));
    EXPECT_EQ(card->clipping()->textContent(), text);
}
