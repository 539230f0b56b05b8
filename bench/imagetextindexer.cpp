// The image text indexer's own cost, with recognition replaced by an instant fake
// and its designed pauses set to zero: indexing the one new image of a history of
// 5,000 image clippings whose other 4,999 are indexed (reading the clippings,
// keeping the index to them, picking the image, reading its bytes, recording the
// text with the index file's atomic rewrite); and one record into an index of
// 5,000 entries on its own. Before each pass the history's objects are refreshed,
// as the arrival of a new image changes the history: the pass reads the
// clippings afresh and the image's bytes from the store.
#include "app/textrecognition/ImageTextIndexer.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace brovik;

namespace {

constexpr int imageCount = 5'000;

// Real dates, every wait zero: timers fire on the next turn of the event loop.
class ImmediateClock final : public IndexerClock {
public:
    class Pending final : public Timer {
    public:
        explicit Pending(std::shared_ptr<std::function<void()>> fire)
            : fire_(std::move(fire)) {}
        ~Pending() override { cancel(); }
        void cancel() override { *fire_ = nullptr; }

    private:
        std::shared_ptr<std::function<void()>> fire_;
    };
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Timer> after(double, std::function<void()> fire) override {
        auto shared = std::make_shared<std::function<void()>>(std::move(fire));
        QTimer::singleShot(0, [shared] {
            if (auto work = std::exchange(*shared, nullptr))
                work();
        });
        return std::make_unique<Pending>(shared);
    }
};

QString checksumOf(int i) {
    return QStringLiteral("%1").arg(i, 64, 10, QLatin1Char('0'));
}

QString recognisedText(QRandomGenerator& random) {
    QString text;
    const int words = 20 + random.bounded(60);
    for (int w = 0; w < words; ++w)
        text += QStringLiteral("word%1 ").arg(random.bounded(10'000));
    return text;
}

// An index file of texts for the first `count` checksums, loaded as the app loads it.
std::shared_ptr<ImageTextIndex> indexWith(const QString& path, int count, QRandomGenerator& random) {
    QJsonObject object;
    for (int i = 0; i < count; ++i)
        object.insert(checksumOf(i), recognisedText(random));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson()) < 0)
        throw std::runtime_error("cannot write the index file");
    file.close();
    return std::make_shared<ImageTextIndex>(path);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void indexerOverhead(benchmark::State& state) {
    QTemporaryDir folder;
    PersistenceController::Options options;
    options.storeAt = folder.filePath(QStringLiteral("Brovik.sqlite"));
    PersistenceController controller(options);
    QRandomGenerator random(11);
    auto index = indexWith(*ImageTextIndex::fileLocation(*options.storeAt), imageCount - 1, random);
    ClippingStore store(controller.viewContext(), index);
    ManagedObjectContext& context = *controller.viewContext();
    const QByteArray image(200 * 1024, 'p');
    for (int i = 0; i < imageCount; ++i) {
        Clipping* clipping = Clipping::create(context);
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC));
        clipping->populate(ClipContent::image(image), checksumOf(i));
        if (i % 500 == 499)
            store.save();
    }
    store.save();

    int stored = 0;
    ImageTextIndexer indexer(
        store, [&] { ++stored; },
        [&](const QByteArray&, std::shared_ptr<TaskCancellation>, TextRecognitionGate::Completion done) {
            done(QStringLiteral("instant text"));
        },
        ImageTextIndexer::defaultPreemptionBackoff, std::make_shared<ImmediateClock>());
    QObject::disconnect(indexer.observation); // only the benchmark starts passes
    const QString newest = checksumOf(imageCount - 1);
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        QSet<QString> others;
        for (int i = 0; i < imageCount - 1; ++i)
            others.insert(checksumOf(i));
        index->retainOnly(others); // the newest image needs its text again
        context.refreshAllObjects();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        indexer.schedule();
        while (indexer.isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!index->text(newest))
            state.SkipWithError("the image was not indexed");
    }
    state.counters["indexer_overhead_ms"] = median(times);
}

void indexRecord5k(benchmark::State& state) {
    QTemporaryDir folder;
    QRandomGenerator random(5);
    auto indexed = indexWith(folder.filePath(QStringLiteral("ImageTextIndex.json")), imageCount, random);
    ImageTextIndex& index = *indexed;
    std::vector<double> times;
    int next = 0;
    for (auto _ : state) {
        const QString text = recognisedText(random);
        const auto start = std::chrono::steady_clock::now();
        index.record(text, checksumOf(next++ % imageCount));
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["index_record_5k_ms"] = median(times);
}

} // namespace

BENCHMARK(indexerOverhead)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(indexRecord5k)->Unit(benchmark::kMillisecond)->Iterations(50);
