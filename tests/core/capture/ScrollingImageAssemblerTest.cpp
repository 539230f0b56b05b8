/*
 * Feeds frames cut from generated pages to ScrollingImageAssembler and compares what it stitches
 * with the page itself. A typical test appends a first frame, appends frames from further down,
 * then reads the height, the alignment and the PNG. The order of appends matters: a new frame is
 * compared with the last accepted one, so a refused frame must leave that reference, the height
 * and the frame count as they were. The result tells what became of a frame, while the alignment
 * tells how it was placed, and the two are checked separately. The last tests replay whole
 * scrolls, with or without wheel steps, through shared helpers.
 */
#include "core/capture/ScrollingImageAssembler.h"

#include "core/support/Error.h"
#include "core/support/JsonReader.h"
#include "tests/support/ScrollingPage.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <random>

using namespace brovik;
using namespace brovik::testing;
using Result = ScrollingImageAssembler::Result;
using Alignment = ScrollingImageAssembler::Alignment;

namespace {

// Counted in pixels, width times height of the stitched image. At 64 columns, 30,000 rows use only
// 1.92 million of them, so the row limit can be tested without meeting this one.
constexpr qint64 captureBudget = 40'000'000;

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
// If decoding fails the test goes on with a null image, and later size or pixel checks fail as
// well.
QImage decoded(const QByteArray& png) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "PNG"));
    return image;
}

QImage filled(int width, int height, QColor color, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

} // namespace

TEST(ScrollingImageAssembler, RowSamplesAreBoxAveragedLumaOfPremultipliedColour) {
    struct Case {
        const char* name;
        QImage image;
        int expected;
    };
    // Premultiplied, white at alpha 128 becomes 128 in each channel. The weights 77, 150 and 29
    // add up to 256, so the luma is 128 x 256 / 256 = 128.
    QImage halfWhite(128, 2, QImage::Format_ARGB32);
    halfWhite.fill(qRgba(255, 255, 255, 128));
    const Case cases[] = {
        {"white", filled(100, 2, Qt::white), 255},
        {"red", filled(100, 2, QColor(255, 0, 0)), 77},    // 77 x 255 / 256 = 76.7
        {"green", filled(100, 2, QColor(0, 255, 0)), 149}, // 150 x 255 / 256 = 149.4
        {"blue", filled(100, 2, QColor(0, 0, 255)), 29},   // 29 x 255 / 256 = 28.9
        {"transparent counts as black", filled(100, 2, Qt::transparent, QImage::Format_ARGB32), 0},
        {"half-transparent white", halfWhite, 128},
        {"another format", filled(100, 2, QColor(255, 0, 0), QImage::Format_RGB888), 77},
    };
    for (const Case& c : cases) {
        const auto samples = ScrollingImageAssembler::sampleRows(c.image);
        ASSERT_TRUE(samples) << c.name;
        // A row gives 64 samples whatever the image width, so these two-row images give 128.
        // Widths of 100 do not divide evenly into 64 boxes, yet a flat colour must still come out
        // flat.
        ASSERT_EQ(samples->size(), std::size_t(c.image.height()) * 64) << c.name;
        for (std::uint8_t grey : *samples)
            ASSERT_EQ(grey, c.expected) << c.name;
    }

    // Each column averages its own box of source pixels; narrow images repeat pixels.
    QImage columns(128, 1, QImage::Format_RGB32);
    // With 128 columns for 64 samples, each box is two pixels wide. Samples 0 to 31 see black
    // only, while samples 32 to 63 each see one black and one white pixel. Sample 40, for example,
    // covers pixels 80 and 81.
    for (int x = 0; x < 128; ++x)
        columns.setPixel(x, 0, x < 64 ? qRgb(0, 0, 0) : (x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0)));
    auto samples = ScrollingImageAssembler::sampleRows(columns);
    ASSERT_TRUE(samples);
    EXPECT_EQ((*samples)[0], 0);
    EXPECT_EQ((*samples)[40], 128); // (0 + 255) / 2, rounded
    // Two pixels are spread over 64 samples: 31 x 2 / 64 is 0 in whole numbers and 32 x 2 / 64 is
    // 1, so the change of pixel falls exactly between samples 31 and 32.
    QImage narrow(2, 1, QImage::Format_RGB32);
    narrow.setPixel(0, 0, qRgb(10, 10, 10));
    narrow.setPixel(1, 0, qRgb(200, 200, 200));
    samples = ScrollingImageAssembler::sampleRows(narrow);
    ASSERT_TRUE(samples);
    EXPECT_EQ((*samples)[31], 10);
    EXPECT_EQ((*samples)[32], 200);
    EXPECT_FALSE(ScrollingImageAssembler::sampleRows(QImage()));
}

