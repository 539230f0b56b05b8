// The object store against the bare sqlite3 statements that do the same work, on a
// store of 100,000 clippings (texts of 20 to 2,000 characters, 2,000 images of
// 50 KB to 2 MB). Each benchmark times both sides in the same run and reports
// the ratio as a counter named after its target.
#include "core/objectstore/PersistentContainer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <chrono>
#include <cmath>

using namespace brovik;

namespace {

constexpr int clippingCount = 100'000;
// Makes every 50th row an image, as 100,000 / 2,000 = 50.
constexpr int imageCount = 2'000;

// Built once and shared by both containers the fixture opens. The bare SQL below spells out these
// attribute names as column names, so renaming one here means changing the statements too.
std::shared_ptr<const ManagedObjectModel> benchModel() {
    static const auto model = [] {
        // The indexes on createdAt and on pinboard with createdAt match the filter and order of
        // the listing benchmark, and serve the bare query as well as the store. The to-one
        // relationship names its inverse, which the Pinboard entity has to declare under the same
        // name.
        EntityDescription clipping(QStringLiteral("Clipping"));
        clipping.addAttribute(QStringLiteral("id"), AttributeType::uuid)
            .addAttribute(QStringLiteral("createdAt"), AttributeType::date)
            .addAttribute(QStringLiteral("typeRaw"), AttributeType::int16, false, 0)
            .addAttribute(QStringLiteral("textContent"), AttributeType::string)
            .addAttribute(QStringLiteral("binaryContent"), AttributeType::binary)
            .addAttribute(QStringLiteral("fileBookmarks"), AttributeType::binary)
            .addAttribute(QStringLiteral("urlString"), AttributeType::string)
            .addAttribute(QStringLiteral("preview"), AttributeType::string)
            .addAttribute(QStringLiteral("title"), AttributeType::string)
            .addAttribute(QStringLiteral("checksum"), AttributeType::string)
            .addAttribute(QStringLiteral("sourceAppName"), AttributeType::string)
            .addAttribute(QStringLiteral("sourceBundleID"), AttributeType::string)
            .addAttribute(QStringLiteral("byteCount"), AttributeType::int64, false, 0)
            .addAttribute(QStringLiteral("orderInPinboard"), AttributeType::int64, false, 0)
            .addAttribute(QStringLiteral("thumbnailData"), AttributeType::binary)
            .addToOne(QStringLiteral("pinboard"), QStringLiteral("Pinboard"), QStringLiteral("clippings"))
            .setIndexed(QStringLiteral("createdAt"))
            .setIndexed(QStringLiteral("checksum"))
            .addIndex({QStringLiteral("pinboard"), QStringLiteral("createdAt")});
        EntityDescription pinboard(QStringLiteral("Pinboard"));
        pinboard.addAttribute(QStringLiteral("id"), AttributeType::uuid)
            .addAttribute(QStringLiteral("name"), AttributeType::string)
            .addAttribute(QStringLiteral("colorARGB"), AttributeType::int64, false, 0)
            .addAttribute(QStringLiteral("displayOrder"), AttributeType::int64, false, 0)
            .addToMany(QStringLiteral("clippings"), QStringLiteral("Clipping"), QStringLiteral("pinboard"));
        return ManagedObjectModel::make({clipping, pinboard});
    }();
    return model;
}

// Leaves out the full text and the binary attributes, which a listing doesn't need. These eleven
// names plus _pk and _version are the 13 columns of the bare listing query; the two lists must be
// changed together.
const QStringList listingProperties{QStringLiteral("id"),
                                    QStringLiteral("createdAt"),
                                    QStringLiteral("typeRaw"),
                                    QStringLiteral("preview"),
                                    QStringLiteral("title"),
                                    QStringLiteral("checksum"),
                                    QStringLiteral("sourceAppName"),
                                    QStringLiteral("sourceBundleID"),
                                    QStringLiteral("byteCount"),
                                    QStringLiteral("orderInPinboard"),
                                    QStringLiteral("pinboard")};

// Accepts the three codes that mean success: OK from most calls, DONE and ROW from a step.
// Anything else ends the program with SQLite's message, so no benchmark goes on with half its work
// done.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        qFatal("sqlite: %s", sqlite3_errmsg(db));
    }
}

