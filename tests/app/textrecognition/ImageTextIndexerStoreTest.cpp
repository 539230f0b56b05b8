// The indexer over a real history store, recognising with the application's gate
// (Tesseract): search finds words that appear only inside an image.
#include "app/textrecognition/ImageTextIndexer.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "platform/tesseract/TesseractRecognizer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace brovik {
namespace {

QByteArray renderedPNG(const QString& text) {
    QImage image(900, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(30, 75, text);
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return buffer.data();
}

bool runUntil(const std::function<bool()>& condition, int milliseconds = 240'000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

QStringList titles(const QList<Clipping*>& clippings) {
    QStringList list;
    for (const Clipping* clipping : clippings)
        list.append(clipping->title().value_or(QString()));
    return list;
}

TEST(ImageTextIndexerStoreTest, SearchFindsWordsThatAppearOnlyInsideImages) {
    PersistenceController::Options options;
    options.inMemory = true;
    PersistenceController controller(options);
    auto index = std::make_shared<ImageTextIndex>();
    ClippingStore store(controller.viewContext(), index);
    ASSERT_NE(
        store.captureSaved({.content = ClipContent::image(renderedPNG(QStringLiteral("quokkaline harbour"))),
                            .sourceAppName = QStringLiteral("Viewer"),
                            .sourceBundleID = QStringLiteral("org.example.viewer"),
                            .suggestedTitle = QStringLiteral("harbour picture")}),
        nullptr);
    EXPECT_TRUE(store.searchAll(QStringLiteral("quokkaline")).isEmpty());

    // A gate over Tesseract as the application's, with deadlines far off (a loaded
    // machine running sanitizer builds is slow), asked at user priority: a niced
    // background worker would make the test's length depend on the machine's load.
    auto tesseract = std::make_shared<TesseractRecognizer>();
    auto gate = TextRecognitionGate::make(
        [tesseract](const QImage& image, TextRecognitionRequest& request) {
            return tesseract->recognize(image, request);
        },
        std::chrono::minutes(10), std::chrono::minutes(10));
    int changes = 0;
    ImageTextIndexer indexer(
        store, [&] { ++changes; },
        [gate](const QByteArray& data, std::shared_ptr<TaskCancellation> task,
               TextRecognitionGate::Completion done) {
            gate->recognizeData(data, TextRecognitionKind::user, std::move(task), std::move(done));
        });
    indexer.schedule();
    ASSERT_TRUE(runUntil([&] { return changes == 1; }));
    EXPECT_EQ(titles(store.searchAll(QStringLiteral("quokkaline"))),
              QStringList{QStringLiteral("harbour picture")});
    ASSERT_TRUE(runUntil([&] { return !indexer.isRunning(); }));

    // A later capture changes the history, which starts the next pass by itself.
    ASSERT_NE(
        store.captureSaved({.content = ClipContent::image(renderedPNG(QStringLiteral("velvet lighthouse"))),
                            .sourceAppName = QStringLiteral("Viewer"),
                            .sourceBundleID = QStringLiteral("org.example.viewer"),
                            .suggestedTitle = QStringLiteral("second picture")}),
        nullptr);
    ASSERT_TRUE(runUntil([&] { return changes == 2; }));
    EXPECT_EQ(titles(store.searchAll(QStringLiteral("velvet"))),
              QStringList{QStringLiteral("second picture")});
    EXPECT_TRUE(indexer.failed().isEmpty());
    // Its worker may still hold an engine: it ends before the program does.
    EXPECT_TRUE(gate->shutDown(std::chrono::seconds(30)));
}

// Across a restart: the texts recorded before it are read back from the index
// file, and no image that has an entry is recognised again; an image whose
// recognition was under way at the quit is recognised after it.
TEST(ImageTextIndexerStoreTest, AfterARestartOnlyImagesWithoutAnEntryAreRecognised) {
    QTemporaryDir folder;
    PersistenceController::Options options;
    options.storeAt = folder.filePath(QStringLiteral("Brovik.sqlite"));
    const std::optional<QString> indexFile = ImageTextIndex::fileLocation(*options.storeAt);
    ASSERT_TRUE(indexFile);
    QStringList recognised;
    std::vector<TextRecognitionGate::Completion> held; // recognitions under way, never answered
    const auto recognizer = [&](bool answer) {
        return [&, answer](const QByteArray& data, std::shared_ptr<TaskCancellation>,
                           TextRecognitionGate::Completion done) {
            recognised.append(QString::number(data.size()));
            if (answer)
                done(QStringLiteral("text of %1").arg(data.size()));
            else
                held.push_back(std::move(done));
        };
    };
    const QByteArray first = renderedPNG(QStringLiteral("first"));
    const QByteArray second = renderedPNG(QStringLiteral("second picture"));
    const QByteArray third = renderedPNG(QStringLiteral("the third picture of all"));
    {
        PersistenceController controller(options);
        ClippingStore store(controller.viewContext(), std::make_shared<ImageTextIndex>(indexFile));
        ASSERT_NE(store.captureSaved({.content = ClipContent::image(first)}), nullptr);
        ASSERT_NE(store.captureSaved({.content = ClipContent::image(second)}), nullptr);
        int changes = 0;
        ImageTextIndexer indexer(
            store, [&] { ++changes; }, recognizer(true));
        QObject::disconnect(indexer.observation);
        indexer.schedule();
        ASSERT_TRUE(runUntil([&] { return !indexer.isRunning(); }, 20'000));
        EXPECT_EQ(changes, 2);
        // A third image arrives and the application quits while it is being read.
        ASSERT_NE(store.captureSaved({.content = ClipContent::image(third)}), nullptr);
        ImageTextIndexer quitting(store, {}, recognizer(false));
        QObject::disconnect(quitting.observation);
        quitting.schedule();
        ASSERT_TRUE(runUntil([&] { return !held.empty(); }, 20'000));
    }
    EXPECT_EQ(recognised, (QStringList{QString::number(second.size()), QString::number(first.size()),
                                       QString::number(third.size())}));
    recognised.clear();
    held.clear();

    PersistenceController controller(options);
    auto index = std::make_shared<ImageTextIndex>(indexFile);
    EXPECT_EQ(index->text(ClipContent::image(first).checksum()),
              QStringLiteral("text of %1").arg(first.size()));
    ClippingStore store(controller.viewContext(), index);
    ImageTextIndexer indexer(store, {}, recognizer(true));
    QObject::disconnect(indexer.observation);
    indexer.schedule();
    ASSERT_TRUE(runUntil([&] { return !indexer.isRunning(); }, 20'000));
    EXPECT_EQ(recognised, QStringList{QString::number(third.size())});
    EXPECT_EQ(index->text(ClipContent::image(third).checksum()),
              QStringLiteral("text of %1").arg(third.size()));
}

} // namespace
} // namespace brovik
