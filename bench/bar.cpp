// The bar's listing on a history of 100,000 clippings (texts of 20 to 2,000
// characters of ordinary words, every 50th a small image, a few duplicates and
// dictation transcripts; about 0.3% hold the word "quokka"):
//   bar_listing_ms         median of building the history listing (the bar's
//                          view model, cache missed) from a warm store;
//   bar_search_ms          median of one query change: "quokka" searched over
//                          the whole history and the listing rebuilt;
//   bar_listing_cached_ms  median of a listing call that the cache answers;
//   bar_listing_extra_mb   resident memory held after listing the whole history,
//                          above the same process with the store open and warm
//                          (the process's own memory; the store's file pages
//                          mapped meanwhile show as bar_listing_mapped_mb).
// The bar's window over that history (offscreen):
//   bar_first_show_ms      the first show after start: from the hot key's call to
//                          the bar's first painted frame (its window made then);
//   bar_show_ms            median of later shows, hidden in between;
//   bar_open_rss_mb        resident memory with the bar shown, in a fresh process
//                          that only opens the store and shows the bar (the
//                          same in this process, after the fixture and the
//                          benchmarks before: bar_open_rss_same_process_mb);
//                          its parts: bar_open_rss_anon_mb, the process's own
//                          memory, and bar_open_rss_file_mb, mapped files (the
//                          libraries and the store's pages that reads mapped).
// The card strip of the bottom layout (1244 x 220, zoom 1) over that history:
//   strip_scroll_frame_ms  95th percentile of scrolling the strip by one card and
//                          painting the frame, over a fling across 1,000 cards;
//   strip_widgets          the most card widgets alive at any moment while the
//                          strip scrolls over the whole history, a screen at a
//                          time (target: at most 3 x strip_cards_on_screen);
//   search_keystroke_ms    median of one character typed into the bar's search
//                          field to the strip repainted with the new listing
//                          (its first cards; the rest may still be read),
//                          typing "quokka" and then "meeting" letter by letter.
#include "app/bar/panel/BarPanelController.h"
#include "app/bar/panel/BarState.h"
#include "app/bar/panel/BarStore.h"
#include "app/bar/panel/BarView.h"
#include "app/bar/search/SearchRow.h"
#include "app/bar/strip/CardStrip.h"
#include "app/cards/ClippingCard.h"
#include "bench/support/ProcessStatus.h"
#include "core/model/AppSettings.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/services/PasteService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace brovik;

namespace {

constexpr int clippingCount = 100'000;

const QStringList& words() {
    static const QStringList list =
        QStringLiteral(
            "the of and to in is was for on that with as by at from his her this have are be not or "
            "which one all were they there been has their more when will would who so if out about "
            "up into than them can only other new some time could these two may then first any my "
            "now such like our over meeting notes project budget invoice report draft review "
            "schedule office client account address phone street city country morning evening "
            "weekend holiday summer winter coffee lunch dinner market price order delivery package")
            .split(QLatin1Char(' '));
    return list;
}

QString sentence(QRandomGenerator& random, int length, bool withNeedle) {
    QString text;
    text.reserve(length + 16);
    while (text.size() < length) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += words()[random.bounded(int(words().size()))];
    }
    text.truncate(length);
    if (withNeedle)
        text.insert(random.bounded(int(text.size()) + 1), QStringLiteral(" quokka "));
    return text;
}

struct Fixture {
    QTemporaryDir dir;
    QString storePath;

    Fixture() {
        storePath = dir.filePath(QStringLiteral("Brovik.sqlite"));
        build();
        // With BROVIK_BENCH_KEEP_STORE set, a copy is kept there (for profiling
        // a listing through BROVIK_BENCH_BAR_STORE, without building it again).
        if (const QByteArray keep = qgetenv("BROVIK_BENCH_KEEP_STORE"); !keep.isEmpty())
            QFile::copy(storePath, QFile::decodeName(keep)); // whole: the store checkpoints as it closes
    }