TEST(ScrollingImageAssembler, RefusesUnusableFramesUntilAValidFirstFrame) {
    ScrollingImageAssembler assembler(captureBudget);
    const QImage page = noisePage(200, 400, 1);
    // A frame needs at least 32 rows. One that is too short or null is reported as limitReached,
    // not as unmatched, and leaves the alignment at its initial matched.
    EXPECT_EQ(assembler.append(frameAt(page, 0, 31)), Result::limitReached);
    EXPECT_EQ(assembler.append(QImage()), Result::limitReached);
    // A QImage with a zero side is a null image, even though its other side is 100.
    EXPECT_EQ(assembler.append(QImage(0, 100, QImage::Format_RGB32)), Result::limitReached);
    EXPECT_EQ(assembler.height(), 0);
    EXPECT_EQ(assembler.frameCount(), 0);
    EXPECT_EQ(assembler.alignment(), Alignment::matched);
    EXPECT_FALSE(assembler.preview(QSizeF(480, 1200)));

    // The refusals above must leave no trace: the next valid frame is still taken as the first
    // one, whole and without any comparison.
    EXPECT_EQ(assembler.append(frameAt(page, 0, 32)), Result::added);
    EXPECT_EQ(assembler.height(), 32);
    EXPECT_EQ(assembler.frameCount(), 1);
}

TEST(ScrollingImageAssembler, FirstFrameMustFitThePixelBudget) {
    // 40,000,000 / 9000 = 4444 columns at most: a 5000 x 9000 frame is refused before
    // any of its pixels is read.
    ScrollingImageAssembler large(captureBudget);
    EXPECT_EQ(large.append(QImage(5000, 9000, QImage::Format_RGB32)), Result::limitReached);
    EXPECT_EQ(large.height(), 0);

    struct Case {
        qint64 budget;
        int width;
        int height;
        Result expected;
    };
    // The budget is inclusive. 100 x 64 is exactly 6400 and fits; 101 x 64 is 6464, so a budget of
    // 6463 is one pixel short. A zero or negative budget admits no frame at all, not even a single
    // column.
    for (const Case& c : {Case{6400, 100, 64, Result::added}, Case{6400, 101, 64, Result::limitReached},
                          Case{6463, 101, 64, Result::limitReached}, Case{6464, 101, 64, Result::added},
                          Case{0, 1, 32, Result::limitReached}, Case{-1, 1, 32, Result::limitReached}}) {
        ScrollingImageAssembler assembler(c.budget);
        EXPECT_EQ(assembler.append(filled(c.width, c.height, Qt::gray)), c.expected)
            << c.budget << " " << c.width << "x" << c.height;
    }
}

TEST(ScrollingImageAssembler, SameFrameTwiceIsUnchanged) {
    ScrollingImageAssembler assembler(captureBudget);
    const QImage page = textPage(600, 2000, 7);
    ASSERT_EQ(assembler.append(frameAt(page, 0, 800)), Result::added);
    // A frame without new rows is a success of its own kind: it counts as matched, but adds
    // neither height nor a frame to the count.
    EXPECT_EQ(assembler.append(frameAt(page, 0, 800)), Result::unchanged);
    EXPECT_EQ(assembler.alignment(), Alignment::matched);
    EXPECT_EQ(assembler.height(), 800);
    EXPECT_EQ(assembler.frameCount(), 1);
}

