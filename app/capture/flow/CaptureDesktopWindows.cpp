#include "app/capture/flow/CaptureDesktopWindows.h"

#include "app/capture/flow/CaptureStatusHud.h"
#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/capture/screens/CaptureScreens.h"
#include "app/capture/screens/DesktopScreenCapture.h"
#include "app/capture/scrolling/ScrollingCapturePanel.h"
#include "platform/x11/X11Compositor.h"
#include "platform/x11/X11WheelMonitor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

namespace brovik {

namespace {

// A capture panel over one of our windows: shown without activation, closed (later, as
// a button of it may have asked for that) when the handle goes.
class WindowPanel : public CapturePanel {
public:
    explicit WindowPanel(QWidget* window, const QRectF& frame)
        : window_(window) {
        window_->setGeometry(CaptureWindows::toolkitGeometry(frame));
    }
    ~WindowPanel() override {
        if (!window_)
            return;
        window_->hide();
        window_->deleteLater();
    }
    void orderFront() override { CaptureWindows::showOnTop(window_); }
    void orderOut() override {
        if (window_)
            window_->hide();
    }
    bool isVisible() const override { return window_ && window_->isVisible(); }
    void fadeOut(std::chrono::milliseconds duration) override { CaptureWindows::fadeOut(window_, duration); }

private:
    QPointer<QWidget> window_;
};

// Escape anywhere in the application, while a capture runs.
class EscapeFilter : public QObject {
public:
    explicit EscapeFilter(std::function<void()> onEscape)
        : onEscape_(std::move(onEscape)) {
        qApp->installEventFilter(this);
    }
    ~EscapeFilter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (const auto onEscape = onEscape_)
                onEscape();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onEscape_;
};

} // namespace

CaptureDesktopWindows::CaptureDesktopWindows(DesktopScreenCapture& capture,
                                             std::function<CaptureSourceApplication()> frontmost)
    : capture_(capture)
    , frontmost_(std::move(frontmost))
    , pickerWindows_([&capture] { return capture.screens(); }) {}

QList<CaptureScreen> CaptureDesktopWindows::screens() {
    return capture_.screens();
}

std::optional<CaptureScreen> CaptureDesktopWindows::mainScreen() {
    const QList<CaptureScreen> all = capture_.screens();
    if (all.isEmpty())
        return std::nullopt;
    return all.front(); // the primary screen comes first
}

std::optional<QRectF> CaptureDesktopWindows::mainVisibleFrame() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return std::nullopt;
    return CaptureWindows::globalFrame(primary->availableGeometry());
}

std::optional<QRectF> CaptureDesktopWindows::visibleFrame(const QRectF& screenFrame) {
    for (QScreen* screen : DesktopScreenCapture::orderedScreens()) {
        if (CaptureWindows::globalFrame(screen->geometry()) == screenFrame)
            return CaptureWindows::globalFrame(screen->availableGeometry());
    }
    return std::nullopt;
}

QPointF CaptureDesktopWindows::pointer() {
    return CaptureWindows::pointer();
}

CaptureSourceApplication CaptureDesktopWindows::frontmostApplication() {
    return frontmost_ ? frontmost_() : CaptureSourceApplication{};
}

std::optional<QString> CaptureDesktopWindows::displayUUID(quint32 displayID) {
    return capture_.displayUUID(displayID);
}

bool CaptureDesktopWindows::ownWindowsVisible() {
    if (!capture_.grabber())
        return false;
    try {
        return capture_.grabber()->ownWindowVisible();
    } catch (const Error&) {
        return false;
    }
}

bool CaptureDesktopWindows::canFade() {
    return x11::compositorRunning();
}

std::unique_ptr<CaptureAreaPicker> CaptureDesktopWindows::makePicker() {
    return std::make_unique<CaptureAreaPicker>(pickerWindows_);
}

std::unique_ptr<CapturePanel> CaptureDesktopWindows::makeFlash(const QRectF& area) {
    return std::make_unique<WindowPanel>(new CaptureFlashWindow(x11::compositorRunning()), area);
}

std::unique_ptr<CapturePanel> CaptureDesktopWindows::makeOutline(const QRectF& area) {
    return std::make_unique<WindowPanel>(new CaptureOutlineWindow, area);
}

std::unique_ptr<CapturePanel> CaptureDesktopWindows::makeStatusHud(const QRectF& frame,
                                                                   ScreenCaptureController& controller) {
    return std::make_unique<WindowPanel>(new CaptureStatusHud(controller), frame);
}

std::unique_ptr<CapturePanel> CaptureDesktopWindows::makeScrollingPanel(const QRectF& frame,
                                                                        ScreenCaptureController& controller) {
    auto* panel = new ScrollingCapturePanel(controller);
    auto handle = std::make_unique<WindowPanel>(panel, frame);
    // What the panel shows never resizes it.
    panel->setFixedSize(panel->size());
    return handle;
}

std::shared_ptr<void> CaptureDesktopWindows::monitorEscape(std::function<void()> onEscape) {
    return std::make_shared<EscapeFilter>(std::move(onEscape));
}

ScreenCaptureDesktop::WheelSteps CaptureDesktopWindows::monitorWheel() {
    std::shared_ptr<x11::X11WheelMonitor> monitor = x11::X11WheelMonitor::start();
    if (!monitor)
        return {};
    return [monitor] { return monitor->take(); };
}

void CaptureDesktopWindows::alert(const QString& message, const QString& informative) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pandelworth"), message, QMessageBox::Ok);
    box.setInformativeText(informative);
    box.exec();
}

bool CaptureDesktopWindows::screenReadable(DesktopScreenCapture& capture) {
    const std::shared_ptr<ScreenGrabber>& grabber = capture.grabber();
    if (!grabber)
        return false;
    try {
        return !grabber->grab(QRect(0, 0, 1, 1)).isNull();
    } catch (const Error&) {
        return false;
    }
}

} // namespace brovik
