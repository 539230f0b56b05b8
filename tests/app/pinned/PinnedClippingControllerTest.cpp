// The pinned window's decisions without widgets: size and place, keys, copying
// into the history and the clipboard, saving, and reading its clipping.
#include "app/pinned/PinnedClippingController.h"
#include "app/markup/PinnedImageAnnotation.h"
#include "app/markup/PinnedImageDocument.h"
#include "app/markup/PinnedImageRenderer.h"
#include "app/pinned/PinnedClippingState.h"
#include "app/pinned/PinnedClippingWindowModel.h"
#include "app/textrecognition/TextRecognitionError.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/services/PasteService.h"
#include "tests/support/FakePasteboard.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::ScriptedDialogs;
using Model = PinnedClippingWindowModel;

namespace {

// Format_RGB32 has no alpha channel, so every test picture is opaque. The default white gives the
// red of rectangleMark() something to stand out from when a test checks a pixel.
QByteArray png(int width, int height, QColor colour = Qt::white) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return testimages::encoded(image);
}

// The type stays at its default, which the reading test expects to be titled "Text". The binary
// content is a scrap of RTF: enough for rtfData() to have a value, so that a test can tell a
// formatted copy from a plain one.
PinnedClippingSource textSource(const QString& text) {
    return {.content = ClipContent::text(text), .binaryContent = QByteArrayLiteral("{\\rtf1 x}")};
}

// The preview matters when the data cannot be read as a picture: the state then shows "Invoice 42"
// as its text. The excerpt test also uses the same words as recognised text, to make the two
// collide.
PinnedClippingSource imageSource(const QByteArray& data) {
    return {.type = ClipType::image,
            .content = ClipContent::image(data),
            .preview = QStringLiteral("Invoice 42")};
}

// The left edge runs along x = 10 from y = 10 to y = 150, and tests rely on that: one looks for
// red at (10, 80), another selects the mark at (10, 50). On pictures smaller than 200 by 150 part
// of the outline lies outside, which must not change the size of the result.
PinnedImageAnnotation rectangleMark() {
    PinnedImageAnnotation mark;
    mark.tool = PinnedImageTool::rectangle;
    mark.points = {QPointF(10, 10), QPointF(200, 150)};
    mark.color = QColor(255, 0, 0);
    mark.width = 6;
    return mark;
}

TEST(PinnedClippingWindowModel, OpensAtTheSizeOfItsPicture) {
    struct Case {
        std::optional<QSizeF> picture;
        std::optional<QRectF> screen;
        QSizeF size;
    };
    // Width and height are bounded separately. For 800 x 600 on a 1440 x 875 screen the width is
    // 800 + 2 * 24 = 848, while the height stops at 700, four fifths of 875. The large picture
    // gets 840, the same share of 1050, and a width of 1200. A small picture still gets 720 x 284,
    // and with no screen or no picture a fixed size comes back.
    const Case cases[] = {
        {QSizeF(3000, 2000), QRectF(0, 0, 1920, 1050), {1200, 840}},
        {QSizeF(200, 100), QRectF(0, 0, 1920, 1050), {720, 284}},
        {QSizeF(800, 600), QRectF(0, 0, 1440, 875), {848, 700}},
        {QSizeF(200, 100), QRectF(0, 0, 1440, 875), {720, 284}},
        {QSizeF(3000, 2000), std::nullopt, {820, 644}},
        {std::nullopt, QRectF(0, 0, 1920, 1050), {480, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.picture ? c.picture->width() : 0) << "x" << (c.picture ? c.picture->height() : 0));
        EXPECT_EQ(Model::contentSize(c.picture, c.screen), c.size);
    }
    // A picture that fits opens at 100 %: the canvas, the window less its
    // controls, holds the picture and its 24-point margins.
    for (const double controls : {116.0, 155.0, 170.0}) {
        const QSizeF size = Model::contentSize(QSizeF(400, 300), QRectF(0, 0, 1920, 1050), controls);
        // This repeats the canvas's scaling: the smaller of the two ratios, capped at 1. With
        // controls of 155 the window must be at least 400 + 48 = 448 wide and 300 + 48 + 155 = 503
        // high. The cap returns the literal 1.0, so the exact comparison holds whenever both
        // ratios reach 1 and fails as soon as one side is too short.
        const double fit = std::min({(size.width() - 48) / 400, (size.height() - controls - 48) / 300, 1.0});
        EXPECT_EQ(fit, 1.0) << controls;
    }
    EXPECT_EQ(Model::minimumSize(false), QSizeF(400, 260));
    EXPECT_EQ(Model::minimumSize(true), QSizeF(700, 284));
}