    void build() {
        PersistenceController::Options options;
        options.storeAt = storePath;
        PersistenceController controller(options);
        auto& context = *controller.viewContext();
        QRandomGenerator random(3);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        const QStringList apps{QStringLiteral("Editor"), QStringLiteral("Browser"),
                               QStringLiteral("Terminal"), QStringLiteral("Mail")};
        QString previous;
        for (int i = 0; i < clippingCount; ++i) {
            Clipping* clipping = Clipping::create(context);
            clipping->setId(QUuid::createUuid());
            clipping->setCreatedAt(start.addSecs(qint64(i) * 90));
            const QString app = apps[random.bounded(int(apps.size()))];
            clipping->setSourceAppName(app);
            clipping->setSourceBundleID(QStringLiteral("org.example.") + app.toLower());
            if (i % 50 == 0) {
                QByteArray png(1024, Qt::Uninitialized);
                for (auto& byte : png)
                    byte = char(random.bounded(256));
                clipping->populate(ClipContent::image(png));
            } else if (i % 200 == 1 && !previous.isEmpty()) {
                clipping->populate(ClipContent::text(previous)); // copied again a while later
            } else {
                previous = sentence(random, 20 + random.bounded(1981), random.bounded(300) == 0);
                clipping->populate(ClipContent::text(previous));
                if (i % 400 == 7)
                    clipping->setTitle(QStringLiteral("Tindrell"));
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

template <typename F> double medianMs(int rounds, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const auto fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// The store of the fixture's file, given by BROVIK_BENCH_BAR_STORE in a process
// started only to measure (which leaves the fixture unbuilt).
QString storePath() {
    const QByteArray given = qgetenv("BROVIK_BENCH_BAR_STORE");
    return given.isEmpty() ? fixture().storePath : QFile::decodeName(given);
}

struct OpenStore {
    std::unique_ptr<PersistenceController> controller;
    std::unique_ptr<ClippingStore> store;
    std::unique_ptr<ClippingStoreBarStore> barStore;
    OpenStore() {
        PersistenceController::Options options;
        options.storeAt = storePath();
        controller = std::make_unique<PersistenceController>(options);
        store =
            std::make_unique<ClippingStore>(controller->viewContext(), std::make_shared<ImageTextIndex>());
        barStore = std::make_unique<ClippingStoreBarStore>(*store);
    }
};

void BM_barListing(benchmark::State& state) {
    OpenStore open;
    size_t listed = 0;
    double ms = 0;
    BarState{}.listing(*open.barStore); // warm the store
    for (auto _ : state) {
        ms = medianMs(15, [&] {
            BarState bar;
            listed = bar.listing(*open.barStore).size();
        });
    }
    state.counters["listed"] = double(listed);
    state.counters["bar_listing_ms"] = ms;
}
BENCHMARK(BM_barListing)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_barSearch(benchmark::State& state) {
    OpenStore open;
    BarState bar;
    size_t found = 0;
    double ms = 0;
    bar.listing(*open.barStore);
    for (auto _ : state) {
        std::vector<double> times;
        for (int round = 0; round < 15; ++round) {
            bar.setQuery(QString());
            bar.listing(*open.barStore); // the cached history
            bar.setQuery(QStringLiteral("quokka"));
            QElapsedTimer timer;
            timer.start();
            found = bar.listing(*open.barStore).size();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            open.controller->viewContext()->reset();
        }
        std::sort(times.begin(), times.end());
        ms = times[times.size() / 2];
    }
    state.counters["found"] = double(found);
    state.counters["bar_search_ms"] = ms;
}
BENCHMARK(BM_barSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_barListingCached(benchmark::State& state) {
    OpenStore open;
    BarState bar;
    bar.listing(*open.barStore);
    double ms = 0;
    for (auto _ : state)
        ms = medianMs(101, [&] { benchmark::DoNotOptimize(bar.listing(*open.barStore).size()); });
    state.counters["bar_listing_cached_ms"] = ms;
}
BENCHMARK(BM_barListingCached)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_barListingMemory(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        OpenStore open;
        open.store->history(std::nullopt, {}, 1); // the store is open and warm
        malloc_trim(0);
        const qint64 before = bench::statusBytes("RssAnon");
        const qint64 mappedBefore = bench::statusBytes("RssFile");
        auto bar = std::make_unique<BarState>();
        const size_t listed = bar->listing(*open.barStore).size();
        malloc_trim(0);
        const qint64 after = bench::statusBytes("RssAnon");
        state.counters["listed"] = double(listed);
        state.counters["bar_listing_extra_mb"] = double(after - before) / (1024.0 * 1024.0);
        // The store file's pages the reading connections mapped while listing:
        // the system's file cache, shared and given back under pressure.
        state.counters["bar_listing_mapped_mb"] =
            double(bench::statusBytes("RssFile") - mappedBefore) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_barListingMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Counts the paint events a widget gets, and notes a paint that happens while
// `painting` holds.
class PaintCounter : public QObject {
public:
    int paints = 0;
    std::function<bool()> painting;
    bool paintedWhile = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (painting && painting())
                paintedWhile = true;
        }
        return false;
    }
};

void BM_barShow(benchmark::State& state) {
    OpenStore open;
    open.store->history(std::nullopt, {}, 1); // the store is open and warm
    UserDefaults defaults;
    AppSettings settings(defaults);
    PasteService paste(
        settings, nullptr, [] { return false; }, [] {});
    BarPanelController bar(*open.store, paste, settings);
    PaintCounter counter;
    // From the call to the first frame painted.
    const auto showOnce = [&] {
        QElapsedTimer timer;
        timer.start();
        bar.show();
        if (counter.paints == 0 && bar.view())
            bar.view()->installEventFilter(&counter);
        const int before = counter.paints;
        while (counter.paints == before && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return double(timer.nsecsElapsed()) / 1e6;
    };
    double first = 0;
    double ms = 0;
    for (auto _ : state) {
        first = showOnce();
        bar.hide(false);
        std::vector<double> times;
        for (int round = 0; round < 15; ++round) {
            times.push_back(showOnce());
            bar.hide(false);
            QCoreApplication::processEvents();
        }
        std::sort(times.begin(), times.end());
        ms = times[times.size() / 2];
        showOnce();
        malloc_trim(0);
        const double rss = double(residentBytes()) / (1024.0 * 1024.0);
        if (const QByteArray out = qgetenv("BROVIK_BENCH_BAR_RSS_OUT"); !out.isEmpty()) {
            QFile file(QFile::decodeName(out));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray::number(rss) + ' ' + QByteArray::number(bench::statusBytes("RssAnon")) +
                           ' ' + QByteArray::number(bench::statusBytes("RssFile")));
        }
        state.counters["bar_open_rss_same_process_mb"] = rss;
        bar.hide(false);
    }
    state.counters["bar_first_show_ms"] = first;
    state.counters["bar_show_ms"] = ms;
}
BENCHMARK(BM_barShow)->Iterations(1)->Unit(benchmark::kMillisecond);

// bar_open_rss_mb: the resident memory with the bar shown over the fixture's
// store, in a fresh process that only opens the store and shows the bar (this
// program again, running BM_barShow alone), so the memory of building the
// fixture and of the other benchmarks does not count.
void BM_barOpenMemory(benchmark::State& state) {
    if (!qEnvironmentVariableIsEmpty("BROVIK_BENCH_BAR_STORE")) {
        state.SkipWithError("this is the measuring process");
        return;
    }
    const QString path = fixture().storePath;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("rss"));
    QList<QByteArray> figures;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BROVIK_BENCH_BAR_STORE"), path);
        environment.insert(QStringLiteral("BROVIK_BENCH_BAR_RSS_OUT"), out);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--benchmark_filter=^BM_barShow/")});
        if (!child.waitForFinished(300'000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        QFile file(out);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the measuring process wrote no figure");
            return;
        }
        figures = file.readAll().split(' ');
    }
    if (figures.size() < 3)
        return;
    constexpr double mb = 1024.0 * 1024.0;
    state.counters["bar_open_rss_mb"] = figures[0].toDouble();
    state.counters["bar_open_rss_anon_mb"] = figures[1].toDouble() / mb;
    state.counters["bar_open_rss_file_mb"] = figures[2].toDouble() / mb;
}
BENCHMARK(BM_barOpenMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Waits until the strip shows the listing of the state's current choices.
bool waitForListing(BarState& state, BarStore& store, CardStrip& strip) {
    QElapsedTimer timer;
    timer.start();
    while ((strip.loading() || !state.hasListingFor(store)) && timer.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return state.hasListingFor(store);
}

void BM_stripScroll(benchmark::State& state) {
    OpenStore open;
    BarState bar;
    CardStrip strip(bar, *open.barStore, *open.store);
    strip.resize(1244, 220);
    strip.show();
    if (!waitForListing(bar, *open.barStore, strip)) {
        state.SkipWithError("the history did not load");
        return;
    }
    const StripGeometry geometry = strip.geometry();
    const auto onScreen = geometry.visible(0, strip.viewportLength()).size();
    double p95 = 0;
    int most = 0;
    for (auto _ : state) {
        // A fling across 1,000 cards, a card a frame.
        std::vector<double> times;
        for (int card = 0; card < 1000; ++card) {
            QElapsedTimer timer;
            timer.start();
            strip.scrollBy(geometry.step());
            strip.repaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            most = std::max(most, strip.cardWidgetCount());
        }
        std::sort(times.begin(), times.end());
        p95 = times[times.size() * 95 / 100];
        // The whole history, a screen at a time.
        const double screen = double(onScreen) * geometry.step();
        while (strip.offset() < geometry.maximumOffset(strip.viewportLength())) {
            strip.scrollBy(screen);
            most = std::max(most, strip.cardWidgetCount());
        }
    }
    state.counters["strip_cards_on_screen"] = double(onScreen);
    state.counters["strip_scroll_frame_ms"] = p95;
    state.counters["strip_widgets"] = most;
}
BENCHMARK(BM_stripScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_searchKeystroke(benchmark::State& state) {
    OpenStore open;
    BarState bar;
    BarView view(bar, *open.store);
    view.resize(1280, 290);
    view.show();
    CardStrip& strip = *view.strip();
    if (!waitForListing(bar, view.barStore(), strip)) {
        state.SkipWithError("the history did not load");
        return;
    }
    PaintCounter paints;
    strip.installEventFilter(&paints);
    QLineEdit* field = view.searchRow()->field();
    std::vector<double> times;
    size_t found = 0;
    for (auto _ : state) {
        for (const QString& word : {QStringLiteral("quokka"), QStringLiteral("meeting")}) {
            for (const QChar letter : word) {
                QElapsedTimer timer;
                timer.start();
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
                QCoreApplication::sendEvent(field, &press);
                // Until the strip paints the new query's cards.
                paints.paintedWhile = false;
                paints.painting = [&] { return bar.showsListingFor(view.barStore()); };
                while (!paints.paintedWhile && timer.elapsed() < 60'000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                paints.painting = nullptr;
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
                found = strip.shownListing().size();
            }
            bar.setQuery(QString());
            waitForListing(bar, view.barStore(), strip);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["found"] = double(found);
    state.counters["search_keystroke_ms"] = times[times.size() / 2];
    state.counters["search_keystroke_max_ms"] = times.back();
}
BENCHMARK(BM_searchKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
