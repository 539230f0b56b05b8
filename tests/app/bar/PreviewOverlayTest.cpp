// The preview overlay: its title for each kind, what it shows of links, files
// and images (scaled, or the text when the image does not decode), and its
// header on one line or two.
#include "app/bar/preview/PreviewOverlay.h"
#include "app/bar/preview/PreviewOverlayContent.h"
#include "core/model/ClipType.h"
#include "tests/app/bar/BarStoreFixture.h"

#include <QBuffer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace brovik::testing {
namespace {

// Makes a real PNG of the given size in memory, so that the decoding tests need no image files.
// The fill matters, since a new QImage holds uninitialised pixels.
QByteArray png(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

TEST(PreviewOverlayContent, TheTitleOrTheNameOfTheKind) {
    using PreviewOverlayContent::title;
    // A title of the clipping's own wins over the name of its kind, which is used when there is
    // none.
    EXPECT_EQ(title(QStringLiteral("Invoice"), qint16(ClipType::image)), QStringLiteral("Invoice"));
    EXPECT_EQ(title(std::nullopt, qint16(ClipType::text)), QStringLiteral("Text"));
    EXPECT_EQ(title(std::nullopt, qint16(ClipType::link)), QStringLiteral("Link"));
    EXPECT_EQ(title(std::nullopt, qint16(ClipType::image)), QStringLiteral("Image"));
    EXPECT_EQ(title(std::nullopt, qint16(ClipType::file)), QStringLiteral("File"));
    // A number that matches none of the kinds above falls back to "Text".
    EXPECT_EQ(title(std::nullopt, 42), QStringLiteral("Text"));
}

// The longer side is limited to 1400 pixels and the proportions are kept: 4000 x 1000 becomes 1400
// x 350, since 1000 * 1400 / 4000 = 350. A smaller image keeps its size and is not enlarged.
TEST(PreviewOverlayContent, ImagesAreDecodedScaledDown) {
    const std::optional<QImage> large = PreviewOverlayContent::decodeImage(png({4000, 1000}));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), QSize(1400, 350));
    const std::optional<QImage> small = PreviewOverlayContent::decodeImage(png({40, 30}));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(40, 30));
    // Data that cannot be decoded gives no image, which is what lets the overlay fall back to
    // text.
    EXPECT_FALSE(PreviewOverlayContent::decodeImage(QByteArray("not an image")));
}

class PreviewOverlayTest : public BarStoreTest {
protected:
    // Stores a clipping with the given content, as the overlay's model is made from a stored
    // clipping. The fixed time keeps the tests independent of the clock.
    Clipping* saved(const ClipContent& content) {
        Clipping* clipping = Clipping::create(context());
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(at(0));
        clipping->populate(content);
        save();
        return clipping;
    }
};

