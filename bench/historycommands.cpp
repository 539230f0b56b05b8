// Captures and retention on large stores (store files on disk, as the app keeps them):
//   capture_new_ms        median of captureSavedSeparately of a new text on a store of
//                         100,000 clippings (checksum lookup, insert, save, merge into
//                         the view context);
//   capture_duplicate_ms  the same for a text already in the history (refresh and
//                         re-date of its duplicate group);
//   capture_image_ms      the same for a new 1920x1080 screenshot PNG of about 0.8 MB,
//                         the newest history clipping being another screenshot (so
//                         the near-match test decodes and compares both images);
//   capture_image_sync_on_ms  the same while sync is on (the journal keeps a row per
//                         edit with a copy of its values);
// Every store is the application's, opened with its journal of local edits (kept
// as with sync off unless a figure says otherwise).
//   *_cpu_ms              the same medians in CPU time of the capturing thread, which
//                         leave out the store's flush to disk and the load of others;
//   purge_50k_s           RetentionService::purge of 50,000 expired clippings (of
//                         60,000) on a worker context;
//   purge_extra_mb        the peak resident memory during that purge above the
//                         resident memory before it;
//   purge_stall_ms        the longest step of the main thread (listing the newest 200
//                         history entries, then handling its events, among them the
//                         merge of the purge) while RetentionService::purgeInBackground
//                         deletes the oldest 5,000 of 100,000 clippings;
//   purge_5k_s            how long that background purge takes.
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/RetentionService.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/sync/SyncJournal.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using namespace brovik;

namespace {

constexpr int clippingCount = 100'000;
constexpr int expiredCount = 50'000;
constexpr int keptCount = 10'000;
const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
const QString duplicateText = QStringLiteral("the text that is copied again and again");

// Text of ordinary words, as people copy it.
QString randomText(QRandomGenerator& random, int length) {
    static const QStringList words =
        QStringLiteral("the of and to in is was for on that with as by at from this have are be not or which "
                       "one all were they there been has their more when will would who so if out about up "
                       "into than them can only other new some time could these two may then first any my "
                       "now such like our over meeting notes project budget invoice report draft review "
                       "schedule office client account address phone street city morning evening weekend "
                       "coffee lunch market price order delivery package payment receipt ticket flight hotel")
            .split(QLatin1Char(' '));
    QString text;
    text.reserve(length + 16);
    while (text.size() < length) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += words[random.bounded(int(words.size()))];
    }
    text.truncate(length);
    return text;
}

// Writes `count` clippings into a new store file, dated 40 s apart from `from`.
void fillStore(const QString& path, int count, const QDateTime& from,
               const std::function<void(int, Clipping&)>& extra = {}) {
    PersistenceController::Options options;
    options.storeAt = path;
    options.syncEngine = true;
    options.pragmas = QMap<QString, QString>{{QStringLiteral("synchronous"), QStringLiteral("OFF")}};
    PersistenceController controller(options);
    controller.syncJournal()->setSyncOff(true);
    auto& context = *controller.viewContext();
    QRandomGenerator random(7);
    for (int i = 0; i < count; ++i) {
        Clipping* clipping = Clipping::create(context);
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(from.addSecs(qint64(i) * 40));
        clipping->setSourceAppName(QStringLiteral("Editor"));
        clipping->populate(ClipContent::text(randomText(random, 20 + random.bounded(400))));
        if (extra)
            extra(i, *clipping);
        if (i % 2000 == 1999) {
            context.save();
            context.reset();
        }
    }
    context.save();
}

struct CaptureFixture {
    QTemporaryDir dir;
    QString storePath;
    CaptureFixture() {
        storePath = dir.filePath(QStringLiteral("Brovik.sqlite"));
        fillStore(storePath, clippingCount, start, [](int i, Clipping& clipping) {
            if (i == clippingCount / 2)
                clipping.populate(ClipContent::text(duplicateText));
        });
    }
};

