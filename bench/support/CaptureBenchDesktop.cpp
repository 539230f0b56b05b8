/*
 * Backs a capture flow with panels whose show, hide, focus and fade calls do nothing, so a
 * benchmark drives the real picker without a window. BenchCaptureDesktop hands out a
 * CaptureAreaPicker made from its `picker` member, and that member's factories supply the overlay
 * and toolbar. The flash, outline, status and scrolling panels share one empty class, since none
 * of them has a frame to report.
 */
#include "CaptureBenchDesktop.h"

namespace brovik::bench {

namespace {

class NoPanel : public CapturePanel {
public:
    void orderFront() override {}
    void orderOut() override {}
    bool isVisible() const override { return false; }
    void fadeOut(std::chrono::milliseconds) override {}
};

struct Overlay : CaptureOverlayPanel {
    QRectF frame() const override { return benchScreen.frame; }
    void show() override {}
    void close() override {}
    void focus() override {}
    void clearSelection() override {}
    void setIgnoresMouse(bool) override {}
};

struct Toolbar : CaptureToolbarPanel {
    // Centred on the 1920 wide screen (610 + 700 / 2 = 960) and ending at y = 1056, inside its
    // height of 1080.
    QRectF frame() const override { return QRectF(610, 1000, 700, 56); }
    void show() override {}
    void hide() override {}
    bool isVisible() const override { return false; }
    void focus() override {}
    void fadeOut(std::chrono::milliseconds) override {}
};

} // namespace

QList<CapturePickerScreen> BenchPickerDesktop::screens() {
    // The second field repeats the screen's own frame, so both rectangles agree.
    return {CapturePickerScreen{benchScreen, benchScreen.frame}};
}

std::optional<CapturePickerScreen> BenchPickerDesktop::mainScreen() {
    // The optional copies the element before the temporary list is destroyed.
    return screens().front();
}

std::unique_ptr<CaptureOverlayPanel> BenchPickerDesktop::makeOverlay(const CapturePickerScreen&,
                                                                     const QImage&) {
    return std::make_unique<Overlay>();
}

std::unique_ptr<CaptureToolbarPanel> BenchPickerDesktop::makeToolbar(std::shared_ptr<CaptureToolbarState>,
                                                                     const QRectF&) {
    return std::make_unique<Toolbar>();
}

std::optional<QString> BenchCaptureDesktop::displayUUID(quint32) {
    // The same UUID answers for any display number, so results don't depend on the machine.
    return QStringLiteral("11111111-2222-3333-4444-555555555555");
}

std::unique_ptr<CaptureAreaPicker> BenchCaptureDesktop::makePicker() {
    return std::make_unique<CaptureAreaPicker>(picker);
}

std::unique_ptr<CapturePanel> BenchCaptureDesktop::makeFlash(const QRectF&) {
    return std::make_unique<NoPanel>();
}

std::unique_ptr<CapturePanel> BenchCaptureDesktop::makeOutline(const QRectF&) {
    return std::make_unique<NoPanel>();
}

std::unique_ptr<CapturePanel> BenchCaptureDesktop::makeStatusHud(const QRectF&, ScreenCaptureController&) {
    return std::make_unique<NoPanel>();
}

std::unique_ptr<CapturePanel> BenchCaptureDesktop::makeScrollingPanel(const QRectF&,
                                                                      ScreenCaptureController&) {
    return std::make_unique<NoPanel>();
}

} // namespace brovik::bench
