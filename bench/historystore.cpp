// The history store's listings on 100,000 clippings (texts of 20 to 2,000
// characters of ordinary words, 5,000 images whose recognised text is in the
// image-text index):
//   searchAll_ms       median over four words of each word's median search time,
//                      from the query to the collapsed, ordered result: a rare word
//                      (about 0.01% of clippings), a mid-frequency one (1%), a common
//                      one (8%) and a missing one, each also printed on its own as
//                      searchAll_<rare|mid|common|missing>_ms;
//   searchAll_cold_ms  the first search (the mid-frequency word) after opening the store;
//   searchAll_vs_like  the mid-frequency word's median over the median of a bare
//                      LIKE scan of the same four texts for it in the same run;
//   searchAll_short_ms median of a search for two letters ("qx"), as the first
//                      keystrokes of a search as you type ask for;
//   history_ms         median of listing the newest 200 collapsed entries;
//   listing_extra_mb   resident memory after listing the whole history once, above
//                      the same process with the store opened and nothing listed;
//   store_bytes_per_text_byte  the store's size on disk (the file and its
//                      write-ahead log after a checkpoint, full-text index
//                      included) over the UTF-8 size of the texts it holds (the
//                      images' bytes count on the store's side only).
#include "bench/support/HistoryTexts.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <memory>

using namespace brovik;

namespace {

constexpr int clippingCount = 100'000;
constexpr int imageCount = 5'000;
using bench::commonWord;
using bench::rareWord;
using bench::sentence;
const QString& searchWord = bench::midWord;
const QString missingWord = QStringLiteral("zeppelin"); // in none

struct Fixture {
    QTemporaryDir dir;
    QString storePath;
    std::shared_ptr<ImageTextIndex> index = std::make_shared<ImageTextIndex>();
    qint64 textBytes = 0;

    Fixture() {
        storePath = dir.filePath(QStringLiteral("Brovik.sqlite"));
        PersistenceController::Options options;
        options.storeAt = storePath;
        PersistenceController controller(options);
        auto& context = *controller.viewContext();
        QRandomGenerator random(1);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        const QStringList apps{QStringLiteral("Editor"), QStringLiteral("Browser"),
                               QStringLiteral("Terminal"), QStringLiteral("Mail")};
        for (int i = 0; i < clippingCount; ++i) {
            Clipping* clipping = bench::newClipping(context, random, start.addSecs(qint64(i) * 40), apps);
            const QStringList hit = bench::searchedWords(random);
            if (i % (clippingCount / imageCount) == 0) {
                QByteArray png(2048, Qt::Uninitialized);
                for (auto& byte : png)
                    byte = char(random.bounded(256));
                const auto content = ClipContent::image(png);
                clipping->populate(content);
                index->record(sentence(random, 40 + random.bounded(200), hit), content.checksum());
            } else {
                const QString text = sentence(random, 20 + random.bounded(1981), hit);
                textBytes += text.toUtf8().size();
                clipping->populate(ClipContent::text(text));
            }
            if (i % 1000 == 999) {
                context.save();
                context.reset();
            }
        }
        context.save();
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <typename F> double medianMs(int rounds, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const auto fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

struct OpenStore {
    std::unique_ptr<PersistenceController> controller;
    std::unique_ptr<ClippingStore> store;
    OpenStore() {
        PersistenceController::Options options;
        options.storeAt = fixture().storePath;
        controller = std::make_unique<PersistenceController>(options);
        store = std::make_unique<ClippingStore>(controller->viewContext(), fixture().index);
    }
};

void BM_searchAll(benchmark::State& state) {
    fixture();
    double coldMs = 0;
    {
        QElapsedTimer timer;
        OpenStore cold;
        timer.start();
        cold.store->searchAll(searchWord);
        coldMs = double(timer.nsecsElapsed()) / 1e6;
    }
    OpenStore open;
    double searchMs = 0;
    const struct {
        const char* name;
        QString word;
    } needles[] = {{"rare", rareWord}, {"mid", searchWord}, {"common", commonWord}, {"missing", missingWord}};
    std::vector<double> wordMs;
    for (auto _ : state) {
        wordMs.clear();
        for (const auto& needle : needles) {
            qsizetype rows = 0;
            wordMs.push_back(medianMs(15, [&] { rows = open.store->searchAll(needle.word).size(); }));
            open.controller->viewContext()->reset();
            state.counters[std::string("found_") + needle.name] = double(rows);
            state.counters[std::string("searchAll_") + needle.name + "_ms"] = wordMs.back();
            if (needle.word == searchWord)
                searchMs = wordMs.back();
        }
    }
    qsizetype foundShort = 0;
    const double shortMs =
        medianMs(5, [&] { foundShort = open.store->searchAll(QStringLiteral("qx")).size(); });

    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(fixture().storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* like = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT _pk FROM Clipping WHERE textContent LIKE ?1 OR title LIKE ?1 OR urlString LIKE ?1 "
        "OR preview LIKE ?1",
        -1, &like, nullptr);
    const QByteArray pattern = ('%' + searchWord + '%').toUtf8();
    qsizetype likeRows = 0;
    const double likeMs = medianMs(5, [&] {
        sqlite3_bind_text(like, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
        likeRows = 0;
        while (sqlite3_step(like) == SQLITE_ROW)
            ++likeRows;
        sqlite3_reset(like);
    });
    sqlite3_finalize(like);
    sqlite3_close(db);

    state.counters["like_rows"] = double(likeRows);
    state.counters["like_ms"] = likeMs;
    state.counters["searchAll_ms"] = median(wordMs);
    state.counters["searchAll_cold_ms"] = coldMs;
    state.counters["searchAll_vs_like"] = likeMs > 0 ? searchMs / likeMs : 0;
    state.counters["found_short"] = double(foundShort);
    state.counters["searchAll_short_ms"] = shortMs;
}
BENCHMARK(BM_searchAll)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_history(benchmark::State& state) {
    OpenStore open;
    qsizetype listed = 0;
    double ms = 0;
    for (auto _ : state)
        ms = medianMs(31, [&] { listed = open.store->history(std::nullopt, {}, 200).size(); });
    state.counters["listed"] = double(listed);
    state.counters["history_ms"] = ms;
}
BENCHMARK(BM_history)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_listingMemory(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        OpenStore open;
        open.store->history(std::nullopt, {}, 1); // the store is open and warm
        malloc_trim(0);
        const qint64 before = residentBytes();
        const auto whole = open.store->history();
        malloc_trim(0);
        const qint64 after = residentBytes();
        state.counters["listed"] = double(whole.size());
        state.counters["listing_extra_mb"] = double(after - before) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_listingMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

void BM_storeSize(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(fixture().storePath).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        const qint64 bytes = QFileInfo(fixture().storePath).size() +
                             QFileInfo(fixture().storePath + QStringLiteral("-wal")).size();
        state.counters["store_mb"] = double(bytes) / (1024.0 * 1024.0);
        state.counters["text_mb"] = double(fixture().textBytes) / (1024.0 * 1024.0);
        state.counters["store_bytes_per_text_byte"] = double(bytes) / double(fixture().textBytes);
        if (const QByteArray keep = qgetenv("BROVIK_BENCH_KEEP_STORE"); !keep.isEmpty())
            QFile::copy(fixture().storePath, QFile::decodeName(keep));
    }
}
BENCHMARK(BM_storeSize)->Iterations(1)->Unit(benchmark::kMillisecond);
