/*
 * Checks how an application gets its icon and its header colour, from the lookup of an icon to the
 * painted header. The colour comes from the icon's own pixels when they have a clear hue, and
 * otherwise from a hash of the identifier that picks a palette entry. A fake source that counts
 * its calls shows that answers are remembered, while the real desktop source is run against entry
 * files and pictures written to temporary folders. The image helpers are also tested directly on
 * small painted pictures.
 */
#include "app/cards/ApplicationIcons.h"
#include "app/cards/DesktopIconSource.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// An icon source that answers from a table and counts the questions.
class FakeIconSource final : public ApplicationIconSource {
public:
    QHash<QString, QImage> icons;
    int* asked;
    explicit FakeIconSource(int* counter)
        : asked(counter) {}
    // Counted before the table is consulted, so a question without an answer counts as well;
    // otherwise a repeated miss would go unnoticed.
    std::optional<QImage> iconForApplication(const QString& identifier) override {
        ++*asked;
        if (icons.contains(identifier))
            return icons.value(identifier);
        return std::nullopt;
    }
};

QImage filled(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

TEST(ApplicationIconsTest, Djb2AndThePalette) {
    // Each step multiplies the hash by 33 and adds the character: 5381 * 33 + 97 = 177670, then *
    // 33 + 98 = 5863208, then * 33 + 99 = 193485963. Its last digit, 3, is the palette index
    // expected for "abc" below.
    EXPECT_EQ(ApplicationIcons::djb2(5381, QStringLiteral("abc")), 193485963);
    EXPECT_EQ(ApplicationIcons::djb2(5381, QString()), 5381);
    // Scalar values, not UTF-16 units: one astral character counts once.
    EXPECT_EQ(ApplicationIcons::djb2(0, QString::fromUcs4(U"\U0001F600")), 0x1F600);

    EXPECT_EQ(ApplicationIcons::fallbackColor(QStringLiteral("abc")).rgba(), 0xFF34C759);
    // Empty gives index 0's colour although its hash (5381) would give index 1.
    EXPECT_EQ(ApplicationIcons::fallbackColor(QString()).rgba(), 0xFF29ABE2);

    // A hash that wraps below zero picks by its magnitude.
    const QString wrapping = QStringLiteral("org.example.a-rather-long-application-identifier");
    const std::int64_t h = ApplicationIcons::djb2(5381, wrapping);
    // Stops the test if the identifier no longer wraps, since the comparison after it would then
    // not cover the negative case. The sign is turned before the remainder because a negative
    // remainder cannot be a palette index.
    ASSERT_LT(h, 0);
    EXPECT_EQ(ApplicationIcons::fallbackColor(wrapping).rgba(),
              ApplicationIcons::fallbackPalette()[std::uint64_t(-h) % 10]);
}

TEST(ApplicationIconsTest, HeaderColoursAreWorkedOutOncePerApplication) {
    int asked = 0;
    auto source = std::make_unique<FakeIconSource>(&asked);
    source->icons.insert(QStringLiteral("org.example.red"), filled(48, 48, Qt::red));
    source->icons.insert(QStringLiteral("org.example.grey"), filled(48, 48, Qt::gray));
    ApplicationIcons icons(std::move(source));

    EXPECT_EQ(icons.headerColor(std::nullopt).rgba(), 0xFF29ABE2);
    EXPECT_EQ(asked, 0); // no identifier: nothing looked up, nothing remembered

    EXPECT_EQ(icons.headerColor(QStringLiteral("org.example.red")).rgba(), QColor(Qt::red).rgba());
    // A grey icon has no hue: the palette colour of its identifier.
    EXPECT_EQ(icons.headerColor(QStringLiteral("org.example.grey")),
              ApplicationIcons::fallbackColor(QStringLiteral("org.example.grey")));
    // An application without a desktop entry: no icon, a palette colour, asked once.
    EXPECT_EQ(icons.headerColor(QStringLiteral("abc")).rgba(), 0xFF34C759);
    EXPECT_EQ(icons.headerColor(QString()).rgba(), 0xFF29ABE2);
    const int afterFirst = asked;
    for (int card = 0; card < 50; ++card) {
        EXPECT_FALSE(icons.applicationIcon(QStringLiteral("abc")));
        icons.headerColor(QStringLiteral("abc"));
        icons.headerColor(QStringLiteral("org.example.red"));
        EXPECT_TRUE(icons.applicationIcon(QStringLiteral("org.example.red")));
    }
    EXPECT_EQ(asked, afterFirst);
    // One question each for the red, grey, "abc" and empty identifiers. An empty identifier is
    // thus looked up, unlike a missing one. The icon and the colour share the remembered answer,
    // and "no icon" is remembered too, so the fifty rounds add nothing.
    EXPECT_EQ(asked, 4);
}

TEST(ApplicationIconsTest, AccentColours) {
    // Pure red everywhere: full saturation and brightness.
    const auto red = ApplicationIcons::iconAccentColor(filled(48, 48, QColor(255, 0, 0)));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->rgba(), QColor(255, 0, 0).rgba());

    // A dull colour comes out at least 0.65 saturated and 0.8 bright.
    const auto dull = ApplicationIcons::iconAccentColor(filled(48, 48, QColor(120, 80, 80)));
    ASSERT_TRUE(dull);
    // The input has saturation 40 / 120 = 0.33 and brightness 120 / 255 = 0.47, both under the
    // minimum, so both are raised to it while the hue stays at red.
    EXPECT_NEAR(dull->hsvSaturationF(), 0.65, 0.01);
    EXPECT_NEAR(dull->valueF(), 0.8, 0.01);
    EXPECT_NEAR(dull->hsvHueF(), 0.0, 0.01);

    // Equal weight in two buckets far apart: the lower bucket wins.
    QImage split = filled(48, 48, QColor(0, 0, 255));
    // The temporary painter is destroyed at the end of this statement, so painting has ended
    // before the image is read. Red covers columns 0 to 23 and blue the other 24, which makes the
    // weights equal.
    QPainter(&split).fillRect(0, 0, 24, 48, QColor(255, 0, 0));
    EXPECT_EQ(ApplicationIcons::iconAccentColor(split)->rgba(), QColor(255, 0, 0).rgba());

    // Four ways for a pixel not to count: no saturation, too dark, fully transparent, and not
    // opaque enough. An alpha of 150 is refused here although trimming below accepts 128, so the
    // two limits differ.
    for (const QColor& none :
         {QColor(Qt::gray), QColor(20, 0, 0), QColor(0, 0, 0, 0), QColor(255, 0, 0, 150)})
        EXPECT_FALSE(ApplicationIcons::iconAccentColor(filled(48, 48, none))) << qPrintable(none.name());
    // Too few coloured pixels: a total weight below 2.
    QImage speck = filled(48, 48, Qt::white);
    speck.setPixelColor(3, 3, Qt::red);
    EXPECT_FALSE(ApplicationIcons::iconAccentColor(speck));
}

