// Opening a pinned window: from the clipping chosen (a 1920 x 1080 PNG screenshot
// in the store) to its window shown with the picture in the markup editor and
// painted, through the controller the bar makes for it.
//
//   pinned_open_ms   median of the opens
#include "app/pinned/PinnedClippingController.h"
#include "core/model/AppSettings.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/services/PasteService.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace brovik;

namespace {

// A screenshot-like picture: a gradient with text and boxes, so PNG has work to do.
QByteArray screenshot() {
    // The gradient fill covers the whole rectangle, so none of the image's initially undefined
    // pixels reach the PNG.
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(240, 240, 245));
    gradient.setColorAt(1, QColor(200, 210, 230));
    painter.fillRect(image.rect(), gradient);
    // 40 rows 25 pixels apart: the last baseline is at 40 + 39 * 25 = 1015, inside the 1080 rows.
    // The boxes start at x = 1000 to 1600, and the blue-ish fill's red part stays at 39 * 6 = 234
    // or less, within a colour's range.
    for (int row = 0; row < 40; ++row) {
        painter.setPen(QColor(30 + row, 30, 40));
        painter.drawText(40, 40 + row * 25,
                         QStringLiteral("Line %1 of a document shown on the screen").arg(row));
        painter.fillRect(1000 + (row % 7) * 100, 40 + row * 25, 80, 18, QColor(row * 6, 120, 200));
    }
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

void pinnedOpen(benchmark::State& state) {
    // Declared before the persistence controller and so destroyed after it: the folder is removed
    // only once the store in it has gone.
    QTemporaryDir dir;
    PersistenceController::Options options;
    options.storeAt = dir.filePath(QStringLiteral("Brovik.sqlite"));
    PersistenceController persistence(options);
    ClippingStore store(persistence.viewContext(), std::make_shared<ImageTextIndex>());
    // Stored once, outside the loop, so encoding and capturing the picture are not part of an
    // open.
    Clipping* clipping = store.captureSavedSeparately({.content = ClipContent::image(screenshot()),
                                                       .sourceAppName = QStringLiteral("Screenshot"),
                                                       .date = QDateTime::currentDateTimeUtc()});
    if (!clipping) {
        state.SkipWithError("the screenshot could not be stored");
        return;
    }
    UserDefaults defaults;
    AppSettings settings(defaults);
    PasteService paste(
        settings, nullptr, [] { return false; }, [] {});

    std::vector<double> milliseconds;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The setup is filled inside the measured time. It holds bare pointers to the clipping,
        // settings and paste service, which are made outside the loop and outlive each controller.
        PinnedClippingController::Setup setup;
        setup.clipping = clipping;
        setup.pasteService = &paste;
        setup.settings = &settings;
        setup.textSize = settings.cardTextSize();
        std::unique_ptr<PinnedClippingController> pinned = PinnedClippingController::make(setup);
        QWidget* panel = pinned->panel();
        panel->show();
        QCoreApplication::processEvents(); // layout, then the canvas fits the picture
        QCoreApplication::processEvents();
        // Paints at once instead of queueing a paint event, so the time read on the next line
        // includes the painting.
        panel->repaint();
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The sample is already taken; the pause keeps the closing out of the library's own timing
        // too. The events that closing leaves are handled here, so they don't burden the next
        // open.
        state.PauseTiming();
        panel->close();
        pinned.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // With the 15 iterations registered below, index 15 / 2 = 7 is the middle of the sorted times.
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["pinned_open_ms"] = milliseconds[milliseconds.size() / 2];
}

} // namespace

BENCHMARK(pinnedOpen)->Unit(benchmark::kMillisecond)->Iterations(15);
