#include "app/pinned/PinnedClippingController.h"
#include "app/pinned/PinnedClippingState.h"
#include "tests/support/ScriptedDialogs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::ScriptedDialogs;

namespace {

TEST(PinnedClippingController, CentresThePanelInsideTheScreenUnderThePoint) {
    const QList<QRectF> screens{QRectF(0, 24, 1280, 776), QRectF(1280, 0, 1024, 768)};
    const QRectF primary = screens.first();
    const QSizeF size(400, 300);
    struct Case {
        QPointF point;
        QRectF frame;
    };
    const Case cases[] = {
        {{640, 400}, {440, 250, 400, 300}},   // room all round
        {{10, 30}, {0, 24, 400, 300}},        // pushed in from the top-left corner
        {{1270, 790}, {880, 500, 400, 300}},  // and from the bottom-right one
        {{1290, 700}, {1280, 468, 400, 300}}, // the second screen holds the point
        {{5000, 5000}, {880, 500, 400, 300}}, // on no screen: inside the primary one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(PinnedClippingController::centredFrame(size, c.point, screens, primary), c.frame);
    }
}

TEST(PinnedClippingController, SuggestedFileNamesAreSafe) {
    struct Case {
        QString title;
        bool image;
        QString name;
    };
    const Case cases[] = {
        {"Meeting notes", false, "Meeting notes.txt"},       {"Screenshot", true, "Screenshot.png"},
        {"../../etc/passwd", false, "etc passwd.txt"},       {".hidden", false, "hidden.txt"},
        {"a:b*c?\"d\"<e>|f\\g", false, "a b c d e f g.txt"}, {"...", true, "Clipping.png"},
    };
    for (const Case& c : cases) {
        PinnedClippingState state;
        state.title = c.title;
        if (c.image)
            state.imageData = QByteArray("x");
        EXPECT_EQ(state.suggestedFileName(), c.name) << c.title.toStdString();
    }
}

class PinnedSaveTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    static QByteArray readAll(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
};

TEST_F(PinnedSaveTest, WritesTextAsIsAndImagesAsPng) {
    PinnedClippingState text;
    text.title = QStringLiteral("Notes");
    text.text = QStringLiteral("Grüße\nzwei Zeilen");
    dialogs.saveFiles = {path("notes.txt")};
    EXPECT_FALSE(PinnedClippingController::saveToFile(text, dialogs));
    EXPECT_EQ(readAll(path("notes.txt")), QStringLiteral("Grüße\nzwei Zeilen").toUtf8());
    ASSERT_EQ(dialogs.saveChoices.size(), 1u);
    EXPECT_EQ(dialogs.saveChoices[0].suggestedName, QStringLiteral("Notes.txt"));

    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    PinnedClippingState image;
    image.title = QStringLiteral("Photo");
    image.imageData = jpeg;
    dialogs.saveFiles = {path("photo.png")};
    EXPECT_FALSE(PinnedClippingController::saveToFile(image, dialogs));
    const QByteArray written = readAll(path("photo.png"));
    EXPECT_TRUE(written.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(written).size(), QSize(30, 20));
}

TEST_F(PinnedSaveTest, CancelWritesNothingAndFailuresAreReported) {
    PinnedClippingState text;
    text.title = QStringLiteral("Notes");
    text.text = QStringLiteral("hello");
    EXPECT_FALSE(PinnedClippingController::saveToFile(text, dialogs)); // cancelled
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    dialogs.saveFiles = {path("missing-folder/notes.txt")};
    const std::optional<Error> unwritable = PinnedClippingController::saveToFile(text, dialogs);
    ASSERT_TRUE(unwritable);
    EXPECT_EQ(unwritable->code, CocoaError::fileWriteUnknown);
    EXPECT_FALSE(unwritable->localizedDescription().isEmpty());

    PinnedClippingState broken;
    broken.title = QStringLiteral("Broken");
    broken.imageData = QByteArrayLiteral("not an image");
    dialogs.saveFiles = {path("broken.png")};
    EXPECT_TRUE(PinnedClippingController::saveToFile(broken, dialogs));
    EXPECT_FALSE(QFile::exists(path("broken.png")));
}

} // namespace
