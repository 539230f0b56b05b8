// An area capture from the mouse release to the stored clipping: the 1920 x 1080 area
// chosen in the picker is cut from the frozen picture, encoded as PNG off the interface
// thread, flashed (without a compositor, as under Xvfb: the flash's hold only) and saved
// into a history store as a "Screenshot" clipping. The displays are frozen before the
// picker opens, so no grab falls into the measured time; the frozen picture is a drawn
// desktop of windows and text, so that it encodes like a real one.
#include "app/capture/flow/ScreenCaptureController.h"
#include "app/capture/picker/CaptureAreaPicker.h"
#include "bench/support/CaptureBenchDesktop.h"
#include "core/model/ClipContent.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace brovik;
using Clock = std::chrono::steady_clock;

const CaptureScreen& screen = bench::benchScreen;

QImage desktopPicture() {
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(38, 50, 56));
    QPainter painter(&picture);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    for (int window = 0; window < 6; ++window) {
        const QRect frame(60 + window * 280, 80 + (window % 3) * 260, 700, 520);
        painter.fillRect(frame, QColor(250, 250, 250));
        painter.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 28)), QColor(220, 222, 226));
        painter.setPen(QColor(30, 30, 30));
        for (int line = 0; line < 26; ++line)
            painter.drawText(
                frame.left() + 12, frame.top() + 50 + line * 18,
                QStringLiteral("Line %1 of window %2: the quick brown fox jumps over the lazy dog %3")
                    .arg(line)
                    .arg(window)
                    .arg(line * 7919 % 1000));
    }
    return picture;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void captureArea(benchmark::State& state) {
    QTemporaryDir folder;
    PersistenceController::Options options;
    options.storeAt = folder.filePath(QStringLiteral("Brovik.sqlite"));
    PersistenceController persistence(options);
    ClippingStore store(persistence.viewContext());
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    bench::BenchCaptureDesktop desktop;
    const QImage picture = desktopPicture();

    QEventLoop loop;
    bool saved = false;
    ScreenCaptureController::Callbacks callbacks;
    callbacks.requestAccess = [] { return true; };
    callbacks.makeSource = [&picture](const CaptureRegion&, ScreenCaptureKind, std::stop_token) {
        return std::make_unique<bench::StillPictureSource>(picture);
    };
    int serial = 0;
    callbacks.save = [&](const QByteArray& png, const std::optional<QString>& name,
                         const std::optional<QString>& bundleID) {
        store.captureSavedSeparately({.content = ClipContent::image(png),
                                      .sourceAppName = name,
                                      .sourceBundleID = bundleID,
                                      .date = QDateTime::currentDateTimeUtc().addSecs(++serial),
                                      .suggestedTitle = QStringLiteral("Screenshot")});
    };
    callbacks.saved = [&] {
        saved = true;
        loop.quit();
    };
    ScreenCaptureController::Environment environment;
    environment.desktop = &desktop;
    environment.defaults = &defaults;
    ScreenCaptureController controller(std::move(callbacks), std::move(environment));

    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        saved = false;
        controller.start(ScreenCaptureKind::area, 0);
        while (!controller.picker() || !controller.picker()->isSelecting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        state.ResumeTiming();
        const Clock::time_point released = Clock::now();
        controller.picker()->finish(
            CaptureSelection{*CaptureRegion::make(screen, screen.frame), ScreenCaptureKind::area, 0});
        if (!saved)
            loop.exec();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - released).count());
    }
    state.counters["capture_area_ms"] = median(times);
    state.counters["capture_area_flash_hold_ms"] = double(ScreenCaptureController::flashHold.count());
}

BENCHMARK(captureArea)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
