/*
 * Tests the remembered capture area: how it is written to and read from JSON, and how it is
 * matched to a connected screen again. An area holds the display's UUID, the screen size and a
 * rectangle relative to that display. Matching looks up the UUID of each screen through a function
 * passed in, then requires the same size and a rectangle that still fits. Anything that does not
 * qualify gives an empty result, not an error.
 */
#include "app/capture/flow/SavedCaptureArea.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace brovik;

namespace {

const QString uuid = QStringLiteral("0F2C7A4E-5B1D-5E2A-9C3B-7D4E8F9A0B1C");
const QString otherUUID = QStringLiteral("11111111-2222-5333-8444-555555555555");

// The map is copied into the returned function, so the lookup stays valid after the argument is
// gone; an unknown number gives no UUID.
SavedCaptureArea::DisplayUUIDLookup lookup(std::map<quint32, QString> uuids) {
    return [uuids](quint32 id) -> std::optional<QString> {
        const auto found = uuids.find(id);
        if (found == uuids.end())
            return std::nullopt;
        return found->second;
    };
}

const SavedCaptureArea example{uuid, QSizeF(1512, 982), QRectF(10, 912, 100, 50)};

} // namespace

TEST(SavedCaptureArea, StoredFormRoundTrips) {
    const auto data = example.encoded();
    ASSERT_TRUE(data);
    // The exact bytes are compared, so the order of members, whole numbers without a decimal point
    // and the nested form [[x,y],[width,height]] are all part of the stored format.
    EXPECT_EQ(*data, QByteArray(R"({"displayUUID":")") + uuid.toUtf8() +
                         R"(","screenSize":[1512,982],"sourceRect":[[10,912],[100,50]]})");
    EXPECT_EQ(SavedCaptureArea::decode(*data), example);

    const SavedCaptureArea fractional{uuid, QSizeF(1728.5, 1117), QRectF(0.25, 1, 2.5, 3)};
    EXPECT_EQ(SavedCaptureArea::decode(*fractional.encoded()), fractional);

    SavedCaptureArea infinite = example;
    // JSON has no way to write infinity, so encoding must give nothing at all here.
    infinite.sourceRect.setWidth(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(infinite.encoded());
}

TEST(SavedCaptureArea, ReadsTolerantlyAndRefusesOtherShapes) {
    const QByteArray u = uuid.toUtf8();
    // Extra members, extra elements, any member order, fractions: read normally.
    for (
        const QByteArray& text :
        {QByteArray(
             R"({"sourceRect":[[10,912],[100,50]],"extra":{"a":1},"screenSize":[1512,982],"displayUUID":")") +
             u + R"("})",
         QByteArray(R"({"displayUUID":")") + u +
             R"(","screenSize":[1512.0,982,7],"sourceRect":[[10,912.0,"z"],[100,50],null]})"}) {
        EXPECT_EQ(SavedCaptureArea::decode(text), example) << text.toStdString();
    }
    // Each entry breaks the shape in its own way: a missing member, an object or a flat list in
    // place of the expected arrays, a wrong value type, an array that is too short, or no JSON
    // object at all. Extra array elements were accepted above, but missing ones are not.
    for (const QByteArray& text : {
             QByteArray(R"({"displayUUID":"x","screenSize":[1512,982]})"),
             QByteArray(
                 R"({"displayUUID":"x","screenSize":{"w":1512,"h":982},"sourceRect":[[10,912],[100,50]]})"),
             QByteArray(R"({"displayUUID":7,"screenSize":[1512,982],"sourceRect":[[10,912],[100,50]]})"),
             QByteArray(R"({"displayUUID":"x","screenSize":[1512],"sourceRect":[[10,912],[100,50]]})"),
             QByteArray(R"({"displayUUID":"x","screenSize":[1512,"982"],"sourceRect":[[10,912],[100,50]]})"),
             QByteArray(R"({"displayUUID":"x","screenSize":[1512,982],"sourceRect":[[10,912]]})"),
             QByteArray(R"({"displayUUID":"x","screenSize":[1512,982],"sourceRect":[10,912,100,50]})"),
             QByteArray(R"([1,2,3])"),
             QByteArray("not json"),
             QByteArray(),
         }) {
        EXPECT_FALSE(SavedCaptureArea::decode(text)) << text.toStdString();
    }
}

