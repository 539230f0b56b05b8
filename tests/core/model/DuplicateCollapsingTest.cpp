// Duplicate keys, grouping into runs, the preferred duplicate and collapsed listings.
#include "HistoryStoreFixture.h"

#include "core/model/ClippingDuplicateKey.h"
#include "core/model/DuplicateCollapsing.h"

#include <QRandomGenerator>

#include <algorithm>

namespace brovik::testing {
namespace {

// Adds a way to compare groups to the history store fixture. Groups hold pointers in an order the
// tests do not want to depend on, so they are turned into plain numbers first.
class DuplicateCollapsingTest : public HistoryStoreTest {
protected:
    // Groups as sets of capture times (seconds), sorted, for comparisons that do
    // not depend on group order.
    static QList<QList<qint64>> groupTimes(const QList<QList<Clipping*>>& groups) {
        QList<QList<qint64>> result;
        for (const auto& group : groups) {
            QList<qint64> times;
            // Reads the creation date without a check, so it can only be given groups whose
            // members all have one.
            for (Clipping* c : group)
                times.append(at(0).secsTo(*c->createdAt()));
            // The members are sorted before the outer list is, because lists compare element by
            // element and the order of the groups depends on it.
            std::sort(times.begin(), times.end());
            result.append(times);
        }
        std::sort(result.begin(), result.end());
        return result;
    }
};

TEST_F(DuplicateCollapsingTest, TextDuplicatesFormRunsMeasuredFromTheNewestMember) {
    struct Case {
        QList<qint64> offsets;
        QList<QList<qint64>> groups;
    };
    // The run reaches 30 seconds back from its newest member, with 30 included. For 0, 25, 50 the
    // newest is 50, so 25 joins it and 0, which is 50 away, stands alone, although it is just 25
    // from its neighbour. For 0 to 40 the limit is 10, which again leaves 0 out.
    const QList<Case> cases{
        {{0, 20}, {{0, 20}}},
        {{0, 31}, {{0}, {31}}},
        {{0, 30}, {{0, 30}}},
        {{0, 25, 50}, {{0}, {25, 50}}},
        {{0, 10, 20, 30, 40}, {{0}, {10, 20, 30, 40}}},
    };
    for (const auto& c : cases) {
        QList<Clipping*> clippings;
        // All texts of one case are the same, so the time between them is the only thing that can
        // split them.
        for (qint64 offset : c.offsets)
            clippings.append(addText(QStringLiteral("same %1").arg(c.offsets.size()), offset));
        EXPECT_EQ(groupTimes(groupDuplicates(clippings)), c.groups) << c.offsets.size();
        // Drops the clippings of this case from the context; their pointers are not used after
        // this.
        context().rollback();
    }
}

TEST_F(DuplicateCollapsingTest, WhatCountsAsADuplicate) {
    const QByteArray png(64, 'p');
    Pinboard* work = addPinboard(QStringLiteral("Work"));
    Pinboard* home = addPinboard(QStringLiteral("Home"));
    const auto file = ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/f"))});

    // Each case builds its two clippings when it is run, not when the table is set up, and says
    // whether they count as one.
    struct Case {
        const char* what;
        std::function<QList<Clipping*>()> make;
        bool collapse;
    };
    const QList<Case> cases{
        {"images days apart",
         [&] {
             // 400,000 seconds is more than four days. The 30 second limit for texts does not
             // apply to images.
             return QList{add(ClipContent::image(png), 0), add(ClipContent::image(png), 400'000)};
         },
         true},
        {"screenshot and untitled image",
         [&] {
             // On an image the title "Screenshot" counts like no title at all. The text case
             // further down shows that this holds for images only.
             return QList{add(ClipContent::image(png), 0, QStringLiteral("Screenshot")),
                          add(ClipContent::image(png), 5)};
         },
         true},
        {"files with equal checksums",
         [&] {
             // Files are not collapsed, even with the same path one second apart.
             return QList{add(file, 0), add(file, 1)};
         },
         false},
        {"history and clip group",
         [&] {
             // The group is part of what makes two clippings equal: a copy kept in a group is not
             // hidden by one in the history.
             return QList{addText(QStringLiteral("t"), 0),
                          addText(QStringLiteral("t"), 1, std::nullopt, work)};
         },
         false},
        {"two clip groups",
         [&] {
             return QList{addText(QStringLiteral("t"), 0, std::nullopt, work),
                          addText(QStringLiteral("t"), 1, std::nullopt, home)};
         },
         false},
        {"same clip group",
         [&] {
             return QList{addText(QStringLiteral("t"), 0, std::nullopt, work),
                          addText(QStringLiteral("t"), 1, std::nullopt, work)};
         },
         true},
        {"different titles",
         [&] {
             return QList{addText(QStringLiteral("t"), 0, QStringLiteral("A")),
                          addText(QStringLiteral("t"), 1)};
         },
         false},
        {"screenshot title on a text",
         [&] {
             return QList{addText(QStringLiteral("t"), 0, QStringLiteral("Screenshot")),
                          addText(QStringLiteral("t"), 1)};
         },
         false},
        {"different rich text",
         [&] {
             Clipping* a = addText(QStringLiteral("t"), 0);
             Clipping* b = addText(QStringLiteral("t"), 1);
             // Formatting on one side only is enough to keep both, as collapsing would hide one of
             // two different versions.
             a->setBinaryContent(QByteArray("{\\rtf1 bold}"));
             return QList{a, b};
         },
         false},
        {"equal rich text",
         [&] {
             Clipping* a = addText(QStringLiteral("t"), 0);
             Clipping* b = addText(QStringLiteral("t"), 1);
             a->setBinaryContent(QByteArray("{\\rtf1 bold}"));
             b->setBinaryContent(QByteArray("{\\rtf1 bold}"));
             return QList{a, b};
         },
         true},
        {"no creation date",
         [&] {
             Clipping* a = addText(QStringLiteral("t"), 0);
             Clipping* b = addText(QStringLiteral("t"), 0);
             // Without a date the distance between the two cannot be measured, so they are kept
             // apart.
             b->setCreatedAt(std::nullopt);
             return QList{a, b};
         },
         false},
        {"equal checksum, different text (a corrupted row)",
         [&] {
             Clipping* a = addText(QStringLiteral("t"), 0);
             Clipping* b = addText(QStringLiteral("u"), 1);
             // Equal checksums are not proof enough; the texts themselves have to match as well.
             b->setChecksum(a->checksum());
             return QList{a, b};
         },
         false},
    };
    for (const auto& c : cases) {
        // Built once per case, so that collapsing and grouping are judged on the same two
        // clippings and have to agree.
        const auto clippings = c.make();
        EXPECT_EQ(collapseDuplicates(clippings).size(), c.collapse ? 1 : 2) << c.what;
        EXPECT_EQ(groupDuplicates(clippings).size(), c.collapse ? 1 : 2) << c.what;
    }
}

TEST_F(DuplicateCollapsingTest, KeysAreMissingForFilesAndClippingsWithoutChecksum) {
    Clipping* file = add(ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/a"))}), 0);
    Clipping* bare = addText(QStringLiteral("x"), 0);
    // An empty checksum gives no key, so such a clipping is not matched with another.
    bare->setChecksum(QString());
    Clipping* unknownKind = addText(QStringLiteral("x"), 0);
    // An unknown kind is read as text, so its binary data is taken as formatting and ends up in
    // the key.
    unknownKind->setTypeRaw(7);
    unknownKind->setBinaryContent(QByteArray("rtf"));
    EXPECT_FALSE(ClippingDuplicateKey::make(*file));
    EXPECT_FALSE(ClippingDuplicateKey::CandidateKey::make(*file));
    EXPECT_FALSE(ClippingDuplicateKey::make(*bare));
    ASSERT_TRUE(ClippingDuplicateKey::make(*unknownKind));
    EXPECT_EQ(ClippingDuplicateKey::make(*unknownKind)->formatting, QByteArray("rtf"));
}

TEST_F(DuplicateCollapsingTest, PreferredDuplicateRules) {
    const QByteArray png(32, 'q');
    // A screenshot wins even when an untitled copy is newer, and is listed at the newer one's place.
    Clipping* other = addText(QStringLiteral("other"), 500);
    Clipping* untitled = add(ClipContent::image(png), 1000);
    Clipping* screenshot = add(ClipContent::image(png), 10, QStringLiteral("Screenshot"));
    // The input runs from newest to oldest. The pair takes the first place, which the untitled
    // copy holds at 1000, but shows the screenshot captured at 10.
    EXPECT_EQ(collapseDuplicates({untitled, other, screenshot}), (QList<Clipping*>{screenshot, other}));

    // Only the newer names its app: the newer one is shown.
    Clipping* old = addText(QStringLiteral("dup"), 0);
    Clipping* named = addText(QStringLiteral("dup"), 10);
    named->setSourceAppName(QStringLiteral("Editor"));
    EXPECT_EQ(preferredDuplicate({named, old}), named);
    // Both name one: the earliest capture.
    old->setSourceBundleID(QStringLiteral("org.example.term"));
    // A bundle ID counts as naming the app just as a name does. With both sides named, the earlier
    // capture at 0 wins over the one at 10.
    EXPECT_EQ(preferredDuplicate({named, old}), old);
    EXPECT_EQ(collapseDuplicates({named, old}), QList<Clipping*>{old});
    // An empty name does not count as naming one.
    old->setSourceBundleID(QString());
    old->setSourceAppName(QString());
    // The arguments are in the other order here, and the named clipping still wins although it is
    // second.
    EXPECT_EQ(preferredDuplicate({old, named}), named);
    // Nothing passes: none.
    EXPECT_EQ(preferredDuplicate({old, named}, [](const Clipping&) { return false; }), nullptr);
}

TEST_F(DuplicateCollapsingTest, FilterDecidesMembershipPositionAndRepresentative) {
    Clipping* newest = addText(QStringLiteral("dup"), 100);
    Clipping* between = addText(QStringLiteral("between"), 95);
    Clipping* older = addText(QStringLiteral("dup"), 90);
    Clipping* rejectedGroupA = addText(QStringLiteral("gone"), 80);
    Clipping* rejectedGroupB = addText(QStringLiteral("gone"), 79);
    const QList<Clipping*> listing{newest, between, older, rejectedGroupA, rejectedGroupB};
    // Rejects the newer "dup" and both "gone" clippings, so one group loses a member and another
    // loses all of them.
    const ClippingFilter filter = [&](const Clipping& c) {
        return &c != newest && &c != rejectedGroupA && &c != rejectedGroupB;
    };
    // With the newest rejected, "dup" moves to the place of its remaining member at 90, behind
    // "between" at 95. The "gone" group disappears.
    EXPECT_EQ(collapseDuplicates(listing, filter), (QList<Clipping*>{between, older}));
    // Unfiltered, "dup" stands at the place of its newest member but is shown by the older one,
    // the earliest capture when no app is named. For the same reason the clipping at 79 stands for
    // "gone".
    EXPECT_EQ(collapseDuplicates(listing), (QList<Clipping*>{older, between, rejectedGroupB}));
    EXPECT_TRUE(collapseDuplicates({}).isEmpty());
    EXPECT_TRUE(groupDuplicates({}).isEmpty());
}

// Walking a prefix of the input gives exactly the start of the full collapsed
// listing, whatever the duplicates and the filter.
TEST_F(DuplicateCollapsingTest, WalkingAPrefixGivesTheStartOfTheFullListing) {
    // A fixed seed, so that a failure can be repeated.
    QRandomGenerator random(7);
    QList<Clipping*> listing;
    for (int i = 0; i < 300; ++i) {
        // Times fall by 7 seconds a row, which keeps the list newest first. Duplicates up to four
        // rows apart, or 28 seconds, can share a run; five rows are 35 seconds and too far.
        Clipping* c = addText(QStringLiteral("t%1").arg(random.bounded(40)), 10'000 - i * 7);
        if (random.bounded(4) == 0)
            c->setSourceAppName(QStringLiteral("App"));
        listing.append(c);
    }
    // Rejects t3, t13, t23 and t33, and so removes whole groups from the listing.
    const ClippingFilter filter = [](const Clipping& c) {
        return !c.textContent()->endsWith(QLatin1Char('3'));
    };
    // The first filter is an empty function, which stands for no filter.
    for (const ClippingFilter& f : {ClippingFilter(), filter}) {
        const auto full = collapseDuplicates(listing, f);
        // The limit counts rows of the input, not entries of the result. It covers nothing, a
        // single row, cuts in the middle, and the whole list of 300.
        for (qsizetype walk : {0, 1, 50, 151, 299, 300}) {
            const auto prefix = collapseDuplicates(listing, f, walk);
            ASSERT_LE(prefix.size(), full.size());
            // A group cut by the limit still has to show the same clipping as in the full listing,
            // even when that clipping lies beyond the rows walked.
            EXPECT_EQ(prefix, full.mid(0, prefix.size())) << walk;
        }
    }
}

} // namespace
} // namespace brovik::testing
