// Text recognition under load: many recognitions of large noisy images through
// the application's recogniser, with deadlines short enough that most are
// abandoned while Tesseract still runs, user requests that preempt background
// ones, cancellations, and all of it while a thread lists the history and the
// interface thread shows and hides windows; and engines made and ended on many
// threads at the same instant. Run under the sanitizers, a race or a use after
// free in the recognition path shows as a report; in a plain build as a heap abort.
#include "app/bar/panel/BarStore.h"
#include "app/textrecognition/TaskCancellation.h"
#include "app/textrecognition/TextRecognitionGate.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "platform/tesseract/TesseractModule.h"
#include "platform/tesseract/TesseractRecognizer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brovik {
namespace {

using namespace std::chrono_literals;

// Lines of text over grain and speckles: Tesseract finds many small components
// in it and works long enough to run past short deadlines.
QImage noisyPage(int width, int height, quint32 seed) {
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grey = 150 + int(random.bounded(106));
            row[x] = qRgb(grey, grey, grey);
        }
    }
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int y = 30; y < height; y += 28)
        painter.drawText(20, y,
                         QStringLiteral("harbour %1 lighthouse ferry parcels %2 islands coffee letters")
                             .arg(random.bounded(100000))
                             .arg(random.bounded(1000)));
    for (int speck = 0; speck < width * height / 400; ++speck)
        painter.fillRect(int(random.bounded(width)), int(random.bounded(height)), 2, 2, Qt::black);
    painter.end();
    return image;
}

QByteArray png(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return buffer.data();
}

// Counts the answers each request receives.
class Answers {
public:
    TextRecognitionGate::Completion completion() {
        std::lock_guard guard(lock_);
        const std::size_t slot = counts_.size();
        counts_.push_back(0);
        return [this, slot](TextRecognitionGate::Outcome) {
            std::lock_guard inner(lock_);
            ++counts_[slot];
        };
    }
    // Requests answered other than exactly once, and those not answered yet.
    std::pair<int, int> wrongAndMissing() const {
        std::lock_guard guard(lock_);
        int wrong = 0;
        int missing = 0;
        for (int count : counts_) {
            if (count == 0)
                ++missing;
            else if (count != 1)
                ++wrong;
        }
        return {wrong, missing};
    }
    std::size_t size() const {
        std::lock_guard guard(lock_);
        return counts_.size();
    }

private:
    mutable std::mutex lock_;
    std::vector<int> counts_;
};

TEST(RecognitionStressTest, AbandonedPreemptedAndCancelledRecognitionsLeaveTheProcessSound) {
    // A history of a few hundred clippings that a thread lists over and over, as
    // the bar does while recognition runs.
    QTemporaryDir folder;
    PersistenceController::Options options;
    options.storeAt = folder.filePath(QStringLiteral("history.sqlite"));
    PersistenceController controller(options);
    ClippingStore store(controller.viewContext(), std::make_shared<ImageTextIndex>());
    for (int i = 0; i < 300; ++i) {
        Clipping* clipping = Clipping::create(*controller.viewContext());
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC));
        clipping->populate(ClipContent::text(QStringLiteral("clipping %1 harbour").arg(i)));
    }
    ASSERT_TRUE(store.save());
    const std::shared_ptr<const BarStore> reader = ClippingStoreBarStore(store).backgroundReader();
    ASSERT_TRUE(reader);

    std::vector<QImage> images;
    for (quint32 seed = 1; seed <= 3; ++seed)
        images.push_back(noisyPage(1400 + int(seed) * 100, 1000 + int(seed) * 80, seed));
    const QByteArray encoded = png(noisyPage(1200, 900, 7));

    // Deadlines far shorter than a recognition of these images takes.
    auto gate = TextRecognitionGate::make(TesseractModule::recognizer(), 120ms, 60ms);
    Answers answers;

    std::atomic<bool> stop{false};
    std::atomic<int> listings{0};
    std::thread lister([&] {
        while (!stop.load()) {
            const ClippingListing listing = reader->history({});
            if (listing.size() == 300)
                listings.fetch_add(1);
            reader->searchAll(QStringLiteral("harbour"), {});
        }
    });

    std::vector<std::unique_ptr<QLabel>> windows;
    for (int i = 0; i < 4; ++i) {
        windows.push_back(std::make_unique<QLabel>(QStringLiteral("window %1").arg(i)));
        windows.back()->resize(300 + i * 40, 200);
    }

    QRandomGenerator random(75);
    std::vector<std::shared_ptr<TaskCancellation>> tokens;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 12'000) {
        const QImage& image = images[random.bounded(int(images.size()))];
        switch (random.bounded(6)) {
        case 0:
        case 1:
            gate->recognize(image, TextRecognitionKind::background, nullptr, answers.completion());
            break;
        case 2:
            gate->recognizeData(encoded, TextRecognitionKind::background, nullptr, answers.completion());
            break;
        case 3: {
            auto token = TaskCancellation::make();
            tokens.push_back(token);
            gate->recognize(image, TextRecognitionKind::user, token, answers.completion());
            break;
        }
        case 4:
            if (!tokens.empty()) {
                const std::size_t which = random.bounded(quint32(tokens.size()));
                tokens[which]->cancel();
                tokens.erase(tokens.begin() + qsizetype(which));
            }
            break;
        default:
            gate->preemptBackground();
            break;
        }
        for (auto& window : windows)
            window->setVisible(random.bounded(2) == 0);
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(random.bounded(5, 40)));
    }
    for (auto& token : tokens)
        token->cancel();
    stop = true;
    lister.join();

    // Every worker comes back, and every request was answered exactly once (a
    // request still decoding its image has no job yet: its answer is awaited too).
    QElapsedTimer settling;
    settling.start();
    while (
        (gate->abandonedWorkers() > 0 || gate->waitingJobs() > 0 || answers.wrongAndMissing().second > 0) &&
        settling.elapsed() < 120'000) {
        QApplication::processEvents();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(gate->abandonedWorkers(), 0);
    EXPECT_EQ(gate->waitingJobs(), 0);
    const auto [wrong, missing] = answers.wrongAndMissing();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_GT(answers.size(), 100u);
    EXPECT_GT(listings.load(), 0);
}

// Engines made on many threads released together, round after round: every
// request takes the languages just before it takes an engine, so a barrier there
// starts all the engines' creations at the same instant; none stays idle, so each
// engine ends right after its short recognition, beside the others' ends and the
// next round's creations. Making and ending engines writes state Tesseract keeps
// for the whole process; without one engine's life at a time, the creations
// overwrite each other's strings and files.
TEST(RecognitionStressTest, EnginesMadeAndEndedOnManyThreadsAtOnce) {
    constexpr int threads = 4;
    constexpr int rounds = 3;
    std::barrier start(threads);
    TesseractRecognizer recognizer(
        [&] {
            start.arrive_and_wait();
            return QStringLiteral("eng");
        },
        0);
    QImage image(360, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(32);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(20, 54, QStringLiteral("lighthouse"));
    painter.end();

    std::atomic<int> read{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                try {
                    TextRecognitionRequest request;
                    if (recognizer.recognize(image, request) == QStringLiteral("lighthouse"))
                        read.fetch_add(1);
                    else
                        failed.fetch_add(1);
                } catch (...) {
                    failed.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(read.load(), threads * rounds);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(recognizer.idleEngineCount(), 0);
}

} // namespace
} // namespace brovik
