// Backup and restore of a large history: 20,000 clippings (texts of 200
// characters; every tenth an image of 1 MB, so 2,000 images) in 20 clip groups,
// exported into an archive folder and imported from it into an empty store, each
// with the default batch size.
//   export_peak_mb  peak resident memory during the export, above the resident
//                   memory of the process just before it (target: under 300)
//   import_peak_mb  the same for the import (target: under 300)
//   export_s        wall time of the export
//   import_s        wall time of the import
#include "core/model/HistoryArchive.h"
#include "bench/support/ProcessStatus.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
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

#include <malloc.h>

#include <cstdio>
#include <cstring>

using namespace brovik;
using brovik::bench::statusBytes;

namespace {

constexpr int clippingCount = 20'000;
constexpr int imageEvery = 10;
constexpr qsizetype imageBytes = 1 << 20;
constexpr int groupCount = 20;

// Starts a new peak: the kernel sets the high-water mark back to the current
// resident size.
void resetPeak() {
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

struct Measured {
    double seconds = 0;
    double peakMb = 0;
};

template <typename F> Measured measure(F&& work) {
    malloc_trim(0);
    const qint64 before = statusBytes("VmRSS");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    work();
    Measured measured;
    measured.seconds = double(timer.nsecsElapsed()) / 1e9;
    measured.peakMb = double(statusBytes("VmHWM") - before) / (1024.0 * 1024.0);
    return measured;
}

PersistenceController::Options storeAt(const QString& path) {
    PersistenceController::Options options;
    options.storeAt = path;
    return options;
}

void fillHistory(PersistenceController& controller) {
    auto context = controller.container().newBackgroundContext();
    context->performAndWait([&] {
        QRandomGenerator random(20'000);
        QList<Pinboard*> groups;
        for (int i = 0; i < groupCount; ++i) {
            Pinboard* group = Pinboard::create(*context);
            group->setId(QUuid::createUuid());
            group->setName(QStringLiteral("Group %1").arg(i));
            group->setDisplayOrder(i);
            groups.append(group);
        }
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        for (int i = 0; i < clippingCount; ++i) {
            Clipping* clipping = Clipping::create(*context);
            clipping->setId(QUuid::createUuid());
            clipping->setCreatedAt(start.addSecs(i));
            if (i % imageEvery == 0) {
                QByteArray bytes(imageBytes, Qt::Uninitialized);
                random.fillRange(reinterpret_cast<quint32*>(bytes.data()), imageBytes / 4);
                clipping->populate(ClipContent::image(bytes));
            } else {
                QString text(200, Qt::Uninitialized);
                for (QChar& c : text)
                    c = QChar(u'a' + random.bounded(26));
                clipping->populate(ClipContent::text(text));
            }
            if (i % 50 == 0)
                clipping->setPinboard(groups.at((i / 50) % groupCount));
            if (i % 200 == 199)
                context->saveAndRelease();
        }
        context->saveAndRelease();
    });
}

void BM_ArchiveExportAndImport(benchmark::State& state) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("live"));
    QDir(dir.path()).mkpath(QStringLiteral("restored"));
    auto live =
        std::make_unique<PersistenceController>(storeAt(QDir(dir.path()).filePath("live/Brovik.sqlite")));
    fillHistory(*live);
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("backup"));

    for (auto _ : state) {
        auto source = live->container().newBackgroundContext();
        HistoryArchive::Tally exported;
        const Measured exporting = measure([&] { exported = HistoryArchive::export_(*source, folder); });
        source.reset();
        live.reset(); // the live store's cache goes too, as after a restart

        auto restored = std::make_unique<PersistenceController>(
            storeAt(QDir(dir.path()).filePath("restored/Brovik.sqlite")));
        auto destination = restored->container().newBackgroundContext();
        HistoryArchive::Tally imported;
        const Measured importing = measure([&] { imported = HistoryArchive::import(folder, *destination); });
        if (exported.clippings != clippingCount || imported.clippings != clippingCount)
            state.SkipWithError("the copy is incomplete");

        state.counters["export_peak_mb"] = exporting.peakMb;
        state.counters["import_peak_mb"] = importing.peakMb;
        state.counters["export_s"] = exporting.seconds;
        state.counters["import_s"] = importing.seconds;
    }
}
BENCHMARK(BM_ArchiveExportAndImport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