CaptureFixture& captureFixture() {
    static CaptureFixture shared;
    return shared;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The store as the app opens it: with its journal of local edits (as sync off
// keeps it, or one row per edit while sync is on) and the view context's author.
struct OpenStore {
    std::unique_ptr<PersistenceController> controller;
    std::unique_ptr<ClippingStore> store;
    explicit OpenStore(const QString& path, bool syncOn = false) {
        PersistenceController::Options options;
        options.storeAt = path;
        options.syncEngine = true;
        controller = std::make_unique<PersistenceController>(options);
        controller->syncJournal()->setSyncOff(!syncOn);
        controller->viewContext()->setTransactionAuthor(PersistenceController::localTransactionAuthor);
        store = std::make_unique<ClippingStore>(controller->viewContext());
    }
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Medians {
    double wallMs = 0;
    double cpuMs = 0; // the calling thread's CPU time: what is left without disk flushes and other load
};

// Medians of `rounds` captures, each made by `capture(round)`; the event loop runs
// between rounds (untimed), as it does between copies in the app.
template <typename F> Medians medianCapture(int rounds, F&& capture) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        capture(i);
        cpu.push_back(threadCpuMs() - cpuStart);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    return {median(wall), median(cpu)};
}

void BM_captureNew(benchmark::State& state) {
    OpenStore open(captureFixture().storePath);
    QRandomGenerator random(11);
    Medians ms;
    int round = 0;
    for (auto _ : state) {
        ms = medianCapture(41, [&](int) {
            const auto content =
                ClipContent::text(QStringLiteral("new %1 ").arg(round++) + randomText(random, 300));
            open.store->captureSavedSeparately({.content = content,
                                                .sourceAppName = QStringLiteral("Editor"),
                                                .sourceBundleID = QStringLiteral("editor"),
                                                .date = start.addYears(1).addSecs(round)});
        });
    }
    state.counters["capture_new_ms"] = ms.wallMs;
    state.counters["capture_new_cpu_ms"] = ms.cpuMs;
}
BENCHMARK(BM_captureNew)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_captureDuplicate(benchmark::State& state) {
    OpenStore open(captureFixture().storePath);
    Medians ms;
    int round = 0;
    for (auto _ : state) {
        ms = medianCapture(41, [&](int) {
            open.store->captureSavedSeparately({.content = ClipContent::text(duplicateText),
                                                .sourceAppName = QStringLiteral("Editor"),
                                                .sourceBundleID = QStringLiteral("editor"),
                                                .date = start.addYears(2).addSecs(++round)});
        });
    }
    state.counters["capture_duplicate_ms"] = ms.wallMs;
    state.counters["capture_duplicate_cpu_ms"] = ms.cpuMs;
}
BENCHMARK(BM_captureDuplicate)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 1920x1080 screenshot-like PNG of about 0.8 MB: flat window areas, lines of
// "text" and a photo-like noisy region that differs per round.
QByteArray screenshot(int round) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1920, 28, QColor(60, 60, 64));
    painter.fillRect(200, 80, 1500, 900, Qt::white);
    QRandomGenerator random(quint32(round + 1));
    for (int line = 0; line < 40; ++line) {
        for (int x = 240; x < 1000; x += 6 + random.bounded(20))
            painter.fillRect(x, 110 + line * 20, 2 + random.bounded(8), 10, QColor(30, 30, 30));
    }
    painter.end();
    for (int y = 200; y < 700; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 1100; x < 1650; ++x)
            row[x] = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_captureImage(benchmark::State& state) {
    const bool syncOn = state.range(0) == 1;
    OpenStore open(captureFixture().storePath, syncOn);
    constexpr int rounds = 15;
    // Every repetition captures pictures of its own: a picture already in the
    // history would be timed on the duplicate path.
    static int repetition = 0;
    const int first = (rounds + 1) * repetition++;
    std::vector<QByteArray> images;
    for (int i = 0; i <= rounds; ++i)
        images.push_back(screenshot(first + i));
    // The newest history clipping is a screenshot before the first timed round.
    open.store->captureSavedSeparately({.content = ClipContent::image(images[0]),
                                        .date = start.addYears(3).addSecs(first),
                                        .suggestedTitle = QStringLiteral("Screenshot")});
    Medians ms;
    for (auto _ : state) {
        ms = medianCapture(rounds, [&](int i) {
            open.store->captureSavedSeparately({.content = ClipContent::image(images[size_t(i) + 1]),
                                                .date = start.addYears(3).addSecs(first + i + 1),
                                                .suggestedTitle = QStringLiteral("Screenshot")});
        });
    }
    state.counters["png_bytes"] = double(images[1].size());
    const std::string name = syncOn ? "capture_image_sync_on" : "capture_image";
    state.counters[name + "_ms"] = ms.wallMs;
    state.counters[name + "_cpu_ms"] = ms.cpuMs;
}
BENCHMARK(BM_captureImage)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

qint64 statusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void BM_purge(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brovik.sqlite"));
    // 50,000 clippings older than a month, then 10,000 recent ones.
    fillStore(path, expiredCount + keptCount, start);
    const QDateTime now = start.addSecs(qint64(expiredCount) * 40 + 2'678'400);

    OpenStore open(path);
    qsizetype removed = 0;
    double seconds = 0;
    double extraMb = 0;
    for (auto _ : state) {
        malloc_trim(0);
        resetPeakResident();
        const qint64 before = statusKilobytes("VmRSS:");
        auto worker = open.controller->container().newBackgroundContext();
        worker->setTransactionAuthor(PersistenceController::localTransactionAuthor);
        QElapsedTimer timer;
        timer.start();
        worker->performAndWait([&] {
            ClippingStore store(worker);
            removed = RetentionService::purge(store, RetentionPolicy::month, now);
        });
        seconds = double(timer.nsecsElapsed()) / 1e9;
        extraMb = double(statusKilobytes("VmHWM:") - before) / 1024.0;
    }
    // The purge's merge into the view context waits for the main thread, as it
    // would in the application: it is handled here, not in the next benchmark's
    // timed steps.
    QCoreApplication::processEvents();
    state.counters["removed"] = double(removed);
    state.counters["purge_50k_s"] = seconds;
    state.counters["purge_extra_mb"] = extraMb;
}
BENCHMARK(BM_purge)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_purgeStall(benchmark::State& state) {
    constexpr int purged = 5'000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brovik.sqlite"));
    fillStore(path, clippingCount, start);
    // The oldest 5,000 are more than a month old.
    const QDateTime now = start.addSecs(qint64(purged) * 40 + 2'678'400);

    OpenStore open(path);
    open.store->history(std::nullopt, {}, 200); // warm
    QCoreApplication::processEvents();          // nothing left over from earlier work
    double stallMs = 0;
    double seconds = 0;
    qsizetype removed = -1;
    int listings = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        QElapsedTimer purge;
        purge.start();
        RetentionService::purgeInBackground(open.controller->container(), RetentionPolicy::month, now,
                                            [&](qsizetype count) {
                                                removed = count;
                                                seconds = double(purge.nsecsElapsed()) / 1e9;
                                                done = true;
                                            });
        while (!done) {
            QElapsedTimer step;
            step.start();
            open.store->history(std::nullopt, {}, 200);
            QCoreApplication::processEvents();
            stallMs = std::max(stallMs, double(step.nsecsElapsed()) / 1e6);
            ++listings;
        }
        // The merge of the purge into the view context arrives after it ends.
        QElapsedTimer step;
        step.start();
        QCoreApplication::processEvents();
        open.store->history(std::nullopt, {}, 200);
        stallMs = std::max(stallMs, double(step.nsecsElapsed()) / 1e6);
    }
    state.counters["removed"] = double(removed);
    state.counters["listings"] = double(listings);
    state.counters["purge_5k_s"] = seconds;
    state.counters["purge_stall_ms"] = stallMs;
}
BENCHMARK(BM_purgeStall)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