TEST(ApplicationIconsTest, TrimmingToTheOpaqueBounds) {
    QImage single(128, 128, QImage::Format_ARGB32);
    single.fill(Qt::transparent);
    single.setPixelColor(70, 20, Qt::blue);
    const QImage one = ApplicationIcons::trimToOpaqueBounds(single);
    EXPECT_EQ(one.size(), QSize(1, 1));
    EXPECT_EQ(one.pixelColor(0, 0).rgba(), QColor(Qt::blue).rgba());

    QImage framed(128, 128, QImage::Format_ARGB32);
    framed.fill(Qt::transparent);
    // Covers columns 10 to 109 and rows 30 to 69, so the bounds must include both edge pixels to
    // give 100 x 40.
    QPainter(&framed).fillRect(10, 30, 100, 40, QColor(0, 200, 0, 128)); // half opaque counts
    EXPECT_EQ(ApplicationIcons::trimToOpaqueBounds(framed).size(), QSize(100, 40));

    // With nothing opaque there are no bounds to cut to, and the picture comes back at its own 64
    // x 64 rather than at the 128 x 128 that a small icon is otherwise drawn at.
    QImage clear(64, 64, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_EQ(ApplicationIcons::trimToOpaqueBounds(clear).size(), QSize(64, 64)); // untrimmed

    // A small icon is drawn at 128 x 128 first.
    EXPECT_EQ(ApplicationIcons::trimToOpaqueBounds(filled(16, 16, Qt::red)).size(), QSize(128, 128));
}

TEST(ApplicationIconsTest, GradientAndHeaderSurfacePaint) {
    const QLinearGradient gradient = colourPickerGradient(QRectF(0, 0, 10, 100));
    ASSERT_EQ(gradient.stops().size(), 7);
    EXPECT_EQ(gradient.finalStop(), QPointF(0, 100));
    QImage header(200, 40, QImage::Format_ARGB32_Premultiplied);
    header.fill(Qt::white);
    QPainter painter(&header);
    paintHeaderSurface(painter, QRectF(0, 0, 200, 40), QColor(255, 0, 0), QPalette());
    painter.end();
    EXPECT_NE(header.pixelColor(1, 1), QColor(Qt::white));             // tinted
    // Row 39 is the last of the 40 rows, so the line is expected along the bottom edge.
    EXPECT_NE(header.pixelColor(100, 39), header.pixelColor(100, 30)); // the hairline
}

class DesktopIconSourceTest : public ::testing::Test {
protected:
    QTemporaryDir applications;
    QTemporaryDir pixmaps;

    // ASSERT_TRUE returns from the function it stands in and so needs one that returns void;
    // writeIcon returns a path and has to use EXPECT_TRUE. The file is closed, and its bytes
    // written out, when the QFile goes out of scope.
    void writeEntry(const QString& id, const QByteArray& body) {
        QFile file(QDir(applications.path()).filePath(id + QStringLiteral(".desktop")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\n" + body);
    }
    QString writeIcon(const QString& folder, const QString& name, const QColor& color) {
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(filled(64, 64, color).save(path));
        return path;
    }
};

TEST_F(DesktopIconSourceTest, FindsIconsByEntryIDWindowClassAndPixmapName) {
    const QString file = writeIcon(applications.path(), QStringLiteral("editor.png"), Qt::green);
    writeEntry(QStringLiteral("org.example.Editor"), "Name=Editor\nIcon=" + file.toUtf8() + "\n");
    writeEntry(QStringLiteral("viewer"), "Name=Viewer\nStartupWMClass=ViewerWindow\nIcon=viewer-icon\n");
    writeIcon(pixmaps.path(), QStringLiteral("viewer-icon.png"), Qt::blue);
    writeEntry(QStringLiteral("iconless"), "Name=Nothing\n");
    writeEntry(QStringLiteral("relative"), "Name=Relative\nIcon=../editor.png\n");

    DesktopIconSource source({applications.path()}, {pixmaps.path()});
    const auto editor = source.iconForApplication(QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->pixelColor(5, 5).rgba(), QColor(Qt::green).rgba());
    // Found through StartupWMClass, as no entry file has this name. Its Icon value has neither
    // folder nor suffix, so the picture has to come from the pixmap folder. The "VIEWER" lookup
    // below shows that letter case does not matter for an entry ID.
    const auto viewer = source.iconForApplication(QStringLiteral("ViewerWindow"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->pixelColor(5, 5).rgba(), QColor(Qt::blue).rgba());
    EXPECT_TRUE(source.iconForApplication(QStringLiteral("VIEWER")));
    EXPECT_FALSE(source.iconForApplication(QStringLiteral("iconless")));
    EXPECT_FALSE(source.iconForApplication(QStringLiteral("relative")));
    EXPECT_FALSE(source.iconForApplication(QStringLiteral("org.example.Missing")));
    EXPECT_FALSE(source.iconForApplication(QString()));
}

} // namespace