TEST(PinnedClippingWindowModel, PlacesTheWindowInsideTheScreenUnderThePoint) {
    // The screens touch at x = 1280 but differ vertically: the first spans y = 24 to 800, the
    // second 0 to 768. A frame clamped against the wrong screen therefore gives a visibly
    // different result on both axes.
    const QList<QRectF> screens{QRectF(0, 24, 1280, 776), QRectF(1280, 0, 1024, 768)};
    const std::optional<QRectF> primary = screens.first();
    struct Case {
        QSizeF size;
        QPointF point;
        QRectF frame;
    };
    // The frame is centred on the point, then pushed inside the chosen screen. For (640, 400) that
    // is 640 - 200 = 440 and 400 - 150 = 250. For (1270, 790) the centred x of 1070 would overrun,
    // so it becomes 1280 - 400 = 880, and y becomes 800 - 300 = 500. A window too big for the
    // screen cannot satisfy both sides: x ends at 1280 - 1400 = -120, keeping the right edge, and
    // y at 24, keeping the top.
    const Case cases[] = {
        {{400, 300}, {640, 400}, {440, 250, 400, 300}},   // room all round
        {{400, 300}, {0, 799}, {0, 500, 400, 300}},       // the bottom-left corner
        {{400, 300}, {1270, 790}, {880, 500, 400, 300}},  // the bottom-right one
        {{400, 300}, {1290, 700}, {1280, 468, 400, 300}}, // the second screen holds the point
        {{400, 300}, {1280, 400}, {1280, 250, 400, 300}}, // the edge both share: the right one
        {{400, 300}, {5000, 5000}, {880, 500, 400, 300}}, // on no screen: the primary one
        {{1400, 900}, {640, 400}, {-120, 24, 1400, 900}}, // larger: right and top edges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(Model::placedFrame(c.size, c.point, screens, primary), c.frame);
    }
}