TEST_F(PreviewOverlayTest, LinksAndFilesShowTheirTextAndAnUnreadableImageItsPreview) {
    const Clipping* link =
        saved(*ClipContent::parseLink(QStringLiteral("https://example.org/a/long/path?q=1")));
    PreviewOverlayContent::Model model = PreviewOverlayContent::of(*link);
    EXPECT_EQ(model.title, QStringLiteral("Link"));
    EXPECT_EQ(model.text, QStringLiteral("https://example.org/a/long/path?q=1"));
    EXPECT_FALSE(model.imageData);

    const Clipping* files = saved(ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                                                      QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"))}));
    model = PreviewOverlayContent::of(*files);
    EXPECT_EQ(model.title, QStringLiteral("File"));
    EXPECT_FALSE(model.thumbnail);
    // Several files are listed as plain paths, one on each line.
    EXPECT_EQ(model.text, QStringLiteral("/tmp/a.txt\n/tmp/b.txt"));

    // Begins like a PNG but holds no picture, so the clipping counts as an image until decoding
    // fails.
    Clipping* broken = saved(ClipContent::image(QByteArray("\x89PNG broken")));
    broken->setPreview(QStringLiteral("Screenshot of the invoice"));
    save();
    PreviewOverlay overlay(PreviewOverlayContent::of(*broken), false);
    overlay.resize(700, 300);
    overlay.show();
    // The text view appears after the decoding has failed, not on construction, so the test waits
    // for it for up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.textView() != nullptr; }, 5000));
    EXPECT_EQ(overlay.textView()->toPlainText(), QStringLiteral("Screenshot of the invoice"));
    EXPECT_FALSE(overlay.imageView());
    EXPECT_EQ(overlay.titleLabel()->text(), QStringLiteral("Image"));
}

TEST_F(PreviewOverlayTest, AnImageIsShownFittedAndTheHeaderFollowsTheLayout) {
    const Clipping* image = saved(ClipContent::image(png({3000, 1000})));
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "wide");
        PreviewOverlay overlay(PreviewOverlayContent::of(*image), compact);
        // The room is larger than needed in both directions, so the overlay gets its full 700 x
        // 300.
        overlay.setGeometry(PreviewOverlay::frameIn(QRect(0, 0, 1200, 800)));
        EXPECT_EQ(overlay.size(), QSize(700, 300));
        overlay.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return overlay.imageView() && !overlay.imageView()->pixmap().isNull(); }, 5000));
        // Measured in logical pixels, as the widget's width and height are. On a high-density
        // screen the raw pixmap size would be larger and the comparison wrong.
        const QSize shown = overlay.imageView()->pixmap().deviceIndependentSize().toSize();
        EXPECT_LE(shown.width(), overlay.imageView()->width());
        EXPECT_LE(shown.height(), overlay.imageView()->height());
        EXPECT_FALSE(overlay.textView());
        // In the compact layout the title's centre lies above the top of the buttons, which means
        // two lines. In the wide one both centres agree within 4 pixels, which means a shared
        // line.
        const int titleRow = overlay.titleLabel()->geometry().center().y();
        const int buttonsRow = overlay.closeButton()->geometry().center().y();
        if (compact)
            EXPECT_LT(titleRow, overlay.closeButton()->geometry().top());
        else
            EXPECT_NEAR(titleRow, buttonsRow, 4);
        EXPECT_LT(overlay.markupButton()->geometry().left(), overlay.closeButton()->geometry().left());
    }
    // A narrow bar gets a narrower overlay.
    EXPECT_EQ(PreviewOverlay::frameIn(QRect(0, 0, 240, 700)).size(), QSize(240, 300));
}

TEST_F(PreviewOverlayTest, TheButtonsRunTheirCallbacks) {
    const Clipping* text = saved(ClipContent::text(QStringLiteral("hello")));
    PreviewOverlay overlay(PreviewOverlayContent::of(*text), false);
    int closes = 0, pins = 0;
    overlay.onClose = [&] { ++closes; };
    overlay.onPinToScreen = [&] { ++pins; };
    overlay.closeButton()->click();
    overlay.markupButton()->click();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(pins, 1);
    // Text needs no decoding, so its view is there at once, without showing the overlay or
    // waiting.
    ASSERT_TRUE(overlay.textView());
    EXPECT_TRUE(overlay.textView()->isReadOnly());
    EXPECT_EQ(overlay.textView()->toPlainText(), QStringLiteral("hello"));
}

} // namespace

// The overlay ends 18 pixels above the bar's lower edge and keeps at least 18 pixels free on each
// side. For the low bar the bottom is 790 + 290 - 18 = 1062, so the top is 762, and centring gives
// x = (1920 - 700) / 2 = 610. The narrow bar leaves a width of 400 - 36 = 364. For the bar at the
// top the bottom is 182, so a full height would start at -118; the top is held at 0 and the height
// shrinks to 182.
TEST(PreviewOverlayPlacement, AboveALowBottomBarWithTheRoomItMayHave) {
    const QRect screen(0, 0, 1920, 1080);
    const struct {
        const char* name;
        QRect bar;
        QRect expected;
    } cases[] = {
        // A 290-pixel bar: the full 300 pixels, reaching 28 pixels above the bar.
        {"low bar", QRect(0, 790, 1920, 290), QRect(610, 762, 700, 300)},
        // A narrow bar: as wide as the bar allows.
        {"narrow bar", QRect(100, 880, 400, 200), QRect(118, 762, 364, 300)},
        // Near the top of the screen: no higher than the screen.
        {"bar at the top", QRect(0, 0, 1920, 200), QRect(610, 0, 700, 182)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreviewOverlay::frameAbove(c.bar, screen), c.expected);
    }
}

} // namespace brovik::testing
