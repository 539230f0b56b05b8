// Where should large binary values of the history live: inside the SQLite file,
// or in files beside it? Two stores of the same 20,000 clippings (texts of 20 to
// 2,000 characters; every tenth an image of 50 KB to 2 MB) differ only in that:
// one keeps the image bytes in its rows, the other keeps them in side files the
// way external storage would. Each benchmark times both in the same run and
// reports the ratio inline / external.
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

using namespace brovik;

namespace {

constexpr int clippingCount = 20'000;
// Gives 2,000 images among the 20,000 clippings, at the indexes divisible by ten.
constexpr int imageEvery = 10;
constexpr qsizetype capturedImageBytes = 1 << 20;

// Fills whole 32-bit words, so size must be a multiple of four; otherwise the last one to three
// bytes would stay uninitialised.
QByteArray randomBytes(QRandomGenerator& random, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The six spaces in the alphabet make about one character in six a space, which breaks the text
// into word-like runs. The accented letters take two bytes each in UTF-8.
QString randomText(QRandomGenerator& random, int length) {
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz      ,.\nÄéü");
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        text[i] = alphabet[random.bounded(alphabet.size())];
    return text;
}

PersistenceController::Options at(const QString& path) {
    PersistenceController::Options options;
    options.storeAt = path;
    return options;
}

// Writes bytes to a new file and makes them durable, as external storage must.
void writeSideFile(const QString& folder, const QByteArray& bytes) {
    const QString path = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // O_EXCL makes the open fail if the name is already taken, so an existing side file is never
    // overwritten.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create a side file");
    qsizetype written = 0;
    // write may accept fewer bytes than it was offered, so the loop goes on from the count reached
    // so far.
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::fsync(fd);
    ::close(fd);
    // Syncing the file alone doesn't make its name durable; the new directory entry needs a sync
    // of the folder as well.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ::fsync(dirFd);
    ::close(dirFd);
}

// The temporary folder is deleted together with this object, so the three paths are usable only
// while it lives.
struct Stores {
    QTemporaryDir dir;
    QString inlinePath;
    QString externalPath;
    QString sideFiles;
};

// Both stores are filled from the same seed, and the side files draw nothing from the generator,
// so texts, image sizes and image bytes agree row by row. Only the ids differ.
void fill(const QString& path, const QString& sideFiles, bool external) {
    QRandomGenerator random(42);
    PersistenceController controller(at(path));
    auto& context = *controller.viewContext();
    // Dates rise by one second per clipping, so the newest 200 are the indexes 19,800 to 19,999,
    // of which 20 are images.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    for (int i = 0; i < clippingCount; ++i) {
        Clipping* clipping = Clipping::create(context);
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(start.addSecs(i));
        clipping->setSourceAppName(QStringLiteral("Editor"));
        if (i % imageEvery == 0) {
            // Log-uniform between 50 KB and 2 MB.
            const double size = 50'000.0 * std::pow(40.0, random.generateDouble());
            // Rounds down to the multiple of four that randomBytes needs. A draw of 0.5 gives
            // 50,000 × √40 = 316,227, which becomes 316,224.
            const QByteArray bytes = randomBytes(random, qsizetype(size) & ~qsizetype(3));
            clipping->populate(ClipContent::image(bytes));
            // The clipping is populated with the full image first and loses only its binary value
            // afterwards, so both stores go through the same populate step.
            if (external) {
                clipping->setBinaryContent(std::nullopt);
                writeSideFile(sideFiles, bytes);
            }
        } else {
            clipping->populate(ClipContent::text(randomText(random, 20 + int(random.bounded(1980)))));
        }
        // Saving and resetting in batches of 500 keeps the context from holding all the images in
        // memory. Pointers to the clippings of a batch must not be used after the reset.
        if (i % 500 == 499) {
            context.save();
            context.reset();
        }
    }
    // Saves a last, incomplete batch. With 20,000 clippings the batches come out even and nothing
    // is left for it.
    context.save();
}

// The static is initialised on the first call, so whichever benchmark runs first builds both
// stores, before its own timing loop. The later ones share them.
Stores& stores() {
    static Stores* shared = [] {
        auto* s = new Stores;
        s->inlinePath = s->dir.filePath(QStringLiteral("inline.sqlite"));
        s->externalPath = s->dir.filePath(QStringLiteral("external.sqlite"));
        s->sideFiles = s->dir.filePath(QStringLiteral("external-data"));
        // The folder has to exist before fill writes to it, as writeSideFile creates files but no
        // directories.
        QDir().mkpath(s->sideFiles);
        fill(s->inlinePath, s->sideFiles, false);
        fill(s->externalPath, s->sideFiles, true);
        return s;
    }();
    return *shared;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Adds up the preview lengths so that each fetched object is really read; a missing preview counts
// as zero. The reset at the end makes the next call build its objects again instead of finding
// them in the context.
qsizetype listNewest(ManagedObjectContext& context) {
    FetchRequest request = ClippingStore::clippingFetchRequest();
    request.sortDescriptors = {{QStringLiteral("createdAt"), false}};
    request.fetchLimit = 200;
    qsizetype characters = 0;
    for (ManagedObject* object : context.fetch(request))
        characters += Clipping::cast(object)->preview().value_or(QString()).size();
    context.reset();
    return characters;
}

// The listing of the newest 200 clippings on an open store.
void BM_ListingNewest200(benchmark::State& state) {
    auto& s = stores();
    // Both stores stay open for the whole run, so later passes read through warm connections,
    // unlike the benchmark below that opens them anew.
    PersistenceController inlineStore(at(s.inlinePath));
    PersistenceController externalStore(at(s.externalPath));
    double inlineTotal = 0, externalTotal = 0;
    for (auto _ : state) {
        // The two sides run back to back in each pass and share the middle timestamp, so a slow
        // phase of the machine tends to affect both.
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(listNewest(*inlineStore.viewContext()));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(listNewest(*externalStore.viewContext()));
        auto t2 = std::chrono::steady_clock::now();
        inlineTotal += seconds(t1 - t0);
        externalTotal += seconds(t2 - t1);
        // The framework's own time covers the inline side only; the external side is reported
        // through the counter.
        state.SetIterationTime(seconds(t1 - t0));
    }
    state.counters["external_ms"] = externalTotal * 1000 / double(state.iterations());
    // Divides the totals, not the single passes. A value above 1 means inline is slower: 3 ms
    // against 2 ms gives 1.5.
    state.counters["listing_inline_vs_external"] = inlineTotal / externalTotal;
}
BENCHMARK(BM_ListingNewest200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Opening the store and listing the newest 200, as at launch (a fresh connection
// with an empty page cache each time).
void BM_OpenAndListNewest200(benchmark::State& state) {
    auto& s = stores();
    double inlineTotal = 0, externalTotal = 0;
    for (auto _ : state) {
        // The inner blocks end the controller's life before the next timestamp, so closing the
        // store is timed along with opening and listing.
        auto t0 = std::chrono::steady_clock::now();
        {
            PersistenceController store(at(s.inlinePath));
            benchmark::DoNotOptimize(listNewest(*store.viewContext()));
        }
        auto t1 = std::chrono::steady_clock::now();
        {
            PersistenceController store(at(s.externalPath));
            benchmark::DoNotOptimize(listNewest(*store.viewContext()));
        }
        auto t2 = std::chrono::steady_clock::now();
        inlineTotal += seconds(t1 - t0);
        externalTotal += seconds(t2 - t1);
        state.SetIterationTime(seconds(t1 - t0));
    }
    state.counters["external_ms"] = externalTotal * 1000 / double(state.iterations());
    state.counters["open_listing_inline_vs_external"] = inlineTotal / externalTotal;
}
BENCHMARK(BM_OpenAndListNewest200)->UseManualTime()->Unit(benchmark::kMillisecond);

// Capturing one 1 MB image: inline, the bytes go into the row (and the WAL);
// external, they go into a side file made durable, and the row stays small.
void BM_CaptureImage1MB(benchmark::State& state) {
    // The captured clippings stay in the shared stores and are dated now, so a listing that ran
    // after this benchmark would find them at the top. It is registered after both listings.
    auto& s = stores();
    PersistenceController inlineStore(at(s.inlinePath));
    PersistenceController externalStore(at(s.externalPath));
    QRandomGenerator random(7);
    double inlineTotal = 0, externalTotal = 0;
    for (auto _ : state) {
        // The image is generated before the first timestamp. Both sides then store the same bytes.
        const auto content = ClipContent::image(randomBytes(random, capturedImageBytes));
        auto t0 = std::chrono::steady_clock::now();
        {
            auto& context = *inlineStore.viewContext();
            Clipping* clipping = Clipping::create(context);
            clipping->setId(QUuid::createUuid());
            clipping->setCreatedAt(QDateTime::currentDateTimeUtc());
            clipping->populate(content);
            context.save();
            context.reset();
        }
        auto t1 = std::chrono::steady_clock::now();
        {
            auto& context = *externalStore.viewContext();
            // The side file is written and synced before the row is saved, so no row is committed
            // ahead of its bytes.
            writeSideFile(s.sideFiles, content.imageData());
            Clipping* clipping = Clipping::create(context);
            clipping->setId(QUuid::createUuid());
            clipping->setCreatedAt(QDateTime::currentDateTimeUtc());
            clipping->populate(content);
            // Must follow populate, which would otherwise put the image bytes into the row.
            clipping->setBinaryContent(std::nullopt);
            context.save();
            context.reset();
        }
        auto t2 = std::chrono::steady_clock::now();
        inlineTotal += seconds(t1 - t0);
        externalTotal += seconds(t2 - t1);
        state.SetIterationTime(seconds(t1 - t0));
    }
    state.counters["external_ms"] = externalTotal * 1000 / double(state.iterations());
    state.counters["capture_inline_vs_external"] = inlineTotal / externalTotal;
}
// The fixed count limits the growth to 120 MB in each store.
BENCHMARK(BM_CaptureImage1MB)->UseManualTime()->Iterations(120)->Unit(benchmark::kMillisecond);

} // namespace