TEST(PinnedClippingState, ReadsItsClipping) {
    struct Case {
        const char* name;
        PinnedClippingSource source;
        QString title;
        QString text;
        // Whether the state is expected to have an image document, whatever the type of the
        // clipping: a file clipping can have one too.
        bool picture;
        bool rtf;
    };
    QTemporaryDir dir;
    const QString pngFile = dir.filePath(QStringLiteral("shot.png"));
    const QString textFile = dir.filePath(QStringLiteral("notes.txt"));
    {
        // The inner block ends before any state is built, so both QFile objects are destroyed, and
        // with that flushed and closed, by the time the files are read.
        QFile out(pngFile);
        out.open(QIODevice::WriteOnly);
        out.write(png(40, 30));
        QFile text(textFile);
        text.open(QIODevice::WriteOnly);
        text.write("plain words");
    }
    const QUrl pngURL = QUrl::fromLocalFile(pngFile);
    const QUrl textURL = QUrl::fromLocalFile(textFile);
    // A file clipping gets its picture from a thumbnail or, without one, from a single file that
    // is itself an image; two files without a thumbnail give none. Its text is the local paths,
    // one per line. RTF is reported for the text clipping only: the image case carries binary
    // content as well, and it must not be taken for RTF.
    const Case cases[] = {
        {"untitled text", textSource(QStringLiteral("hello")), "Text", "hello", false, true},
        {"titled text",
         {.title = QStringLiteral("Mine"), .content = ClipContent::text(QStringLiteral("x"))},
         "Mine",
         "x",
         false,
         false},
        {"link",
         {.type = ClipType::link, .content = ClipContent::link(QUrl(QStringLiteral("https://a.example/b")))},
         "Link",
         "https://a.example/b",
         false,
         false},
        {"two files without a thumbnail",
         {.type = ClipType::file, .content = ClipContent::files({pngURL, textURL})},
         "File",
         pngFile + "\n" + textFile,
         false,
         false},
        {"one PNG file",
         {.type = ClipType::file, .content = ClipContent::files({pngURL})},
         "File",
         pngFile,
         true,
         false},
        {"one text file with a thumbnail",
         {.type = ClipType::file, .content = ClipContent::files({textURL}), .thumbnailData = png(8, 8)},
         "File",
         textFile,
         true,
         false},
        {"image",
         {.type = ClipType::image, .content = ClipContent::image(png(5, 5)), .binaryContent = "rtf?"},
         "Image",
         "",
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinnedClippingState state(c.source);
        EXPECT_EQ(state.title(), c.title);
        EXPECT_EQ(state.text(), c.text);
        EXPECT_EQ(state.imageDocument() != nullptr, c.picture);
        EXPECT_EQ(state.rtfData().has_value(), c.rtf);
        EXPECT_FALSE(state.error());
    }
    EXPECT_EQ(Model::windowTitle(std::nullopt, PinnedClippingState(imageSource(png(5, 5)))),
              QStringLiteral("Image clipping"));
}

TEST(PinnedClippingState, APictureThatCannotBeReadOpensAsTextWithAnError) {
    // Two ways to fail: a correct PNG signature followed by rubbish, and a header that announces
    // 40000 x 40000 pixels. Both must end in the same state, with no document, the preview as text
    // and an error, so that the window still has something to show.
    for (const QByteArray& data :
         {QByteArrayLiteral("\x89PNG\r\n\x1a\n broken"), testimages::pngHeaderOnly(40000, 40000)}) {
        PinnedClippingState state(imageSource(data));
        EXPECT_FALSE(state.imageDocument());
        EXPECT_EQ(state.text(), QStringLiteral("Invoice 42"));
        ASSERT_TRUE(state.error());
        EXPECT_TRUE(state.error()->startsWith(QStringLiteral("Could not open the image: ")))
            << state.error()->toStdString();
    }
    // One past the reader's limit is refused from its header, with its size.
    PinnedClippingState huge(imageSource(testimages::pngHeaderOnly(20000, 20000)));
    EXPECT_FALSE(huge.imageDocument());
    ASSERT_TRUE(huge.error());
    EXPECT_TRUE(huge.error()->contains(QStringLiteral("20000 × 20000"))) << huge.error()->toStdString();
}

class PinnedCopyTest : public ::testing::Test {
protected:
    // Builds a window model whose effects all land in this fixture's members. The callbacks
    // capture the fixture and look at failHistory when they run, so a test can switch failure on
    // after the model exists. Without a renderer the copy is finished when the call returns; with
    // one it completes later, through the event loop. The model works on the caller's state, so
    // tests declare the state first and let it outlive the model.
    Model model(PinnedClippingState& state, PinnedImageRenderer* renderer = nullptr) {
        return Model(state, {.pasteService = &paste,
                             .pasteboard = &pasteboard,
                             .settings = &settings,
                             .dialogs = &dialogs,
                             .onCopyToHistory =
                                 [this](const ClipContent& content, bool hasEdits) {
                                     // Throwing before the push means that a failed save leaves no
                                     // entry behind, so the size of history counts successful
                                     // saves only.
                                     if (failHistory)
                                         throw Error(CocoaError::domain, CocoaError::fileWriteUnknown,
                                                     QStringLiteral("The disk is full."));
                                     history.push_back({content, hasEdits});
                                 },
                             .onCopyExcerptToHistory =
                                 [this](const QString& text) {
                                     if (failHistory)
                                         throw Error(CocoaError::domain, CocoaError::fileWriteUnknown,
                                                     QStringLiteral("The disk is full."));
                                     excerpts << text;
                                 },
                             .close = [this] { ++closes; },
                             .setWindowOpacity = [this](double value) { opacities << value; },
                             .copyRenderer = renderer});
    }

    // What this window last wrote to the clipboard; nothing written reads as empty.
    PasteboardContents written() const { return pasteboard.lastWrite.value_or(PasteboardContents{}); }

    // The order of these members matters: settings is built on defaults and paste on settings, and
    // C++ constructs members in the order of declaration.
    UserDefaults defaults;
    AppSettings settings{defaults};
    PasteService paste{settings, nullptr, [] { return false; }, [] {}};
    brovik::testing::FakePasteboard pasteboard;
    ScriptedDialogs dialogs;
    // Each whole-clipping copy with its "has edits" flag. Excerpts go into a separate list, so a
    // test can tell which of the two callbacks a copy took.
    std::vector<std::pair<ClipContent, bool>> history;
    QStringList excerpts;
    QList<double> opacities;
    // Closing only counts here; the model stays usable, so a test can go on copying after a close.
    int closes = 0;
    bool failHistory = false;
};

TEST_F(PinnedCopyTest, ASmallCopyOfAnEditedPictureKeepsTheFullSizeInTheHistory) {
    PinnedClippingState state(imageSource(png(3000, 2000)));
    state.imageDocument()->addAnnotation(rectangleMark());
    Model window = model(state);
    EXPECT_TRUE(window.copyClipping(true, PinnedImageCopySize::small));

    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0].second);
    const QImage full = QImage::fromData(history[0].first.imageData());
    EXPECT_EQ(full.size(), QSize(3000, 2000));
    // (10, 80) lies on the left edge of the mark. The tolerance of 12 allows for small colour
    // differences from drawing, while the white background would still fail.
    EXPECT_TRUE(testimages::closeTo(full.pixelColor(10, 80), QColor(255, 0, 0), 12)); // the mark is in it
    ASSERT_TRUE(written().pngData);
    EXPECT_LT(QImage::fromData(*written().pngData).width(), 3000);
    EXPECT_EQ(state.feedback(), QStringLiteral("Copied"));
    EXPECT_EQ(closes, 1);

    // Every edit undone: no edits any more, though one could be redone.
    state.imageDocument()->undo();
    // The flag must follow the marks that are in the picture now, not the existence of an undo
    // history: after one add and one undo nothing is drawn, so the copy counts as unedited.
    window.copyClipping(false);
    EXPECT_FALSE(history.back().second);
}

