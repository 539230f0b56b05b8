// The application's live history store as it opens it with sync off (the store
// of the "SyncV2" folder, with its journal of local edits), filled with 100,000
// texts as people copy them (bench::clipboardText: words, links, sentences,
// lines of code, paragraphs and a few long texts, about 500 bytes on average):
//   journal_rows_after_10k_sync_off  the journal's rows after the first 10,000
//                                    texts, each saved as the capture queue saves
//                                    a copy (one save per copy)
//   live_store_bytes_per_text_byte   the store's size on disk (the file and its
//                                    write-ahead log after a checkpoint: rows,
//                                    indexes, the full-text index and the
//                                    journal) over the UTF-8 size of its texts
//   capture_10k_ms                   the time those 10,000 saves took
// The same store filled with 100,000 short texts (20 to 100 characters of
// words) gives live_store_bytes_per_text_byte_short: there the store's fixed
// cost per clipping outweighs the text.
//   store_bytes_per_text_byte_loguniform  the same figure for 100,000 texts of
//                                    words whose lengths are log-uniform from 20
//                                    to 2,000 characters (most shorter than a
//                                    preview, a good share longer)
// Each run also writes what every table and index of the store takes to the
// error output.
#include "bench/support/HistoryTexts.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentContainer.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncStartup.h"
#include "core/sync/SyncStoreLayout.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>

using namespace brovik;

namespace {

constexpr int textCount = 100'000;
constexpr int capturedCount = 10'000;

// A short text: 20 to 100 characters of words, now and then a number, as in
// addresses, orders and tickets.
QString shortText(QRandomGenerator& random) {
    QString text = bench::sentence(random, 20 + random.bounded(81));
    if (random.bounded(3) == 0)
        text += QLatin1Char(' ') + QString::number(random.bounded(1'000'000));
    return text;
}

// 20 to 2,000 characters of words, the length drawn log-uniformly.
QString logUniformText(QRandomGenerator& random) {
    const int length = int(std::lround(20.0 * std::pow(100.0, random.generateDouble())));
    return bench::sentence(random, length);
}

// What each table and index of the store file takes, largest first, to the
// error output (the store's own figures stay on the benchmark's lines).
void printSpace(sqlite3* db, const std::string& suffix) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT name, sum(pgsize) AS bytes FROM dbstat GROUP BY name ORDER BY bytes DESC",
                           -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    std::fprintf(stderr, "store%s, MiB per table and index:\n", suffix.c_str());
    while (sqlite3_step(statement) == SQLITE_ROW)
        std::fprintf(stderr, "  %-48s %8.2f\n",
                     reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                     double(sqlite3_column_int64(statement, 1)) / (1024.0 * 1024.0));
    sqlite3_finalize(statement);
}

qsizetype journalRows(PersistenceController& store) {
    qsizetype rows = 0;
    auto reader = store.container().newBackgroundContext();
    reader->performAndWait([&] { rows = reader->count(FetchRequest(SyncModel::editEntity)); });
    return rows;
}

std::string counterName(const std::string& suffix) {
    if (suffix == "_loguniform")
        return "store_bytes_per_text_byte" + suffix;
    return "live_store_bytes_per_text_byte" + suffix;
}

// Fills the live store with texts of `textOf` and prints its figures, each
// name followed by `suffix`.
void measure(benchmark::State& state, QString (*textOf)(QRandomGenerator&), const std::string& suffix) {
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString legacyPath = folder.filePath(QStringLiteral("Brovik/Brovik.sqlite"));
        qint64 textBytes = 0;
        QRandomGenerator random(5);
        const QStringList apps{QStringLiteral("Editor"), QStringLiteral("Browser"),
                               QStringLiteral("Terminal")};
        qsizetype rowsAfterCaptures = 0;
        double captureMs = 0;
        {
            std::unique_ptr<PersistenceController> live = SyncStartup::open(legacyPath, false, false);
            ClippingStore store(live->viewContext(), std::make_shared<ImageTextIndex>());
            const ClippingStore::BackgroundCapture capture = store.backgroundCapture();
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < capturedCount; ++i) {
                const QString text = textOf(random);
                textBytes += text.toUtf8().size();
                const QString app = apps[random.bounded(int(apps.size()))];
                CaptureRequest request{ClipContent::text(text), app,
                                       QStringLiteral("org.example.") + app.toLower()};
                capture(request);
            }
            captureMs = double(timer.nsecsElapsed()) / 1e6;
            rowsAfterCaptures = journalRows(*live);

            // The rest in saves of a thousand, journalled all the same.
            auto context = live->container().newBackgroundContext();
            context->performAndWait([&] {
                const QDateTime start = QDateTime::currentDateTimeUtc().addYears(-1);
                for (int i = capturedCount; i < textCount; ++i) {
                    const QString text = textOf(random);
                    textBytes += text.toUtf8().size();
                    Clipping* clipping = Clipping::create(*context);
                    clipping->setId(QUuid::createUuid());
                    clipping->setCreatedAt(start.addSecs(i));
                    const QString app = apps[random.bounded(int(apps.size()))];
                    clipping->setSourceAppName(app);
                    clipping->setSourceBundleID(QStringLiteral("org.example.") + app.toLower());
                    clipping->populate(ClipContent::text(text));
                    if (i % 1000 == 999) {
                        context->save();
                        context->reset();
                    }
                }
                context->save();
            });
        }
        const QString storePath = SyncStoreLayout::forLegacyStore(legacyPath).store;
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        printSpace(db, suffix);
        sqlite3_close(db);
        const qint64 bytes =
            QFileInfo(storePath).size() + QFileInfo(storePath + QStringLiteral("-wal")).size();
        state.counters["journal_rows_after_10k_sync_off" + suffix] = double(rowsAfterCaptures);
        state.counters["capture_10k_ms" + suffix] = captureMs;
        state.counters["live_store_mb" + suffix] = double(bytes) / (1024.0 * 1024.0);
        state.counters["text_mb" + suffix] = double(textBytes) / (1024.0 * 1024.0);
        state.counters[counterName(suffix)] = double(bytes) / double(textBytes);
        if (const QByteArray keep = qgetenv("BROVIK_BENCH_KEEP_STORE"); !keep.isEmpty())
            QFile::copy(storePath, QFile::decodeName(keep) + QString::fromStdString(suffix));
    }
}

void BM_LiveStore(benchmark::State& state) {
    measure(state, bench::clipboardText, "");
}
BENCHMARK(BM_LiveStore)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LiveStoreShortTexts(benchmark::State& state) {
    measure(state, shortText, "_short");
}
BENCHMARK(BM_LiveStoreShortTexts)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LiveStoreLogUniformTexts(benchmark::State& state) {
    measure(state, logUniformText, "_loguniform");
}
BENCHMARK(BM_LiveStoreLogUniformTexts)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
