#include "app/bar/strip/StripGeometry.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// A row of 10 cards at zoom 1 in the bottom layout: cards at 0, 210, 420, ...,
// each 200 long, content 10 * 200 + 9 * 10 + 10 = 2100.
StripGeometry row(std::size_t count = 10) {
    return StripGeometry::forLayout(false, count, 1.0);
}

TEST(StripGeometryTest, LengthsAndPaddingByLayout) {
    EXPECT_EQ(row().contentLength(), 2100);
    EXPECT_EQ(row(0).contentLength(), 10);
    EXPECT_EQ(row(1).contentLength(), 210);
    // The side layouts' column: 10 above the first card, 24 below the last; zoom scales the cards only.
    const StripGeometry column = StripGeometry::forLayout(true, 3, 1.5);
    EXPECT_EQ(column.extent, 300);
    EXPECT_EQ(column.cardStart(0), 10);
    EXPECT_EQ(column.cardStart(2), 10 + 2 * 310);
    EXPECT_EQ(column.contentLength(), 10 + 3 * 300 + 2 * 10 + 24);
}

TEST(StripGeometryTest, LeadingIndexByOffset) {
    struct Case {
        double offset;
        std::optional<std::size_t> leading;
    };
    const Case cases[] = {
        {-50, 0},  {0, 0},   {199.9, 0}, // inside the first card
        {200, 1},  {205, 1},             // in the gap after it: the next card leads
        {210, 1},  {409, 1}, {420, 2},   //
        {5000, 9},                       // past the end: the last card
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(row().leadingIndex(c.offset), c.leading);
    }
    EXPECT_EQ(row(0).leadingIndex(0), std::nullopt);
    // With leading padding the first card leads until its far edge.
    const StripGeometry column = StripGeometry::forLayout(true, 5, 1.0);
    EXPECT_EQ(column.leadingIndex(0), 0u);
    EXPECT_EQ(column.leadingIndex(209), 0u);
    EXPECT_EQ(column.leadingIndex(210), 1u);
}

TEST(StripGeometryTest, OffsetsForACardStopAtTheEndOfTheContent) {
    struct Case {
        std::size_t index;
        double viewport;
        double offset;
    };
    const Case cases[] = {
        {0, 700, 0},
        {3, 700, 630},
        {9, 700, 1400}, // would be 1890: held at 2100 - 700
        {9, 5000, 0},   // everything fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(row().offsetFor(c.index, c.viewport), c.offset);
    }
    EXPECT_EQ(row().clampedOffset(-10, 700), 0);
    EXPECT_EQ(row().maximumOffset(700), 1400);
}

TEST(StripGeometryTest, VisibleAndKeptRanges) {
    using R = StripGeometry::Range;
    struct Case {
        double offset;
        double viewport;
        R visible;
        R kept;
    };
    const Case cases[] = {
        {0, 700, {0, 4}, {0, 5}},      // 0..700 shows cards 0-3 (card 3 from 630)
        {0, 630, {0, 3}, {0, 4}},      // card 3 starts exactly at the far edge: not shown
        {215, 400, {1, 3}, {0, 4}},    //
        {200, 10, {1, 1}, {1, 1}},     // only a gap in view
        {1400, 700, {6, 10}, {5, 10}}, // the end (card 6 still shows its last 60)
        {0, 0, {0, 0}, {0, 0}},        // no viewport
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(row().visible(c.offset, c.viewport), c.visible);
        EXPECT_EQ(row().kept(c.offset, c.viewport), c.kept);
    }
    EXPECT_TRUE(row(0).visible(0, 700).empty());
    // A hundred thousand cards: the range stays a handful.
    const StripGeometry huge = row(100'000);
    EXPECT_EQ(huge.kept(huge.cardStart(54'321) + 1, 700), (R{54'320, 54'326}));
}

} // namespace
