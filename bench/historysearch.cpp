// Searches of a large history as the bar runs them, at 100,000 and 1,000,000
// clippings of short texts (20 to 100 characters of common words, as most
// copies are; a few in clip groups). Needles: a rare word (about 0.01% of
// clippings), a mid-frequency one (1%), a common one (8%), "people" (a common
// word of the texts themselves), "th" (two letters, in most clippings) and a
// missing word. Each figure is the median of five runs, its worst printed
// beside it as <name>_worst:
//   search_first_page_ms          the slowest needle's first page of 60 cards at
//                                 1,000,000 (each needle's figure is printed as
//                                 search_first_page_<needle>_<count>_ms);
//   search_all_ids_th_1m_ms       the whole search listing (identifiers and
//   search_all_ids_people_1m_ms   dates, duplicates collapsed, in order) of "th"
//                                 and of "people" at 1,000,000; every needle's
//                                 is printed as search_all_ids_<needle>_<count>_ms.
// Building the 1,000,000 store takes minutes: with BROVIK_BENCH_FIXTURES set to
// a folder, the stores are kept there and reused by later runs.
#include "bench/support/HistoryTexts.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingListing.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace brovik;

namespace {

using bench::commonWord;
using bench::midWord;
using bench::rareWord;

void buildStore(const QString& path, int count) {
    PersistenceController::Options options;
    options.storeAt = path;
    PersistenceController controller(options);
    auto& context = *controller.viewContext();
    QRandomGenerator random{uint(count)};
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    const QStringList apps{QStringLiteral("Editor"), QStringLiteral("Browser"), QStringLiteral("Terminal")};
    QList<Pinboard*> groups;
    for (int i = 0; i < count; ++i) {
        if (i % 1000 == 0) {
            groups.clear();
            for (const char* name : {"Work", "Home"}) {
                FetchRequest request(Pinboard::entityName);
                request.predicate = Key(Pinboard::Attribute::name) == QString::fromLatin1(name);
                const auto existing = context.fetch(request);
                Pinboard* group =
                    existing.isEmpty() ? Pinboard::create(context) : static_cast<Pinboard*>(existing.first());
                if (existing.isEmpty()) {
                    group->setId(QUuid::createUuid());
                    group->setName(QString::fromLatin1(name));
                }
                groups.append(group);
            }
        }
        Clipping* clipping = bench::newClipping(context, random, start.addSecs(qint64(i) * 30), apps);
        const QStringList hit = bench::searchedWords(random);
        clipping->populate(ClipContent::text(bench::sentence(random, 20 + random.bounded(81), hit)));
        if (random.bounded(200) == 0)
            clipping->setPinboard(groups[random.bounded(int(groups.size()))]);
        if (i % 1000 == 999) {
            context.save();
            context.reset();
        }
    }
    context.save();
}

// The store of `count` clippings: kept in BROVIK_BENCH_FIXTURES when set.
QString storeOf(int count) {
    static QTemporaryDir temporary;
    const QByteArray kept = qgetenv("BROVIK_BENCH_FIXTURES");
    const QDir folder(kept.isEmpty() ? temporary.path() : QFile::decodeName(kept));
    const QString path = folder.filePath(QStringLiteral("historysearch-v1-%1.sqlite").arg(count));
    if (!QFile::exists(path)) {
        const QString building = path + QStringLiteral(".building");
        QFile::remove(building);
        buildStore(building, count);
        {
            // Checkpointed into the one file before it is moved into place.
            PersistenceController::Options options;
            options.storeAt = building;
            PersistenceController closing(options);
        }
        QFile::remove(building + QStringLiteral("-wal"));
        QFile::remove(building + QStringLiteral("-shm"));
        QFile::rename(building, path);
    }
    return path;
}

struct OpenStore {
    std::unique_ptr<PersistenceController> controller;
    std::unique_ptr<ClippingStore> store;
    explicit OpenStore(const QString& path) {
        PersistenceController::Options options;
        options.storeAt = path;
        controller = std::make_unique<PersistenceController>(options);
        store =
            std::make_unique<ClippingStore>(controller->viewContext(), std::make_shared<ImageTextIndex>());
    }
};

struct Figure {
    double median = 0;
    double worst = 0;
};

template <typename F> Figure timed(int rounds, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

const struct {
    const char* name;
    QString word;
} needles[] = {{"rare", rareWord},           {"mid", midWord},
               {"common", commonWord},       {"people", QStringLiteral("people")},
               {"th", QStringLiteral("th")}, {"missing", QStringLiteral("zeppelin")}};

void put(benchmark::State& state, const std::string& name, const Figure& figure) {
    state.counters[name] = figure.median;
    state.counters[name + "_worst"] = figure.worst;
}

void BM_searchFirstPage(benchmark::State& state) {
    const int count = int(state.range(0));
    OpenStore open(storeOf(count));
    ClippingListings::searchStart(*open.store, midWord, {}, 60); // the store is open and warm
    for (auto _ : state) {
        Figure slowest;
        for (const auto& needle : needles) {
            size_t cards = 0;
            const Figure figure = timed(5, [&] {
                cards = ClippingListings::searchStart(*open.store, needle.word, {}, 60).size();
                open.controller->viewContext()->reset();
            });
            const std::string name =
                std::string("search_first_page_") + needle.name + "_" + std::to_string(count / 1000) + "k";
            put(state, name + "_ms", figure);
            state.counters[name + "_cards"] = double(cards);
            if (figure.median > slowest.median)
                slowest = figure;
        }
        if (count == 1'000'000)
            put(state, "search_first_page_ms", slowest);
    }
}
BENCHMARK(BM_searchFirstPage)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_searchAllIds(benchmark::State& state) {
    const int count = int(state.range(0));
    OpenStore open(storeOf(count));
    ClippingListings::search(*open.store, midWord); // the store is open and warm
    for (auto _ : state) {
        for (const auto& needle : needles) {
            size_t listed = 0;
            const Figure figure = timed(5, [&] {
                listed = ClippingListings::search(*open.store, needle.word).size();
                open.controller->viewContext()->reset();
            });
            const std::string name =
                std::string("search_all_ids_") + needle.name + "_" + std::to_string(count / 1000) + "k";
            put(state, name + "_ms", figure);
            state.counters[name + "_listed"] = double(listed);
            if (count == 1'000'000 &&
                (needle.word == QStringLiteral("th") || needle.word == QStringLiteral("people")))
                put(state, std::string("search_all_ids_") + needle.name + "_1m_ms", figure);
        }
    }
}
BENCHMARK(BM_searchAllIds)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