// The window's own copies render, encode and reduce on the worker: the call
// returns at once, the state says a copy is running, a second copy meanwhile
// is ignored, and the copy is of the picture as it was when asked for.
TEST_F(PinnedCopyTest, APictureIsCopiedOffTheInterfaceThread) {
    PinnedClippingState state(imageSource(png(1500, 1000)));
    state.imageDocument()->addAnnotation(rectangleMark());
    PinnedImageRenderer renderer;
    Model window = model(state, &renderer);
    EXPECT_TRUE(window.copyClipping(true, PinnedImageCopySize::small));
    EXPECT_TRUE(state.isCopying());
    // Nothing may reach the history before the worker has finished; an entry here would mean that
    // the work was done inside the call.
    EXPECT_TRUE(history.empty());
    EXPECT_FALSE(window.copyClipping(false));              // one copy at a time
    state.imageDocument()->addAnnotation(rectangleMark()); // after asking: not in this copy
    // qWaitFor keeps processing events while it waits, which the finished copy needs in order to
    // be delivered back to this thread. A plain sleep would block that delivery. The 20 seconds
    // are an upper limit, not a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isCopying(); }, 20000));

    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0].second);
    EXPECT_EQ(QImage::fromData(history[0].first.imageData()).size(), QSize(1500, 1000));
    ASSERT_TRUE(written().pngData);
    // The small size keeps the proportions: 1500 x 1000 brought to a width of 640 gives 1000 * 640
    // / 1500 = 426.7, rounded to 427. The history entry above stays at the full size.
    EXPECT_EQ(QImage::fromData(*written().pngData).size(), QSize(640, 427));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(state.feedback(), QStringLiteral("Copied"));

    // A failing history save is said, and the clipboard keeps what it had.
    failHistory = true;
    // The first copy has already written to the clipboard. Forgetting that write is what lets the
    // last check show that the failed copy wrote nothing.
    pasteboard.lastWrite.reset();
    // With a renderer, true means that the copy was started. The failure is known only once the
    // worker is done, and then shows up in the state's error.
    EXPECT_TRUE(window.copyClipping(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isCopying(); }, 20000));
    EXPECT_TRUE(state.error());
    EXPECT_FALSE(pasteboard.lastWrite);
}

TEST_F(PinnedCopyTest, AFailedHistorySaveLeavesTheClipboardAndTheWindowAlone) {
    PinnedClippingState state(imageSource(png(50, 40)));
    Model window = model(state);
    failHistory = true;
    // perform() answers true although the copy fails, so its result tells that the action was
    // taken, not that it succeeded. The history is saved before the clipboard is written and the
    // window closed; that order is why a failure leaves both as they were.
    EXPECT_TRUE(window.perform(Model::keyAction(Qt::Key_Return, {}, {}))); // Return: copy and close
    EXPECT_FALSE(written().pngData || written().string);
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(state.feedback());
    ASSERT_TRUE(state.error());
    // The whole text is compared because it is built from several parts: what failed, that the
    // clipping is still open, the error's own words with its domain and code, and the way out
    // through saving a file.
    EXPECT_EQ(*state.error(),
              QStringLiteral("Could not copy the clipping and update history. Your clipping is still "
                             "open. The disk is full. (NSCocoaErrorDomain 512). Use Save as… to keep "
                             "a file copy."));

    PinnedClippingState text(textSource(QStringLiteral("one two")));
    Model textWindow = model(text);
    // Unlike perform(), copyExcerpt() reports the failed save itself by returning false.
    EXPECT_FALSE(textWindow.copyExcerpt(QStringLiteral("two")));
    EXPECT_TRUE(
        text.error()->startsWith(QStringLiteral("Could not copy the selected text and update history.")));
    EXPECT_FALSE(written().string);
}

TEST_F(PinnedCopyTest, ExcerptsAndTheWholeText) {
    PinnedClippingState text(textSource(QStringLiteral("one two")));
    Model window = model(text);
    // An empty selection is refused outright, so it makes no entry in either list.
    EXPECT_FALSE(window.copyExcerpt(QString()));
    EXPECT_TRUE(window.copyExcerpt(QStringLiteral("two")));
    EXPECT_EQ(excerpts, QStringList{QStringLiteral("two")});
    EXPECT_EQ(written().string, QStringLiteral("two"));
    // The source has RTF, but that describes the whole text. A part of it goes out as plain text
    // only.
    EXPECT_FALSE(written().rtfData);

    // All of it is the clipping itself.
    EXPECT_TRUE(window.copyExcerpt(QStringLiteral("one two")));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history[0].second);
    EXPECT_EQ(history[0].first.plainText(), QStringLiteral("one two"));
    EXPECT_EQ(closes, 0);

    // Text read from a picture is copied as text even when it equals the preview.
    PinnedClippingState image(imageSource(png(20, 20)));
    Model imageWindow = model(image);
    // The last argument marks the text as read from the picture. It turns off the comparison with
    // the clipping's own text, so the words arrive in excerpts and history keeps the single entry
    // from the first window.
    EXPECT_TRUE(imageWindow.copyExcerpt(QStringLiteral("Invoice 42"), true));
    EXPECT_EQ(excerpts.last(), QStringLiteral("Invoice 42"));
    EXPECT_EQ(written().string, QStringLiteral("Invoice 42"));
    EXPECT_EQ(history.size(), 1u);
}