// Joins 20-character pieces cut at random places and trims the surplus: a length of 50 takes three
// pieces, 60 characters, and drops ten. The start is drawn below the size minus 20, so each piece
// has its full length and the loop moves on.
QString sampleText(QRandomGenerator& random, int length) {
    static const QString words =
        QStringLiteral("the quick brown fox jumps over the lazy dog café naïve résumé 42 https example com "
                       "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ");
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += words.mid(int(random.bounded(words.size() - 20)), 20);
    text.truncate(length);
    return text;
}

// The fixture store: made through the store once (schema, metadata) and then
// filled with bare inserts in one transaction, so building it stays quick.
class Fixture {
public:
    // The first caller pays for building the store; the benchmarks call this before their loops,
    // so the cost stays out of the timings.
    static Fixture& shared() {
        static Fixture fixture;
        return fixture;
    }

    QString path() const { return dir_.filePath(QStringLiteral("Brovik.sqlite")); }
    // The connection belongs to the fixture. Benchmarks prepare statements on it and finalize them
    // when done.
    sqlite3* bare() const { return bare_; }

private:
    // The order matters: a first container creates the tables, the bare connection fills them, and
    // the container used by the benchmarks is opened after the commit.
    Fixture() {
        {
            // Lives only in this block, so it is gone before the bare connection starts writing to
            // the file.
            PersistentContainer container(QStringLiteral("Brovik"), benchModel());
            StoreDescription description;
            description.path = path();
            container.loadStore(description);
        }
        check(sqlite3_open(QFile::encodeName(path()).constData(), &bare_), bare_);
        // The bare side commits as the store does: write-ahead log, synchronous NORMAL.
        check(sqlite3_exec(bare_,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON",
                           nullptr, nullptr, nullptr),
              bare_);
        QRandomGenerator random(20240601);
        // One buffer of random bytes serves all the images; each takes a prefix of the length it
        // needs, which saves generating 2,000 separate ones.
        QByteArray imageBytes(2 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < imageBytes.size(); i += 4) {
            const quint32 v = random.generate();
            memcpy(imageBytes.data() + i, &v, 4);
        }
        // With a transaction per row the 100,000 inserts would each pay for a commit; together
        // they pay for one.
        check(sqlite3_exec(bare_, "BEGIN", nullptr, nullptr, nullptr), bare_);
        // Parameters 1 to 12 follow the column list, skipping the constants for _version and
        // orderInPinboard. Title and pinboard aren't named and stay NULL, which is why the
        // listing's filter on a NULL pinboard matches these rows.
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(
                  bare_,
                  "INSERT INTO \"Clipping\" (\"_pk\", \"_version\", \"id\", \"createdAt\", \"typeRaw\", "
                  "\"textContent\", \"preview\", \"checksum\", \"sourceAppName\", \"sourceBundleID\", "
                  "\"byteCount\", \"orderInPinboard\", \"binaryContent\", \"thumbnailData\") "
                  "VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)",
                  -1, &insert, nullptr),
              bare_);
        // Rows are one minute apart, in milliseconds, so a higher key is a newer clipping and no
        // two share a date. The last one lies 100,000 minutes, about 69 days, after the start.
        const qint64 start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        const QByteArray thumbnail(8 * 1024, 't');
        // Counts from 1 because i is also the primary key. The last row, 100,000, is divisible by
        // 50 and so is an image.
        for (int i = 1; i <= clippingCount; ++i) {
            const bool image = i % (clippingCount / imageCount) == 0;
            const QByteArray uuid = QUuid::createUuid().toRfc4122();
            sqlite3_bind_int64(insert, 1, i);
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the buffer may go
            // away afterwards. The uuid is bound in its raw form of 16 bytes, not as text.
            sqlite3_bind_blob(insert, 2, uuid.constData(), 16, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, start + qint64(i) * 60'000);
            sqlite3_bind_int(insert, 4, image ? 2 : 0);
            QByteArray text;
            QByteArray preview;
            if (image) {
                // Bindings survive sqlite3_reset, so an image row has to clear the text parameter,
                // or it would repeat the text of the row before.
                sqlite3_bind_null(insert, 5);
                preview = "Image";
                // Log-uniform between 50 KB and 2 MB.
                const double f = random.generateDouble();
                // The draw is below 1, so the size stays within the 2 MB buffer: 51,200 × 40.96 is
                // exactly 2,097,152. A draw of 0.5 gives 51,200 × 6.4 = 327,680 bytes.
                const int size = int(50 * 1024 * std::pow(40.96, f));
                // SQLITE_STATIC avoids copying up to 2 MB per row. It requires the buffer to stay
                // unchanged while bound; imageBytes and thumbnail both outlive the statement.
                sqlite3_bind_blob(insert, 11, imageBytes.constData(), size, SQLITE_STATIC);
                sqlite3_bind_blob(insert, 12, thumbnail.constData(), int(thumbnail.size()), SQLITE_STATIC);
            } else {
                // Draws 20 to 2,000 characters. The accented words make the UTF-8 form somewhat
                // longer than that in bytes.
                text = sampleText(random, 20 + int(random.bounded(1981))).toUtf8();
                preview = text.left(120);
                sqlite3_bind_text(insert, 5, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                // Without these nulls, the text rows after an image would carry its picture and
                // thumbnail along, since the old bindings are still in place.
                sqlite3_bind_null(insert, 11);
                sqlite3_bind_null(insert, 12);
            }
            sqlite3_bind_text(insert, 6, preview.constData(), int(preview.size()), SQLITE_TRANSIENT);
            // Hashing the uuid instead of the content gives each row its own 64-digit value
            // without reading the image bytes.
            const QByteArray checksum = QCryptographicHash::hash(uuid, QCryptographicHash::Sha256).toHex();
            sqlite3_bind_text(insert, 7, checksum.constData(), int(checksum.size()), SQLITE_TRANSIENT);
            // Two rows out of three come from Mail. The literals exist for the whole run, so no
            // copy is needed, and -1 lets SQLite find their end.
            sqlite3_bind_text(insert, 8, i % 3 ? "Mail" : "Terminal", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 9, i % 3 ? "org.example.mail" : "org.example.terminal", -1,
                              SQLITE_STATIC);
            sqlite3_bind_int64(insert, 10, image ? 100'000 : text.size());
            check(sqlite3_step(insert), bare_);
            // A stepped statement has to be reset before its parameters can be bound again.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // The bare inserts bypass the store's own key assignment, so the highest key used is
        // recorded for it here, in the same transaction as the rows. Without the entry the store
        // wouldn't know that keys up to 100,000 are taken.
        const QByteArray keys = "INSERT INTO _brovik_primarykeys (entity, maxKey) VALUES ('Clipping', " +
                                QByteArray::number(clippingCount) + ")";
        check(sqlite3_exec(bare_, keys.constData(), nullptr, nullptr, nullptr), bare_);
        check(sqlite3_exec(bare_, "COMMIT", nullptr, nullptr, nullptr), bare_);

        // Opened after the commit, so it finds the rows and the key record complete. The
        // benchmarks take their contexts from this container.
        container_ = std::make_unique<PersistentContainer>(QStringLiteral("Brovik"), benchModel());
        StoreDescription description;
        description.path = path();
        container_->loadStore(description);
    }

public:
    std::unique_ptr<PersistentContainer> container_;

private:
    QTemporaryDir dir_;
    sqlite3* bare_ = nullptr;
};

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Sets the same values as bareInsertCommit, so both sides write equal rows. The object belongs to
// the context and is written only when the caller saves, and the call must run on that context's
// own queue.
ManagedObject* insertTextClipping(ManagedObjectContext& context, int n) {
    ManagedObject* c = context.insertNewObject(u"Clipping");
    const QString text = QStringLiteral("Benchmark clipping number %1 with a little text").arg(n);
    c->setValue(u"id", QUuid::createUuid());
    c->setValue(u"createdAt", QDateTime::currentDateTimeUtc());
    c->setValue(u"typeRaw", 0);
    c->setValue(u"textContent", text);
    c->setValue(u"preview", text);
    c->setValue(u"checksum", QString::number(n));
    c->setValue(u"sourceAppName", QStringLiteral("Mail"));
    c->setValue(u"sourceBundleID", QStringLiteral("org.example.mail"));
    // The text is plain ASCII, so its length in characters equals the UTF-8 byte count that the
    // bare side binds.
    c->setValue(u"byteCount", text.size());
    return c;
}

// One row in one transaction, the counterpart of a single save. IMMEDIATE takes the write lock at
// the start instead of at the first write.
void bareInsertCommit(sqlite3* db, sqlite3_stmt* insert, int n) {
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    const QByteArray text = QStringLiteral("Benchmark clipping number %1 with a little text").arg(n).toUtf8();
    const QByteArray uuid = QUuid::createUuid().toRfc4122();
    const QByteArray checksum = QByteArray::number(n);
    // Keys from 10,000,001 upwards keep clear of those the store hands out after 100,000. Both
    // ranges lie above 100,000, so one DELETE removes the rows of both sides.
    sqlite3_bind_int64(insert, 1, 10'000'000 + n);
    sqlite3_bind_blob(insert, 2, uuid.constData(), 16, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, QDateTime::currentMSecsSinceEpoch());
    sqlite3_bind_text(insert, 4, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 6, checksum.constData(), int(checksum.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 7, text.size());
    check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// Prepared once per benchmark so that parsing the SQL isn't timed with each insert. The seven
// parameters are bound by number in bareInsertCommit, and the caller finalizes the statement.
sqlite3_stmt* prepareBareInsert(sqlite3* db) {
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO \"Clipping\" (\"_pk\", \"_version\", \"id\", \"createdAt\", \"typeRaw\", "
              "\"textContent\", \"preview\", \"checksum\", \"sourceAppName\", \"sourceBundleID\", "
              "\"byteCount\", \"orderInPinboard\") VALUES (?, 1, ?, ?, 0, ?, ?, ?, 'Mail', "
              "'org.example.mail', ?, 0)",
              -1, &insert, nullptr),
          db);
    return insert;
}

void BM_InsertSaveOneClipping(benchmark::State& state) {
    auto& fixture = Fixture::shared();
    auto context = fixture.container_->newBackgroundContext();
    sqlite3_stmt* insert = prepareBareInsert(fixture.bare());
    std::chrono::steady_clock::duration store{};
    std::chrono::steady_clock::duration bare{};
    int n = 0;
    for (auto _ : state) {
        ++n;
        // The two sides write to the same file one after the other. The bare transaction is
        // committed before the store begins, so neither waits for the other's lock.
        auto t0 = std::chrono::steady_clock::now();
        bareInsertCommit(fixture.bare(), insert, n);
        auto t1 = std::chrono::steady_clock::now();
        // Blocks until the work is done, so capturing locals by reference is fine. Handing the
        // block to the context counts towards the store's time.
        context->performAndWait([&] {
            insertTextClipping(*context, n);
            context->save();
        });
        auto t2 = std::chrono::steady_clock::now();
        bare += t1 - t0;
        store += t2 - t1;
        // Keeps the context from growing with every saved object. It comes after the last
        // timestamp, and in 300 passes it happens once, at n = 256.
        if (n % 256 == 0)
            context->performAndWait([&] { context->reset(); });
    }
    sqlite3_finalize(insert);
    // Restores the fixture to its 100,000 rows for the benchmarks that follow.
    check(sqlite3_exec(fixture.bare(), "DELETE FROM \"Clipping\" WHERE \"_pk\" > 100000", nullptr, nullptr,
                       nullptr),
          fixture.bare());
    state.counters["store_us"] = seconds(store) / n * 1e6;
    state.counters["sqlite_us"] = seconds(bare) / n * 1e6;
    // Store time over bare time: 1 would be no overhead, 1.5 means the store took half as long
    // again.
    state.counters["insert_save_vs_sqlite"] = seconds(store) / seconds(bare);
}
BENCHMARK(BM_InsertSaveOneClipping)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_ListingNewest200(benchmark::State& state) {
    auto& fixture = Fixture::shared();
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(
              fixture.bare(),
              "SELECT \"_pk\", \"_version\", \"id\", \"createdAt\", \"typeRaw\", \"preview\", \"title\", "
              "\"checksum\", \"sourceAppName\", \"sourceBundleID\", \"byteCount\", \"orderInPinboard\", "
              "\"pinboard\" FROM \"Clipping\" WHERE \"pinboard\" IS NULL "
              "ORDER BY \"createdAt\" DESC, \"id\" ASC LIMIT 200",
              -1, &select, nullptr),
          fixture.bare());
    // Has to ask for the same as the SQL above: same columns, a NULL pinboard, newest first with
    // the id deciding ties, and 200 rows. If one side is changed alone, the ratio compares
    // different work.
    FetchRequest request(QStringLiteral("Clipping"));
    request.propertiesToFetch = listingProperties;
    request.predicate = Key("pinboard").isNil();
    request.sortDescriptors = {{QStringLiteral("createdAt"), false}, {QStringLiteral("id"), true}};
    request.fetchLimit = 200;
    std::chrono::steady_clock::duration store{};
    std::chrono::steady_clock::duration bare{};
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Each value is read into a sum that DoNotOptimize keeps, so the bare side really fetches
        // its columns instead of just stepping over the rows.
        qint64 sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int c = 0; c < 13; ++c) {
                // Reads each column by the type it holds in this row. NULLs, such as the titles of
                // the fixture rows, take the default branch and add nothing.
                switch (sqlite3_column_type(select, c)) {
                case SQLITE_INTEGER:
                    sum += sqlite3_column_int64(select, c);
                    break;
                case SQLITE_TEXT:
                    sum += sqlite3_column_bytes(select, c) + (sqlite3_column_text(select, c) != nullptr);
                    break;
                case SQLITE_BLOB:
                    sum += sqlite3_column_bytes(select, c) + (sqlite3_column_blob(select, c) != nullptr);
                    break;
                default:
                    break;
                }
            }
        }
        // Rewinds the statement so that the next pass runs the query from its first row.
        sqlite3_reset(select);
        benchmark::DoNotOptimize(sum);
        auto t1 = std::chrono::steady_clock::now();
        // A fresh context each time: every object is built from its row.
        auto context = fixture.container_->newBackgroundContext();
        context->performAndWait([&] {
            const auto rows = context->fetch(request);
            // A shorter result would make the store look faster than it is, so the benchmark
            // reports an error instead of a ratio.
            if (rows.size() != 200)
                state.SkipWithError("listing size");
            benchmark::DoNotOptimize(rows.data());
        });
        // The context is released at the end of the pass, after this timestamp, so taking the
        // objects down isn't counted here, unlike in the benchmark over all rows.
        auto t2 = std::chrono::steady_clock::now();
        bare += t1 - t0;
        store += t2 - t1;
    }
    sqlite3_finalize(select);
    state.counters["store_us"] = seconds(store) / double(state.iterations()) * 1e6;
    state.counters["sqlite_us"] = seconds(bare) / double(state.iterations()) * 1e6;
    state.counters["listing_vs_sqlite"] = seconds(store) / seconds(bare);
}
BENCHMARK(BM_ListingNewest200)->Iterations(300)->Unit(benchmark::kMicrosecond);