TEST(ScrollingImageAssembler, ScrollAppendsExactlyTheNewRows) {
    ScrollingImageAssembler assembler(captureBudget);
    const QImage page = textPage(600, 2000, 11);
    ASSERT_EQ(assembler.append(frameAt(page, 0, 800)), Result::added);
    // Rows 100 to 799 are in both frames, so only the bottom 100 rows of the second are new and
    // the height becomes 800 + 100.
    EXPECT_EQ(assembler.append(frameAt(page, 100, 800)), Result::added);
    EXPECT_EQ(assembler.alignment(), Alignment::matched);
    EXPECT_EQ(assembler.height(), 900);
    EXPECT_EQ(assembler.frameCount(), 2);
    EXPECT_TRUE(samePixels(decoded(assembler.pngData()), frameAt(page, 0, 900)));
}

TEST(ScrollingImageAssembler, ScrollingBackUpIsAboveTheCapturedEnd) {
    ScrollingImageAssembler assembler(captureBudget);
    const QImage page = textPage(600, 3000, 13);
    ASSERT_EQ(assembler.append(frameAt(page, 0, 800)), Result::added);
    ASSERT_EQ(assembler.append(frameAt(page, 300, 800)), Result::added);
    // This frame starts 50 rows above the accepted one at 300. The shift is recognised, but going
    // up brings no rows past the captured end, so the frame is refused with an alignment that
    // differs from lost.
    EXPECT_EQ(assembler.append(frameAt(page, 250, 800)), Result::unmatched);
    EXPECT_EQ(assembler.alignment(), Alignment::aboveCapturedEnd);
    EXPECT_EQ(assembler.height(), 1100);
    // The next frame is still compared with the last accepted one (at 300).
    EXPECT_EQ(assembler.append(frameAt(page, 420, 800)), Result::added);
    EXPECT_EQ(assembler.alignment(), Alignment::matched);
    EXPECT_EQ(assembler.height(), 1220);
    EXPECT_TRUE(samePixels(decoded(assembler.pngData()), frameAt(page, 0, 1220)));
}

TEST(ScrollingImageAssembler, EvenStripesTakeTheSmallestAdvance) {
    // Stripes moved by 3 rows look the same moved by 3 plus or minus a period: the
    // smallest advance down the page is taken.
    for (int period : {5, 8, 13, 40}) {
        ScrollingImageAssembler assembler(captureBudget);
        const QImage page = stripedPage(300, 2000, period);
        ASSERT_EQ(assembler.append(frameAt(page, 0, 600)), Result::added);
        // For a period of 5, shifts of 3, 8 and 13 rows down fit equally well, and so does one of
        // 2 rows up. The upward one is shorter, but an advance down the page takes precedence over
        // it.
        EXPECT_EQ(assembler.append(frameAt(page, 3, 600)), Result::added) << period;
        EXPECT_EQ(assembler.alignment(), Alignment::matched) << period;
        EXPECT_EQ(assembler.height(), 603) << period;
        EXPECT_TRUE(samePixels(decoded(assembler.pngData()), frameAt(page, 0, 603))) << period;
    }
}

TEST(ScrollingImageAssembler, AFrameNoShiftExplainsIsLost) {
    ScrollingImageAssembler assembler(captureBudget);
    ASSERT_EQ(assembler.append(frameAt(noisePage(300, 600, 1), 0, 600)), Result::added);
    // Different seeds give unrelated noise, so no overlap matches in either direction. Appending
    // the frame anyway would leave a visible seam, hence the height stays at 600.
    EXPECT_EQ(assembler.append(frameAt(noisePage(300, 600, 2), 0, 600)), Result::unmatched);
    EXPECT_EQ(assembler.alignment(), Alignment::lost);
    EXPECT_EQ(assembler.height(), 600);
}

TEST(ScrollingImageAssembler, UniformPageIsAlwaysUnchanged) {
    ScrollingImageAssembler assembler(captureBudget);
    const QImage page = filled(300, 2000, QColor(230, 230, 230));
    ASSERT_EQ(assembler.append(frameAt(page, 0, 600)), Result::added);
    // On a flat page any shift fits, including none. Taking no movement keeps the picture from
    // growing with rows that cannot be shown to be new.
    for (int top : {0, 100, 400, 1000})
        EXPECT_EQ(assembler.append(frameAt(page, top, 600)), Result::unchanged) << top;
    EXPECT_EQ(assembler.height(), 600);
}