TEST_F(PinnedCopyTest, AllOfATextWithOtherLineEndsIsTheClipping) {
    // Text views hand a selection over with line feeds.
    for (const QString& stored : {QStringLiteral("one\r\ntwo\r\n"), QStringLiteral("one\rtwo\r")}) {
        // Only history is cleared for each round. The excerpts list is left alone, since it has to
        // stay empty through both: the selection must be recognised as the whole text although the
        // stored one ends its lines with "\r\n" or "\r".
        history.clear();
        PinnedClippingState text(textSource(stored));
        Model window = model(text);
        EXPECT_TRUE(window.copyExcerpt(QStringLiteral("one\ntwo\n")));
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].first.plainText(), stored); // the clipping as stored
        EXPECT_TRUE(excerpts.isEmpty());
    }
}

// The one file of a file clipping that is gone, or is no plain file, stands
// for nothing: the window copies and saves the picture it shows.
TEST_F(PinnedCopyTest, AFileThatIsGoneOrNoPlainFileGivesWayToThePicture) {
    // Both cases carry a thumbnail, so a picture is available whatever happens to the file.
    QTemporaryDir dir;
    const QString deleted = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(QImage::fromData(png(30, 40)).save(deleted));
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        // Runs after the state has been built, so that the file can vanish while its window is
        // open.
        std::function<void()> afterOpening;
    };
    const Case cases[] = {
        {"deleted after it was pinned", deleted, [&] { QFile::remove(deleted); }},
        {"a pipe (opening it would wait for a writer)", fifo, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinnedClippingState state({.type = ClipType::file,
                                   .content = ClipContent::files({QUrl::fromLocalFile(c.path)}),
                                   .thumbnailData = png(30, 40)});
        ASSERT_TRUE(state.imageDocument());
        c.afterOpening();
        // The deleted file was still there when the state was constructed. The answer must
        // therefore come from the disk at the time of asking, not from something remembered at
        // opening.
        EXPECT_FALSE(state.standsForFiles());
        Model window = model(state);
        EXPECT_TRUE(window.copyClipping(false));
        EXPECT_EQ(history.back().first.type(), ClipType::image);
        EXPECT_TRUE(written().pngData);
        EXPECT_TRUE(written().fileURLs.isEmpty());
        EXPECT_EQ(state.saveKind(), PinnedClippingState::SaveKind::png);
        // Copying and saving have to agree: what is saved must be the picture as well, here
        // recognised by the thumbnail's 30 x 40.
        EXPECT_EQ(QImage::fromData(state.dataForSaving()).size(), QSize(30, 40));
    }
}

TEST_F(PinnedCopyTest, AnUneditedFileClippingCopiesItsFilesNotItsThumbnail) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("%PDF-1.4 pretend");
    // Closing flushes the bytes to disk; the save further down copies this file and is compared
    // with them byte for byte.
    out.close();
    const QList<QUrl> files{QUrl::fromLocalFile(path)};
    PinnedClippingState state(
        {.type = ClipType::file, .content = ClipContent::files(files), .thumbnailData = png(30, 40)});
    ASSERT_TRUE(state.imageDocument());
    Model window = model(state);
    window.copyClipping(false);
    EXPECT_EQ(history.back().first.type(), ClipType::file);
    EXPECT_EQ(written().fileURLs, files);

    // The scripted answer to the save dialog. The chosen name differs from the original, so the
    // check reads a new file, while the suggested name must still be that of the pinned file.
    dialogs.saveFiles = {dir.filePath(QStringLiteral("copy.pdf"))};
    window.saveClipping();
    QFile saved(dir.filePath(QStringLiteral("copy.pdf")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArrayLiteral("%PDF-1.4 pretend"));
    EXPECT_EQ(dialogs.saveChoices.back().suggestedName, QStringLiteral("report.pdf"));

    // Marked up, it is a picture again.
    state.imageDocument()->addAnnotation(rectangleMark());
    // One mark is enough to change what the clipping stands for: the file on disk does not contain
    // it, so copying the file would lose the edit.
    window.copyClipping(false);
    EXPECT_EQ(history.back().first.type(), ClipType::image);
    EXPECT_TRUE(history.back().second);
}