// Goes through the whole table without a filter or a limit, so the cost per object dominates over
// the cost of the query. It also measures the memory the objects take.
void BM_IdsAndDatesOfAll(benchmark::State& state) {
    auto& fixture = Fixture::shared();
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(fixture.bare(),
                             "SELECT \"_pk\", \"_version\", \"id\", \"createdAt\" FROM \"Clipping\"", -1,
                             &select, nullptr),
          fixture.bare());
    FetchRequest request(QStringLiteral("Clipping"));
    // Two properties, together with the key and version, correspond to the four columns of the
    // bare query.
    request.propertiesToFetch = {QStringLiteral("id"), QStringLiteral("createdAt")};
    std::chrono::steady_clock::duration store{};
    std::chrono::steady_clock::duration bare{};
    double extraBytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        qint64 sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int64(select, 0) + sqlite3_column_int64(select, 1);
            sum += sqlite3_column_bytes(select, 2) + (sqlite3_column_blob(select, 2) != nullptr);
            sum += sqlite3_column_int64(select, 3);
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(sum);
        auto t1 = std::chrono::steady_clock::now();
        auto context = fixture.container_->newBackgroundContext();
        // Heap bytes in use before the fetch, with the new context already counted, so the
        // difference taken below is due to the fetch.
        const size_t before = mallinfo2().uordblks;
        context->performAndWait([&] {
            const auto rows = context->fetch(request);
            // Compares with less-than, so rows beyond the fixture's 100,000 are accepted.
            if (rows.size() < clippingCount)
                state.SkipWithError("row count");
            // Taken while the rows are still alive; the largest value of all passes is kept.
            // Converting to double first lets the difference go negative, where the unsigned
            // values would wrap around to a huge number.
            extraBytes = std::max(extraBytes, double(mallinfo2().uordblks) - double(before));
            benchmark::DoNotOptimize(rows.data());
        });
        auto t2 = std::chrono::steady_clock::now();
        context.reset(); // freeing the objects is part of the fetch's cost
        auto t3 = std::chrono::steady_clock::now();
        bare += t1 - t0;
        // The two spans add up to t3 - t1: creating the context, fetching, and releasing it.
        store += (t2 - t1) + (t3 - t2);
    }
    sqlite3_finalize(select);
    state.counters["store_ms"] = seconds(store) / double(state.iterations()) * 1e3;
    state.counters["sqlite_ms"] = seconds(bare) / double(state.iterations()) * 1e3;
    state.counters["ids_dates_vs_sqlite"] = seconds(store) / seconds(bare);
    state.counters["ids_dates_extra_mb"] = extraBytes / (1024.0 * 1024.0);
}
// Ten passes are enough, as each one walks at least 100,000 rows on both sides.
BENCHMARK(BM_IdsAndDatesOfAll)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Measures the way from a save on a worker to its arrival in the main context. The bare side is
// still a plain insert with commit, so the ratio includes the thread change and the merge.
void BM_WorkerSaveMergedIntoMain(benchmark::State& state) {
    auto& fixture = Fixture::shared();
    const auto& view = fixture.container_->viewContext();
    // Switched on for this benchmark only and off again at the end, because the view context is
    // shared through the fixture.
    view->setAutomaticallyMergesChangesFromParent(true);
    auto worker = fixture.container_->newBackgroundContext();
    int merged = 0;
    // Counts only changes that bring inserted objects, so other notifications don't end the wait
    // early. The direct connection runs the counter within the emit itself, with no further trip
    // through the event queue.
    auto connection = QObject::connect(
        view.get(), &ManagedObjectContext::objectsDidChange, view.get(),
        [&](const ObjectsDidChange& change) { merged += change.inserted.isEmpty() ? 0 : 1; },
        Qt::DirectConnection);
    sqlite3_stmt* insert = prepareBareInsert(fixture.bare());
    std::chrono::steady_clock::duration store{};
    std::chrono::steady_clock::duration bare{};
    int n = 0;
    for (auto _ : state) {
        ++n;
        auto t0 = std::chrono::steady_clock::now();
        bareInsertCommit(fixture.bare(), insert, n);
        auto t1 = std::chrono::steady_clock::now();
        // Fixed before the work is queued, so the wait is for this pass's merge: with 4 merges
        // seen so far, it ends at the fifth.
        const int target = merged + 1;
        // perform returns at once, so n is captured by value: the merge can let the main loop go
        // on and raise n while this block is still testing its own number for the reset.
        worker->perform([&, n] {
            insertTextClipping(*worker, n);
            worker->save();
            if (n % 256 == 0)
                worker->reset();
        });
        // Done when the main context has taken the worker's save in.
        while (merged < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        auto t2 = std::chrono::steady_clock::now();
        bare += t1 - t0;
        store += t2 - t1;
    }
    // The handler refers to the local counter, while the view context outlives this function, so
    // it has to be disconnected before returning.
    QObject::disconnect(connection);
    view->setAutomaticallyMergesChangesFromParent(false);
    // Drops the merged objects from the main context before their rows are deleted below.
    view->reset();
    sqlite3_finalize(insert);
    // Removes the rows of the worker and of the bare side alike, as both have keys above 100,000.
    check(sqlite3_exec(fixture.bare(), "DELETE FROM \"Clipping\" WHERE \"_pk\" > 100000", nullptr, nullptr,
                       nullptr),
          fixture.bare());
    state.counters["store_us"] = seconds(store) / n * 1e6;
    state.counters["sqlite_us"] = seconds(bare) / n * 1e6;
    // Includes the wait in the main event loop, so the value depends on how promptly the threads
    // wake each other as well as on the database work.
    state.counters["worker_save_merge_vs_sqlite"] = seconds(store) / seconds(bare);
}
BENCHMARK(BM_WorkerSaveMergedIntoMain)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