TEST(SavedCaptureArea, MatchesTheScreenOfItsDisplay) {
    // Display 3 has the same UUID in lower case, which must not count as equal: the comparison is
    // exact.
    const auto uuids = lookup({{1, uuid}, {2, otherUUID}, {3, uuid.toLower()}});
    const CaptureScreen laptop{1, QRectF(0, 0, 1512, 982), 2};

    const auto region = example.region({laptop}, uuids);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->displayID, 1u);
    EXPECT_EQ(region->sourceRect, QRectF(10, 912, 100, 50));
    EXPECT_EQ(region->scale, 2);

    // Moved in the arrangement: still matches, with the new frame.
    const CaptureScreen moved{1, QRectF(-1512, 200, 1512, 982), 2};
    const auto movedRegion = example.region({moved}, uuids);
    ASSERT_TRUE(movedRegion);
    // The frame comes from the screen as it is now, while the rectangle is taken over as stored,
    // because it does not depend on where the display stands.
    EXPECT_EQ(movedRegion->screenFrame, moved.frame);
    EXPECT_EQ(movedRegion->sourceRect, example.sourceRect);

    // Two displays of equal size: only the remembered one.
    const CaptureScreen twin{2, QRectF(1512, 0, 1512, 982), 2};
    // The twin is listed first, so taking the first screen of the right size would give display 2.
    EXPECT_EQ(example.region({twin, laptop}, uuids)->displayID, 1u);
    EXPECT_FALSE(example.region({twin}, uuids));

    // Another resolution, a lower-case UUID, a display without UUID or number: no match.
    EXPECT_FALSE(example.region({CaptureScreen{1, QRectF(0, 0, 1728, 1117), 2}}, uuids));
    EXPECT_FALSE(example.region({CaptureScreen{3, QRectF(0, 0, 1512, 982), 2}}, uuids));
    EXPECT_FALSE(example.region({CaptureScreen{9, QRectF(0, 0, 1512, 982), 2}}, uuids));
    EXPECT_FALSE(example.region({CaptureScreen{std::nullopt, QRectF(0, 0, 1512, 982), 2}}, uuids));
}

TEST(SavedCaptureArea, RectangleMustBeUsableAndOnTheScreen) {
    const auto uuids = lookup({{1, uuid}});
    const CaptureScreen laptop{1, QRectF(0, 0, 1512, 982), 1};
    struct Case {
        QRectF rect;
        bool matches;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The full screen and a 2 x 2 rectangle are accepted, while 1.5 on either side is too small.
    // One point over an edge is enough to refuse: 1500 + 13 = 1513 against 1512, and 940 + 43 =
    // 983 against 982. Ordered comparisons with NaN are false, so a check that only looked for
    // values outside the screen would let it through.
    for (const Case& c : {Case{QRectF(0, 0, 1512, 982), true}, Case{QRectF(0, 0, 2, 2), true},
                          Case{QRectF(10, 10, 1.5, 50), false}, Case{QRectF(10, 10, 50, 1.5), false},
                          Case{QRectF(1500, 10, 13, 50), false}, Case{QRectF(-1, 10, 13, 50), false},
                          Case{QRectF(10, 940, 13, 43), false}, Case{QRectF(nan, 10, 13, 50), false}}) {
        const SavedCaptureArea area{uuid, QSizeF(1512, 982), c.rect};
        EXPECT_EQ(area.region({laptop}, uuids).has_value(), c.matches) << c.rect.x() << "," << c.rect.y();
    }
}

TEST(SavedCaptureArea, IsMadeOnlyForDisplaysWithAUUID) {
    const CaptureRegion region{1, QRectF(0, 0, 1512, 982), QRectF(10, 912, 100, 50), 2};
    // The area keeps the size of the screen frame and the source rectangle; the display number
    // serves only to find the UUID, and the scale is not stored.
    EXPECT_EQ(SavedCaptureArea::from(region, lookup({{1, uuid}})), example);
    // Without a UUID the display could not be recognised later, so no area is made.
    EXPECT_FALSE(SavedCaptureArea::from(region, lookup({})));
}