TEST(PinnedClippingWindowModel, Keys) {
    using A = Model::KeyAction;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Model::KeyContext plain{};
    const Model::KeyContext typing{.editableTextFocused = true};
    const Model::KeyContext sheet{.sheetShown = true};
    const Model::KeyContext selected{.textSelected = true};
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        Model::KeyContext context;
        A action;
    };
    // While text is being edited or a sheet is shown, Return gives no action, and undo is likewise
    // left alone during typing. Modifiers must match exactly, so Ctrl+Alt+Z and Shift+Delete do
    // nothing; the keypad flag that comes with Enter is the exception. Ctrl+C depends on the
    // context: with text selected it copies the selection, otherwise the clipping.
    const Case cases[] = {
        {Qt::Key_Return, {}, plain, A::done},
        {Qt::Key_Enter, Qt::KeypadModifier, plain, A::done},
        {Qt::Key_Return, {}, typing, A::none},
        {Qt::Key_Return, {}, sheet, A::none},
        {Qt::Key_Backspace, {}, plain, A::deleteSelection},
        {Qt::Key_Delete, {}, plain, A::deleteSelection},
        {Qt::Key_Delete, {}, sheet, A::none},
        {Qt::Key_Delete, Qt::ShiftModifier, plain, A::none},
        {Qt::Key_C, ctrl, plain, A::copy},
        {Qt::Key_C, ctrl, selected, A::copySelection},
        {Qt::Key_S, ctrl, plain, A::save},
        {Qt::Key_Z, ctrl, plain, A::undo},
        {Qt::Key_Z, ctrl, typing, A::none},
        {Qt::Key_Z, ctrl | Qt::ShiftModifier, plain, A::redo},
        {Qt::Key_Z, ctrl | Qt::AltModifier, plain, A::none},
        {Qt::Key_Z, ctrl | Qt::MetaModifier, plain, A::none},
        {Qt::Key_W, ctrl, plain, A::close},
        {Qt::Key_X, ctrl, plain, A::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.key << " " << c.modifiers.toInt());
        EXPECT_EQ(Model::keyAction(c.key, c.modifiers, c.context), c.action);
    }
}

TEST_F(PinnedCopyTest, EscapeDropsTheToolThenCloses) {
    PinnedClippingState state(imageSource(png(100, 80)));
    state.imageDocument()->chooseTool(PinnedImageTool::pen);
    Model window = model(state);
    // Escape undoes one thing at a time. The first press uses itself up on the chosen pen, and
    // only a press with no tool left closes the window.
    window.escape();
    EXPECT_FALSE(state.imageDocument()->tool());
    EXPECT_EQ(closes, 0);
    window.escape();
    EXPECT_EQ(closes, 1);
}

TEST_F(PinnedCopyTest, DisplayModeDropsToolAndSelectionAndKeepsCopying) {
    PinnedClippingState state(imageSource(png(100, 80)));
    PinnedImageDocument& document = *state.imageDocument();
    document.addAnnotation(rectangleMark());
    // The point lies on the left edge of the mark, at x = 10, and inside the 100 x 80 picture; the
    // right edge, at x = 200, could not be hit there. The assertion below makes sure that there is
    // a selection for display mode to drop.
    document.selectAnnotationAt(false, QPointF(10, 50), 4);
    ASSERT_TRUE(document.selectedIndex());
    Model window = model(state);
    window.toggleDisplayMode();
    EXPECT_TRUE(state.isDisplayMode());
    EXPECT_FALSE(document.selectedIndex());
    // With the selection gone there is nothing to delete. The false result also protects the mark
    // from being removed by a key press while it cannot be seen as selected.
    EXPECT_FALSE(window.deleteSelection());
    EXPECT_TRUE(window.perform(Model::KeyAction::copy));
    EXPECT_EQ(history.size(), 1u);
    window.toggleDisplayMode();
    EXPECT_FALSE(state.isDisplayMode());
}

class PinnedSaveTest : public PinnedCopyTest {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // A file that cannot be opened reads as empty, so a save that wrote nothing fails the
    // comparison with the expected bytes.
    static QByteArray readAll(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(PinnedSaveTest, WritesTextAsIsAndPicturesAsPngWithTheirMarks) {
    PinnedClippingState text({.title = QStringLiteral("Notes"),
                              .content = ClipContent::text(QStringLiteral("Grüße\nzwei Zeilen"))});
    dialogs.saveFiles = {path("notes.txt")};
    const auto saved = PinnedClippingController::saveToFile(text, &settings, dialogs);
    EXPECT_TRUE(saved.saved);
    // Byte equality covers the encoding and the line end: the umlauts must be UTF-8, the line feed
    // must stay single, and nothing may be added before or after the text.
    EXPECT_EQ(readAll(path("notes.txt")), QStringLiteral("Grüße\nzwei Zeilen").toUtf8());
    EXPECT_TRUE(dialogs.saveChoices[0].suggestedName.startsWith(QStringLiteral("clipping ")));
    EXPECT_TRUE(dialogs.saveChoices[0].suggestedName.endsWith(QStringLiteral(".txt")));

    // The source is a JPEG on purpose: once marked it must still be written as PNG, which the
    // signature check below proves. The mark reaches beyond the 30 x 20 picture, and the size must
    // not grow with it.
    PinnedClippingState image(imageSource(testimages::encoded(QImage::fromData(png(30, 20)), "JPEG")));
    image.imageDocument()->addAnnotation(rectangleMark());
    dialogs.saveFiles = {path("photo.png")};
    EXPECT_TRUE(PinnedClippingController::saveToFile(image, &settings, dialogs).saved);
    const QByteArray written = readAll(path("photo.png"));
    EXPECT_TRUE(written.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(written).size(), QSize(30, 20));
    EXPECT_EQ(dialogs.saveChoices[1].filter, QStringLiteral("PNG image (*.png)"));
}

TEST_F(PinnedSaveTest, FromTheWindow) {
    // Several files cannot be saved as one, so the save falls back on their paths as text. The
    // paths need not exist for that.
    PinnedClippingState state(
        {.type = ClipType::file,
         .content = ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/a b")),
                                        QUrl::fromLocalFile(QStringLiteral("/tmp/c"))})});
    // Set before the model is made, so the opacities list holds only what the model itself asks
    // for during the save.
    state.setOpacity(0.6);
    Model window = model(state);

