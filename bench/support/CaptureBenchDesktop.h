/*
 * Describes a fixed desktop to the capture code: one screen, a pointer that stays put, no foreign
 * window and no key events. BenchCaptureDesktop serves the capture controller, and its
 * BenchPickerDesktop member serves the area picker it creates. Both answer from `benchScreen`, so
 * the geometry they report has to be changed in that one place. StillPictureSource stands apart
 * from them and feeds frames.
 */
#pragma once

#include "app/capture/flow/ScreenCaptureDesktop.h"
#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/capture/picker/CapturePickerDesktop.h"
#include "app/capture/screens/ScreenImageSource.h"

#include <QImage>

namespace brovik::bench {

// The desktop a capture benchmark runs the application's capture controller on: one
// 1920 x 1080 screen and panels that show nothing (no window is made), so that only
// the capture's own work is measured.
inline const CaptureScreen benchScreen{1, QRectF(0, 0, 1920, 1080), 1};

// A screen that always shows the same picture.
class StillPictureSource : public ScreenImageSource {
public:
    explicit StillPictureSource(QImage picture)
        : picture_(std::move(picture)) {}
    // QImage shares its pixels implicitly, so returning it costs no pixel copy. The stop token is
    // ignored because nothing here waits.
    QImage nextImage(std::stop_token) override { return picture_; }
    QImage finalImage(std::stop_token) override { return picture_; }
    void stop() override {}

private:
    QImage picture_;
};

class BenchPickerDesktop : public CapturePickerDesktop {
public:
    QList<CapturePickerScreen> screens() override;
    std::optional<CapturePickerScreen> mainScreen() override;
    // Lies within the screen and equals BenchCaptureDesktop::pointer(); keep the two alike so that
    // controller and picker see one pointer.
    QPointF pointer() override { return QPointF(900, 500); }
    bool leftButtonDown() override { return false; }
    void setCursor(CaptureCursor) override {}
    std::unique_ptr<CaptureOverlayPanel> makeOverlay(const CapturePickerScreen&, const QImage&) override;
    std::unique_ptr<CaptureToolbarPanel> makeToolbar(std::shared_ptr<CaptureToolbarState>,
                                                     const QRectF&) override;
    void releaseKeyboard() override {}
    quint64 activeForeignWindow() override { return 0; }
    void activate(quint64) override {}
};

class BenchCaptureDesktop : public ScreenCaptureDesktop {
public:
    QList<CaptureScreen> screens() override { return {benchScreen}; }
    std::optional<CaptureScreen> mainScreen() override { return benchScreen; }
    std::optional<QRectF> mainVisibleFrame() override { return benchScreen.frame; }
    std::optional<QRectF> visibleFrame(const QRectF&) override { return benchScreen.frame; }
    QPointF pointer() override { return QPointF(900, 500); }
    // A value-initialised application: no particular program counts as the source.
    CaptureSourceApplication frontmostApplication() override { return {}; }
    std::optional<QString> displayUUID(quint32) override;
    bool ownWindowsVisible() override { return false; }
    bool canFade() override { return false; }
    std::unique_ptr<CaptureAreaPicker> makePicker() override;
    std::unique_ptr<CapturePanel> makeFlash(const QRectF&) override;
    std::unique_ptr<CapturePanel> makeOutline(const QRectF&) override;
    std::unique_ptr<CapturePanel> makeStatusHud(const QRectF&, ScreenCaptureController&) override;
    std::unique_ptr<CapturePanel> makeScrollingPanel(const QRectF&, ScreenCaptureController&) override;
    // The callback is dropped and the handle is null, so Escape can't end a benchmarked capture.
    std::shared_ptr<void> monitorEscape(std::function<void()>) override { return nullptr; }
    void alert(const QString&, const QString&) override {}

    // Passed to the picker that makePicker() builds.
    BenchPickerDesktop picker;
};

} // namespace brovik::bench
