// An area capture from the mouse release to the stored clipping: the 1920 x 1080 area
// chosen in the picker is cut from the frozen picture, encoded as PNG off the interface
// thread, flashed (without a compositor, as under Xvfb: the flash's hold only) and saved
// into a history store as a "Screenshot" clipping. The displays are frozen before the
// picker opens, so no grab falls into the measured time; the frozen picture is a drawn
// desktop of windows and text, so that it encodes like a real one.
#include "app/capture/flow/ScreenCaptureController.h"
#include "app/capture/flow/ScreenCaptureDesktop.h"
#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/capture/picker/CapturePickerDesktop.h"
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

const CaptureScreen screen{1, QRectF(0, 0, 1920, 1080), 1};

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

class Source : public ScreenImageSource {
public:
    explicit Source(QImage picture)
        : picture_(std::move(picture)) {}
    QImage nextImage(std::stop_token) override { return picture_; }
    QImage finalImage(std::stop_token) override { return picture_; }
    void stop() override {}

private:
    QImage picture_;
};

class NoPanel : public CapturePanel {
public:
    void orderFront() override {}
    void orderOut() override {}
    bool isVisible() const override { return false; }
    void fadeOut(std::chrono::milliseconds) override {}
};

class PickerDesktop : public CapturePickerDesktop {
public:
    struct Overlay : CaptureOverlayPanel {
        QRectF frame() const override { return screen.frame; }
        void show() override {}
        void close() override {}
        void focus() override {}
        void clearSelection() override {}
        void setIgnoresMouse(bool) override {}
    };
    struct Toolbar : CaptureToolbarPanel {
        QRectF frame() const override { return QRectF(610, 1000, 700, 56); }
        void show() override {}
        void hide() override {}
        bool isVisible() const override { return false; }
        void focus() override {}
        void fadeOut(std::chrono::milliseconds) override {}
    };
    QList<CapturePickerScreen> screens() override { return {CapturePickerScreen{screen, screen.frame}}; }
    std::optional<CapturePickerScreen> mainScreen() override { return screens().front(); }
    QPointF pointer() override { return QPointF(900, 500); }
    bool leftButtonDown() override { return false; }
    void setCursor(CaptureCursor) override {}
    std::unique_ptr<CaptureOverlayPanel> makeOverlay(const CapturePickerScreen&, const QImage&) override {
        return std::make_unique<Overlay>();
    }
    std::unique_ptr<CaptureToolbarPanel> makeToolbar(std::shared_ptr<CaptureToolbarState>,
                                                     const QRectF&) override {
        return std::make_unique<Toolbar>();
    }
    void releaseKeyboard() override {}
    quint64 activeForeignWindow() override { return 0; }
    void activate(quint64) override {}
};

class Desktop : public ScreenCaptureDesktop {
public:
    QList<CaptureScreen> screens() override { return {screen}; }
    std::optional<CaptureScreen> mainScreen() override { return screen; }
    std::optional<QRectF> mainVisibleFrame() override { return screen.frame; }
    std::optional<QRectF> visibleFrame(const QRectF&) override { return screen.frame; }
    QPointF pointer() override { return QPointF(900, 500); }
    CaptureSourceApplication frontmostApplication() override { return {}; }
    std::optional<QString> displayUUID(quint32) override {
        return QStringLiteral("11111111-2222-3333-4444-555555555555");
    }
    bool ownWindowsVisible() override { return false; }
    bool canFade() override { return false; }
    std::unique_ptr<CaptureAreaPicker> makePicker() override {
        return std::make_unique<CaptureAreaPicker>(picker);
    }
    std::unique_ptr<CapturePanel> makeFlash(const QRectF&) override { return std::make_unique<NoPanel>(); }
    std::unique_ptr<CapturePanel> makeOutline(const QRectF&) override { return std::make_unique<NoPanel>(); }
    std::unique_ptr<CapturePanel> makeStatusHud(const QRectF&, ScreenCaptureController&) override {
        return std::make_unique<NoPanel>();
    }
    std::unique_ptr<CapturePanel> makeScrollingPanel(const QRectF&, ScreenCaptureController&) override {
        return std::make_unique<NoPanel>();
    }
    std::shared_ptr<void> monitorEscape(std::function<void()>) override { return nullptr; }
    void alert(const QString&, const QString&) override {}

    PickerDesktop picker;
};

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
    Desktop desktop;
    const QImage picture = desktopPicture();

    QEventLoop loop;
    bool saved = false;
    ScreenCaptureController::Callbacks callbacks;
    callbacks.requestAccess = [] { return true; };
    callbacks.makeSource = [&picture](const CaptureRegion&, ScreenCaptureKind, std::stop_token) {
        return std::make_unique<Source>(picture);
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