    window.saveClipping(); // cancelled: open, and the chosen opacity again
    // The window is made fully opaque for the dialog and returned to 0.6 afterwards. The cancelled
    // dialog, with no scripted answer, shows that the restoring does not depend on a successful
    // save.
    EXPECT_EQ(opacities, (QList<double>{1, 0.6}));
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(dialogs.saveChoices.back().filter, QStringLiteral("Plain text (*.txt)"));
    EXPECT_EQ(dialogs.saveChoices.back().message, QStringLiteral("Save the file paths as a text document."));

    // The folder is not created beforehand, so the write fails. The window has to stay open, or
    // the user would lose the clipping along with the failed save.
    dialogs.saveFiles = {path("missing-folder/paths.txt")};
    window.saveClipping();
    ASSERT_TRUE(state.error());
    EXPECT_TRUE(state.error()->startsWith(QStringLiteral("Could not save the clipping: ")));
    EXPECT_EQ(closes, 0);

    dialogs.saveFiles = {path("paths.txt")};
    window.saveClipping();
    // The paths are written as plain local ones: the space stays a space instead of "%20", and no
    // line feed follows the last path.
    EXPECT_EQ(readAll(path("paths.txt")), QByteArrayLiteral("/tmp/a b\n/tmp/c"));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(history.empty()); // saving never touches the history
    EXPECT_FALSE(written().string);
}

TEST_F(PinnedSaveTest, AnUnavailableDefaultFolderIsSaidInTheDialog) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("exports")));
    settings.setClippingSaveFolder(path("exports"));
    PinnedClippingState state(textSource(QStringLiteral("x")));
    // No answer is scripted, so nothing is saved; only what the dialog was offered matters here.
    PinnedClippingController::saveToFile(state, &settings, dialogs);
    EXPECT_EQ(dialogs.saveChoices.back().directory, path("exports"));
    EXPECT_TRUE(dialogs.saveChoices.back().message.isEmpty());

    // The setting still names the folder after it is removed. Each save must look at the disk
    // again, then leave the directory empty and explain why in the dialog.
    ASSERT_TRUE(QDir(path("exports")).removeRecursively());
    PinnedClippingController::saveToFile(state, &settings, dialogs);
    EXPECT_TRUE(dialogs.saveChoices.back().directory.isEmpty());
    EXPECT_EQ(dialogs.saveChoices.back().message,
              QStringLiteral("Your default save folder is unavailable. Choose another folder below."));
}