TEST(ScrollingImageAssembler, FrameOfAnotherSizeIsLostAndNeverReplacesTheLastFrame) {
    ScrollingImageAssembler assembler(captureBudget);
    // The page is two columns wider than the accepted frames, so the wider crops below share their
    // first 400 columns with it. They are refused for their size, not for what they show.
    const QImage page = noisePage(402, 3000, 3);
    ASSERT_EQ(assembler.append(page.copy(0, 0, 400, 600)), Result::added);
    for (int top : {0, 100, 200}) {
        EXPECT_EQ(assembler.append(page.copy(0, top, 402, 600)), Result::unmatched);
        EXPECT_EQ(assembler.alignment(), Alignment::lost);
    }
    EXPECT_EQ(assembler.append(page.copy(0, 0, 400, 601)), Result::unmatched);
    // The advance of 250 is measured from the first frame at row 0, which gives 600 + 250 = 850.
    // This shows that none of the four refused frames took its place.
    EXPECT_EQ(assembler.append(page.copy(0, 250, 400, 600)), Result::added);
    EXPECT_EQ(assembler.alignment(), Alignment::matched);
    EXPECT_EQ(assembler.height(), 850);
}

TEST(ScrollingImageAssembler, StopsAtThirtyThousandRows) {
    ScrollingImageAssembler assembler(captureBudget);
    const QImage page = noisePage(64, 30'200, 5);
    ASSERT_EQ(assembler.append(frameAt(page, 0, 800)), Result::added);
    int top = 0;
    while (assembler.height() < 29'950) {
        // Steps of 600 leave 200 shared rows to match on, and the last step is cut to land on
        // 29,950 exactly. That makes 48 steps of 600 and one of 350, ending with the top at
        // 29,150.
        top += std::min<int>(600, 29'950 - int(assembler.height()));
        ASSERT_EQ(assembler.append(frameAt(page, top, 800)), Result::added) << top;
    }
    ASSERT_EQ(assembler.height(), 29'950);
    const qint64 frames = assembler.frameCount();

    // 29,950 + 51 is one row over the limit. The frame is refused whole instead of being cut to
    // fit, yet its alignment is matched because its place was found.
    EXPECT_EQ(assembler.append(frameAt(page, top + 51, 800)), Result::limitReached);
    EXPECT_EQ(assembler.alignment(), Alignment::matched);
    EXPECT_EQ(assembler.height(), 29'950);
    EXPECT_EQ(assembler.frameCount(), frames);
    EXPECT_EQ(assembler.append(frameAt(page, top + 50, 800)), Result::added);
    EXPECT_EQ(assembler.height(), 30'000);
    // Now compared with the frame at top + 50, this one brings a single new row, and even that
    // does not fit.
    EXPECT_EQ(assembler.append(frameAt(page, top + 51, 800)), Result::limitReached);
    // No new rows means no room is needed, so a full assembler still reports unchanged and not
    // limitReached.
    EXPECT_EQ(assembler.append(frameAt(page, top + 50, 800)), Result::unchanged);
}

TEST(ScrollingImageAssembler, PixelBudgetStopsGrowth) {
    // At 64 columns this budget allows exactly 1000 rows, far below the row limit, so the pixel
    // budget is what stops growth here.
    ScrollingImageAssembler assembler(64 * 1000);
    const QImage page = noisePage(64, 2000, 9);
    ASSERT_EQ(assembler.append(frameAt(page, 0, 800)), Result::added);
    // 800 + 201 = 1001 rows, one too many. The refusal is not final: the reference stays at row 0
    // and a smaller advance can still be accepted.
    EXPECT_EQ(assembler.append(frameAt(page, 201, 800)), Result::limitReached);
    EXPECT_EQ(assembler.height(), 800);
    // A later frame with fewer new rows still fits.
    EXPECT_EQ(assembler.append(frameAt(page, 200, 800)), Result::added);
    EXPECT_EQ(assembler.height(), 1000);
    EXPECT_EQ(assembler.append(frameAt(page, 201, 800)), Result::limitReached);
}

TEST(ScrollingImageAssembler, PngOfTheStitchedImage) {
    ScrollingImageAssembler assembler(captureBudget);
    try {
        assembler.pngData();
        // Reached only if no exception was thrown. FAIL returns from the test, so the rest does
        // not run on a broken premise.
        FAIL() << "an empty assembler has no image";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(CocoaError::domain, EncodingError::invalidValueCode));
        EXPECT_TRUE(error.userInfo.isEmpty());
    }

    const QImage page = textPage(320, 1200, 17);
    ASSERT_EQ(assembler.append(frameAt(page, 0, 400)), Result::added);
    QImage png = decoded(assembler.pngData());
    EXPECT_EQ(png.size(), QSize(320, 400));
    EXPECT_FALSE(png.hasAlphaChannel()); // an opaque capture is stored without alpha
    EXPECT_TRUE(samePixels(png, frameAt(page, 0, 400)));

    // The two appends add 150 and then 290 - 150 = 140 rows, so 400 grows to 690. The PNG read
    // before them must not freeze the assembler: encoding is allowed in the middle of a capture.
    ASSERT_EQ(assembler.append(frameAt(page, 150, 400)), Result::added);
    ASSERT_EQ(assembler.append(frameAt(page, 290, 400)), Result::added);
    png = decoded(assembler.pngData());
    EXPECT_EQ(png.size(), QSize(320, 690));
    EXPECT_TRUE(samePixels(png, frameAt(page, 0, 690)));
}

TEST(ScrollingImageAssembler, StaticPngEncodesAnyImage) {
    // Translucent pixels keep their alpha (no longer premultiplied in the file).
    QImage translucent(40, 30, QImage::Format_ARGB32);
    translucent.fill(qRgba(200, 100, 50, 255));
    translucent.setPixel(3, 4, qRgba(200, 100, 50, 128));
    translucent.setPixel(5, 6, qRgba(0, 0, 0, 0));
    const QImage back = decoded(ScrollingImageAssembler::pngData(translucent));
    ASSERT_EQ(back.size(), QSize(40, 30));
    EXPECT_TRUE(back.hasAlphaChannel());
    EXPECT_EQ(back.pixel(0, 0), qRgba(200, 100, 50, 255));
    // Premultiplying can cost a step of colour: 200 x 128 / 255 is stored as 100, and 100 x 255 /
    // 128 comes back as 199. Alpha itself survives exactly.
    EXPECT_NEAR(qRed(back.pixel(3, 4)), 200, 1);
    EXPECT_EQ(qAlpha(back.pixel(3, 4)), 128);
    // Only alpha is compared, since a fully transparent pixel has no colour left once
    // premultiplied.
    EXPECT_EQ(qAlpha(back.pixel(5, 6)), 0);

    const QImage rgb = filled(7, 3, QColor(1, 2, 3), QImage::Format_RGB888);
    EXPECT_TRUE(samePixels(decoded(ScrollingImageAssembler::pngData(rgb)), rgb));

    EXPECT_THROW(ScrollingImageAssembler::pngData(QImage()), Error);
}

TEST(ScrollingImageAssembler, PreviewFitsTheSizeAndNeverEnlarges) {
    ScrollingImageAssembler tall(captureBudget);
    QImage stitched(1000, 5000, QImage::Format_RGB32);
    stitched.fill(Qt::red);
    // The temporary painter is destroyed at the end of the statement, so painting is finished
    // before the image is handed to the assembler.
    QPainter(&stitched).fillRect(0, 2500, 1000, 2500, Qt::blue);
    ASSERT_EQ(tall.append(stitched), Result::added);
    const auto preview = tall.preview(QSizeF(480, 1200));
    ASSERT_TRUE(preview);
    // The limits allow scales of 480 / 1000 = 0.48 and 1200 / 5000 = 0.24. The smaller one wins
    // and keeps the proportions: 240 x 1200.
    EXPECT_EQ(preview->size(), QSize(240, 1200));
    EXPECT_EQ(preview->pixel(120, 10), qRgb(255, 0, 0));
    EXPECT_EQ(preview->pixel(120, 1190), qRgb(0, 0, 255));

    ScrollingImageAssembler small(captureBudget);
    ASSERT_EQ(small.append(filled(100, 200, Qt::green)), Result::added);
    // The scale could be 4.8 here but is capped at 1, so a small capture keeps its own size.
    EXPECT_EQ(small.preview(QSizeF(480, 1200))->size(), QSize(100, 200));
    // A side below one pixel has no room for a picture and gives no preview, which callers must
    // check for before using the result.
    EXPECT_FALSE(small.preview(QSizeF(0.5, 1200)));
    EXPECT_FALSE(small.preview(QSizeF(480, 0.5)));
    // The height limits the scale to 1 / 200, which would make the width half a pixel. It still
    // comes out as 1, so a very thin preview does not vanish.
    EXPECT_EQ(small.preview(QSizeF(1, 1))->size(), QSize(1, 1));
}

TEST(ScrollingImageAssembler, PreviewPlacesEveryStripWithoutGaps) {
    // Strips of varied heights (one of a single row) scaled by 1/7: every preview row is
    // painted, none left transparent between two strips.
    ScrollingImageAssembler assembler(captureBudget);
    const QImage page = noisePage(256, 4000, 21);
    int top = 0;
    ASSERT_EQ(assembler.append(frameAt(page, 0, 700)), Result::added);
    // The steps add up to 833, for a height of 1533 and a preview of 1533 / 7 = 219 rows. The
    // one-row strip covers only a seventh of a preview row, so strip edges fall inside rows and
    // rounding them carelessly would leave gaps.
    for (int step : {13, 170, 1, 333, 47, 260, 9}) {
        top += step;
        ASSERT_EQ(assembler.append(frameAt(page, top, 700)), Result::added) << step;
    }
    const auto preview = assembler.preview(QSizeF(480, assembler.height() / 7.0));
    ASSERT_TRUE(preview);
    for (int y = 0; y < preview->height(); ++y)
        ASSERT_EQ(qAlpha(preview->pixel(5, y)), 255) << y;
}

TEST(ScrollingImageAssembler, ReassemblesARealScrollUnderAFixedHeader) {
    // A window of 600 rows with a 40-row toolbar that stays put, over a long text page
    // scrolled in random steps: sometimes not at all, sometimes a little back up.
    const int frameHeight = 600;
    const QImage page = textPage(480, 9000, 23);
    QImage header(480, 40, QImage::Format_RGB32);
    header.fill(QColor(60, 60, 70));
    QPainter(&header).fillRect(10, 10, 200, 20, QColor(200, 200, 90));

    ScrollingImageAssembler assembler(captureBudget);
    ASSERT_EQ(assembler.append(frameWithHeader(header, page, 0, frameHeight)), Result::added);
    // The fixed seed replays the same scroll on each run. The generator's output is set by the C++
    // standard, and taking remainders, unlike the standard distributions, keeps the positions the
    // same across libraries.
    std::mt19937 random(99);
    int accepted = 0; // scroll position of the last accepted frame
    // The toolbar leaves 560 rows for the page, so the last position is 9000 - 560 = 8440. The
    // loop ends only when a frame there has been accepted, so the whole page gets covered.
    const int last = page.height() - (frameHeight - header.height());
    while (accepted < last) {
        const int roll = int(random() % 10);
        int top = accepted;
        if (roll == 0) {
            // Near the top this is clamped to 0, which can equal the accepted position. The checks
            // below therefore go by the resulting position and not by the roll.
            top = std::max(0, accepted - 1 - int(random() % 200)); // back up
        } else if (roll > 1) {
            // An advance of at most 400 of the 560 page rows leaves at least 160 in common with
            // the accepted frame, enough to find the shift.
            top = std::min(last, accepted + 1 + int(random() % 400));
        }
        const Result result = assembler.append(frameWithHeader(header, page, top, frameHeight));
        if (top > accepted) {
            ASSERT_EQ(result, Result::added) << accepted << " -> " << top;
            // Follows the assembler's own reference, which moves only when a frame is added. The
            // other two branches leave it alone.
            accepted = top;
        } else if (top == accepted) {
            ASSERT_EQ(result, Result::unchanged) << top;
        } else {
            ASSERT_EQ(result, Result::unmatched) << accepted << " -> " << top;
            ASSERT_EQ(assembler.alignment(), Alignment::aboveCapturedEnd);
        }
    }
    // The toolbar is in each frame but must appear once, at the top: 40 + 9000 = 9040 rows. A copy
    // of it further down would show up as a pixel difference.
    QImage original(480, header.height() + page.height(), QImage::Format_RGB32);
    QPainter painter(&original);
    painter.drawImage(0, 0, header);
    painter.drawImage(0, header.height(), page);
    // Ends painting before the image is compared, as the painter itself lives until the end of the
    // test.
    painter.end();
    EXPECT_EQ(assembler.height(), original.height());
    EXPECT_TRUE(samePixels(decoded(assembler.pngData()), original));
}

namespace {

struct ScrollStep {
    int top;                  // the page row at the frame's top
    std::optional<int> wheel; // wheel steps since the last frame, where reported
};

// Offers frames of `frame(top)` at each step's position, as a user scrolling down
// the page would show them, and says what the assembler made of each.
template <typename Frame>
std::vector<Result> scrollThrough(ScrollingImageAssembler& assembler, const std::vector<ScrollStep>& steps,
                                  Frame frame) {
    std::vector<Result> results;
    // Wheel steps added up since the last accepted frame, the same span over which the assembler
    // measures the shift. It stays empty as long as no step reports the wheel, which is different
    // from a reported 0.
    std::optional<int> sinceAccepted;
    for (const ScrollStep& step : steps) {
        if (step.wheel)
            sinceAccepted = sinceAccepted.value_or(0) + *step.wheel;
        results.push_back(assembler.append(frame(step.top), sinceAccepted));
        // Steps carry over a frame that was not added. If 2 steps end in a refused frame and 3
        // more follow, the next frame is offered with 5, because it is still compared with the
        // older one.
        if (results.back() == Result::added)
            sinceAccepted.reset();
    }
    return results;
}

// Wheel-like scrolling from the top of the page to its end: `linesPerStep` lines a step,
// up to `mostSteps` steps between two frames, sometimes none.
std::vector<ScrollStep> wheelScroll(int lineHeight, int linesPerStep, int mostSteps, int last, unsigned seed,
                                    bool reportWheel) {
    std::mt19937 random(seed);
    // The first frame has nothing before it to measure from, so it carries no wheel steps.
    std::vector<ScrollStep> steps{{0, std::nullopt}};
    int top = 0;
    while (top < last) {
        // Gives 0 to mostSteps turns. With 0 the same position is offered again, which should come
        // back as unchanged.
        const int turns = int(random() % unsigned(mostSteps + 1));
        // The last move is cut short at the end of the page, so it can cover fewer rows than its
        // reported turns suggest. The wheel is thus a hint that the pixels may overrule.
        top = std::min(last, top + turns * linesPerStep * lineHeight);
        steps.push_back({top, reportWheel ? std::optional<int>(turns) : std::nullopt});
    }
    return steps;
}

} // namespace

TEST(ScrollingImageAssembler, StitchesRepetitivePagesExactly) {
    // Pages of lines that repeat, scrolled line by line as a terminal or a log viewer
    // does with the wheel: every stitched picture is the page, pixel for pixel.
    const int width = 640;
    const int lineHeight = 15;
    const int frameHeight = 600; // 40 lines
    const QImage counterLog = counterLogPage(width, 400, lineHeight);
    const QImage oneDistinctPerScreen = repeatedLinesPage(width, 400, lineHeight, 40);
    QImage header(width, 70, QImage::Format_RGB32);
    header.fill(QColor(40, 44, 52));
    QPainter(&header).fillRect(12, 20, 300, 30, QColor(220, 220, 120));
    QImage footer(width, 64, QImage::Format_RGB32);
    footer.fill(QColor(225, 230, 240));
    QPainter(&footer).fillRect(width - 212, 16, 200, 32, QColor(60, 120, 200));
    // Page rows visible between the fixed edges: 600 - 70 - 64 = 466. This also sets how far the
    // page can scroll, so frames and end position must use the same value.
    const int inner = frameHeight - header.height() - footer.height();

    struct Case {
        const char* name;
        const QImage* page;
        bool edges;
        int linesPerStep;
        int mostSteps; // between two frames
        bool wheel;
    };
    const Case cases[] = {
        {"a log whose lines differ in a counter", &counterLog, false, 3, 2, false},
        {"the log, five lines a step", &counterLog, false, 5, 2, false},
        // Without the wheel, a frame every line: once the distinct line has left the
        // frame, a move of several lines may look the same as one of fewer.
        {"identical lines, one distinct line a screen", &oneDistinctPerScreen, false, 1, 1, false},
        {"identical lines, five lines a step, with the wheel", &oneDistinctPerScreen, false, 5, 2, true},
        {"the log between a fixed header and footer", &counterLog, true, 3, 2, false},
        {"identical lines between a fixed header and footer, with the wheel", &oneDistinctPerScreen, true, 5,
         2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage& page = *c.page;
        const int visible = c.edges ? inner : frameHeight;
        // Both kinds of frame are 600 rows high whatever the case, since a frame of another size
        // would be refused as lost.
        auto frame = [&](int top) {
            return c.edges ? frameWithEdges(header, page, footer, top, frameHeight)
                           : frameAt(page, top, frameHeight);
        };
        ScrollingImageAssembler assembler(captureBudget);
        const std::vector<ScrollStep> steps =
            wheelScroll(lineHeight, c.linesPerStep, c.mostSteps, page.height() - visible, 7, c.wheel);
        const std::vector<Result> results = scrollThrough(assembler, steps, frame);
        // Comparing neighbouring positions is enough here because the scroll never goes up: a
        // frame that moved was added, so the previous position is also that of the accepted frame.
        // The first frame is covered by the final height and pixel checks.
        for (std::size_t i = 1; i < steps.size(); ++i) {
            const Result expected = steps[i].top == steps[i - 1].top ? Result::unchanged : Result::added;
            ASSERT_EQ(results[i], expected) << "frame " << i << " at " << steps[i].top;
        }
        // The header belongs once at the top and the footer once at the very end. A footer left
        // behind at an earlier join would break the pixel comparison.
        const QImage whole = c.edges ? pageWithEdges(header, page, footer) : page;
        EXPECT_EQ(assembler.height(), whole.height());
        EXPECT_TRUE(samePixels(decoded(assembler.pngData()), whole));
    }
}

TEST(ScrollingImageAssembler, TheWheelDecidesBetweenEquallyGoodShifts) {
    // Identical lines with a distinct one every 40, in frames of 40 lines scrolled 12
    // lines at a time: where the distinct line leaves the frame and the next one is not
    // in it yet, a move of 12 lines looks the same as one of fewer. The wheel (6 steps
    // of 2 lines) tells them apart once one move the frames alone place showed how far
    // a step goes.
    const int lineHeight = 15;
    const QImage page = repeatedLinesPage(480, 300, lineHeight, 40);
    // This move teaches the scale: 60 rows for 2 steps is 30 rows a step. The later 6 steps then
    // point to 180 rows, which is 12 lines. Without such a clear move first, the step count could
    // not be turned into rows.
    std::vector<ScrollStep> steps{{0, std::nullopt}, {4 * lineHeight, 2}}; // the distinct line stays in sight
    for (int top = 16 * lineHeight; top <= page.height() - 600; top += 12 * lineHeight)
        steps.push_back({top, 6});

    ScrollingImageAssembler withWheel(captureBudget);
    const std::vector<Result> results =
        scrollThrough(withWheel, steps, [&](int top) { return frameAt(page, top, 600); });
    EXPECT_TRUE(std::ranges::all_of(results, [](Result r) { return r == Result::added; }));
    // The capture ends where the last frame ends, which need not be the end of the page, so the
    // comparison stops there too.
    const int end = steps.back().top + 600;
    EXPECT_EQ(withWheel.height(), end);
    EXPECT_TRUE(samePixels(decoded(withWheel.pngData()), frameAt(page, 0, end)));

    // Without it, the smallest advance is taken and the picture comes out too short.
    ScrollingImageAssembler withoutWheel(captureBudget);
    // Clears the wheel in the same list, so both runs see identical frames and differ only in the
    // hint.
    for (ScrollStep& step : steps)
        step.wheel.reset();
    scrollThrough(withoutWheel, steps, [&](int top) { return frameAt(page, top, 600); });
    // Only the direction of the error is checked: identical lines hide part of some moves, so rows
    // are missing, but the exact loss is not part of the contract.
    EXPECT_LT(withoutWheel.height(), end);
}