// A save offers the export name of the moment, whatever the title; an
// unedited file clipping offers its file's own name.
TEST(PinnedClippingState, SaveOffersTheExportName) {
    // A fixed offset of 3600 seconds, one hour ahead of UTC, together with a fixed time keeps the
    // expected names independent of the machine's clock and zone. 10:15:37 turns into "10.15.37",
    // as a colon is not allowed in file names everywhere.
    const QTimeZone zone = QTimeZone(3600);
    const QDateTime now(QDate(2026, 12, 18), QTime(10, 15, 37), zone);
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report.pdf"));
    QFile out(report);
    // The file has to exist: a file clipping whose file is gone counts as a picture, and would
    // then be offered a generated name instead of "report.pdf".
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
    out.close();
    struct Case {
        const char* name;
        PinnedClippingSource source;
        QString offered;
    };
    PinnedClippingSource notes = textSource(QStringLiteral("x"));
    notes.title = QStringLiteral("Notes");
    PinnedClippingSource screenshot = imageSource(png(4, 4));
    screenshot.title = QStringLiteral("Screenshot");
    const Case cases[] = {
        {"titled text", notes, QStringLiteral("clipping 2026-12-18 10.15.37.txt")},
        {"untitled text", textSource(QStringLiteral("x")),
         QStringLiteral("clipping 2026-12-18 10.15.37.txt")},
        {"a picture", screenshot, QStringLiteral("clipping 2026-12-18 10.15.37.png")},
        {"a file",
         {.type = ClipType::file,
          .content = ClipContent::files({QUrl::fromLocalFile(report)}),
          .thumbnailData = png(4, 4)},
         QStringLiteral("report.pdf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PinnedClippingState(c.source).suggestedFileName(now, zone), c.offered);
    }
}

// Recognition, with a recogniser the test answers by hand.
class PinnedRecognitionTest : public ::testing::Test {
protected:
    PinnedRecognitionTest()
        : state(imageSource(png(60, 40))) {
        state.setRecognizer(
            [this](const QImage&, std::shared_ptr<TaskCancellation>, TextRecognitionGate::Completion done) {
                // Keeping the completion instead of calling it leaves the recognition running
                // until answer() is called. The size of pending thus also counts how many
                // recognitions were really started.
                pending.push_back(std::move(done));
            });
    }
    void answer(std::size_t index, TextRecognitionGate::Outcome outcome) {
        // at() throws for an index that was not started, so a missing recognition fails the test
        // rather than reading past the end.
        pending.at(index)(std::move(outcome));
        QCoreApplication::processEvents(); // delivered on the interface thread
    }

    PinnedClippingState state;
    std::vector<TextRecognitionGate::Completion> pending;
};

TEST_F(PinnedRecognitionTest, StartingTwiceRunsOnce) {
    state.startRecognition();
    state.startRecognition();
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_TRUE(state.showsExtractedText());
    EXPECT_EQ(state.recognitionPhase(), TextRecognitionPhase::recognizing);
    answer(0, QStringLiteral("Total 12"));
    EXPECT_EQ(state.recognitionPhase(), TextRecognitionPhase::found);
    EXPECT_EQ(state.extractedText(), QStringLiteral("Total 12"));
}

TEST_F(PinnedRecognitionTest, Outcomes) {
    struct Case {
        const char* name;
        TextRecognitionGate::Outcome outcome;
        TextRecognitionPhase phase;
        bool sheet;
        bool error;
    };
    // An empty result and a timeout have phases of their own and keep the sheet open without an
    // error. A cancelled outcome changes nothing by itself, so the phase stays at recognizing;
    // whoever cancels sets the next one. Only a real failure closes the sheet and puts its message
    // into the error.
    const Case cases[] = {
        {"empty", QString(), TextRecognitionPhase::empty, true, false},
        {"timed out", TextRecognitionError::make(TextRecognitionError::timedOut),
         TextRecognitionPhase::timedOut, true, false},
        {"cancelled", CancellationError::make(), TextRecognitionPhase::recognizing, true, false},
        {"failed", Error(QStringLiteral("Brovik.TextRecognizer"), 3, QStringLiteral("No engine.")),
         TextRecognitionPhase::idle, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one state, and the cancelled one leaves it at recognizing, where another
        // start would be ignored. Going back to idle lets the next case begin, and clearing
        // pending makes index 0 its own completion.
        state.setRecognitionPhase(TextRecognitionPhase::idle);
        state.setError(std::nullopt);
        pending.clear();
        state.startRecognition();
        answer(0, c.outcome);
        EXPECT_EQ(state.recognitionPhase(), c.phase);
        EXPECT_EQ(state.showsExtractedText(), c.sheet);
        EXPECT_EQ(state.error().has_value(), c.error);
        if (c.error) {
            EXPECT_EQ(*state.error(), QStringLiteral("Could not extract text: No engine."));
        }
    }
}

TEST_F(PinnedRecognitionTest, ALateResultAfterCancelIsDropped) {
    state.startRecognition();
    state.cancelRecognition();
    // cancelRecognition() is followed by setting the phase by hand, so the check after the late
    // answer can tell whether that answer overwrote it with found.
    state.setRecognitionPhase(TextRecognitionPhase::cancelled);
    answer(0, QStringLiteral("late"));
    EXPECT_EQ(state.recognitionPhase(), TextRecognitionPhase::cancelled);
    EXPECT_TRUE(state.extractedText().isEmpty());

    // Retry runs a new recognition whose answer counts.
    state.startRecognition();
    // The dropped completion is still in the list at index 0, so the retry is the second entry and
    // is answered with index 1.
    ASSERT_EQ(pending.size(), 2u);
    answer(1, QStringLiteral("fresh"));
    EXPECT_EQ(state.extractedText(), QStringLiteral("fresh"));
}

TEST(PinnedClippingState, TextHasNothingToRecognise) {
    PinnedClippingState state(textSource(QStringLiteral("x")));
    state.startRecognition();
    // No recogniser is installed here: a text clipping has no picture, so the start must return
    // before needing one, and without opening the sheet.
    EXPECT_EQ(state.recognitionsStarted(), 0);
    EXPECT_FALSE(state.showsExtractedText());
}

} // namespace
