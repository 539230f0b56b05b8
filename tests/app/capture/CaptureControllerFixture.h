#pragma once

// The screen-capture controller with everything around it faked: a clock moved by hand,
// a desktop of two screens whose panels and alerts are recorded, the area picker over a
// recording picker desktop, sources that hand out a drawn picture, and the application's
// callbacks writing into one event log.
#include "app/capture/flow/ScreenCaptureController.h"
#include "app/capture/flow/ScreenCaptureDesktop.h"
#include "app/capture/picker/CaptureAreaPicker.h"
#include "app/capture/picker/CapturePickerDesktop.h"
#include "app/windowing/ShellClock.h"
#include "core/model/UserDefaults.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brovik::testing {

// Deferred work runs only when the test moves the clock.
class VirtualClock : public ShellClock {
public:
    QDateTime now() const override;
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override;

    // Moves time on by `duration`, running every action that falls due in order and
    // the events they post.
    void advance(std::chrono::milliseconds duration);
    std::chrono::milliseconds elapsed() const { return elapsed_; }
    std::size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        std::chrono::milliseconds due;
        quint64 order;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::chrono::milliseconds elapsed_{0};
    quint64 order_ = 0;
    std::vector<Timer> timers_;
};

// Runs the events posted so far, and those they post.
void processEvents();

// The picker's side of the desktop: records its overlays and toolbar.
class FakePickerDesktop : public CapturePickerDesktop {
public:
    struct Overlay : CaptureOverlayPanel {
        FakePickerDesktop* desktop = nullptr;
        QRectF frameValue;
        bool closed = false;
        int fades = 0;
        QRectF frame() const override { return frameValue; }
        void show() override {}
        void close() override { closed = true; }
        void focus() override {}
        void clearSelection() override {}
        void setIgnoresMouse(bool) override {}
        void fadeOut(std::chrono::milliseconds) override { ++fades; }
        ~Overlay() override;
    };
    // A text result keeps its toolbar for a while, also after the test's desktop went.
    struct Toolbar : CaptureToolbarPanel {
        FakePickerDesktop* desktop = nullptr;
        std::weak_ptr<int> desktopAlive;
        bool visible = false;
        QRectF frame() const override { return QRectF(100, 100, 700, 56); }
        void show() override { visible = true; }
        void hide() override { visible = false; }
        bool isVisible() const override { return visible; }
        void focus() override {}
        void fadeOut(std::chrono::milliseconds) override {}
        ~Toolbar() override;
    };

    QList<CapturePickerScreen> screenList;
    QPointF pointerValue;
    std::vector<Overlay*> overlays;
    Toolbar* toolbar = nullptr;
    std::shared_ptr<CaptureToolbarState> toolbarState;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    QList<CapturePickerScreen> screens() override { return screenList; }
    std::optional<CapturePickerScreen> mainScreen() override;
    QPointF pointer() override { return pointerValue; }
    bool leftButtonDown() override { return false; }
    void setCursor(CaptureCursor) override {}
    std::unique_ptr<CaptureOverlayPanel> makeOverlay(const CapturePickerScreen& screen,
                                                     const QImage&) override;
    std::unique_ptr<CaptureToolbarPanel> makeToolbar(std::shared_ptr<CaptureToolbarState> state,
                                                     const QRectF& frame) override;
    void releaseKeyboard() override {}
    quint64 activeForeignWindow() override { return 0; }
    void activate(quint64) override {}
};

// The controller's side of the desktop.
class FakeCaptureDesktop : public ScreenCaptureDesktop {
public:
    struct Panel : CapturePanel {
        FakeCaptureDesktop* desktop = nullptr;
        QString kind; // "flash", "outline", "hud" or "scrolling panel"
        QRectF frame;
        int fronts = 0;
        int fades = 0;
        bool visible = false;
        void orderFront() override;
        void orderOut() override;
        bool isVisible() const override { return visible; }
        void fadeOut(std::chrono::milliseconds) override { ++fades; }
        ~Panel() override;
    };
    struct Alert {
        QString message;
        QString informative;
        bool operator==(const Alert&) const = default;
    };

    FakeCaptureDesktop();

    QList<CaptureScreen> screenList;
    bool hasMainScreen = true;
    QPointF pointerValue;
    CaptureSourceApplication frontmost{QStringLiteral("Editor"), QStringLiteral("org.example.editor")};
    std::map<quint32, QString> uuids;
    bool ownWindows = false;
    bool fades = true;
    FakePickerDesktop pickerDesktop;
    std::vector<Panel*> panels;
    std::map<QString, int> made;
    QList<Alert> alerts;
    std::function<void()> escape;
    // The event log of the test, shared with the callbacks.
    QStringList* log = nullptr;

    QList<CaptureScreen> screens() override { return screenList; }
    std::optional<CaptureScreen> mainScreen() override;
    std::optional<QRectF> mainVisibleFrame() override;
    std::optional<QRectF> visibleFrame(const QRectF& screenFrame) override;
    QPointF pointer() override { return pointerValue; }
    CaptureSourceApplication frontmostApplication() override { return frontmost; }
    std::optional<QString> displayUUID(quint32 displayID) override;
    bool ownWindowsVisible() override { return ownWindows; }
    bool canFade() override { return fades; }
    std::unique_ptr<CaptureAreaPicker> makePicker() override;
    std::unique_ptr<CapturePanel> makeFlash(const QRectF& area) override;
    std::unique_ptr<CapturePanel> makeOutline(const QRectF& area) override;
    std::unique_ptr<CapturePanel> makeStatusHud(const QRectF& frame,
                                                ScreenCaptureController& controller) override;
    std::unique_ptr<CapturePanel> makeScrollingPanel(const QRectF& frame,
                                                     ScreenCaptureController& controller) override;
    std::shared_ptr<void> monitorEscape(std::function<void()> onEscape) override;
    void alert(const QString& message, const QString& informative) override;

    Panel* live(const QString& kind) const;
    // Presses Escape while the monitor is installed.
    void pressEscape();

private:
    std::unique_ptr<CapturePanel> makePanel(const QString& kind, const QRectF& frame);
};

// A source handing out one picture (or failing), recording its stops.
class FakeSource : public ScreenImageSource {
public:
    explicit FakeSource(QImage picture, std::optional<Error> failure = std::nullopt)
        : picture_(std::move(picture))
        , failure_(std::move(failure)) {}
    QImage nextImage(std::stop_token stop) override;
    QImage finalImage(std::stop_token stop) override { return nextImage(stop); }
    void stop() override { ++stops; }
    int stops = 0;

private:
    QImage picture_;
    std::optional<Error> failure_;
};

// The controller with its fakes. Screens: 1 at (0, 0) 1000 x 800 points at scale 2 (the
// main screen), 2 at (1000, 0) 1200 x 900 at scale 1; the pointer on screen 2.
class CaptureHarness {
public:
    CaptureHarness();
    ~CaptureHarness();

    ScreenCaptureController& controller() { return *controller_; }
    // Makes the controller (after the test has set up what its constructor reads).
    void make();

    // Lets posted work run; moves the clock on.
    void settle();
    void advance(std::chrono::milliseconds duration);
    // Ends the open picker's selection with an area of the screen of `displayID`, given
    // in the screen's own points (origin bottom-left).
    void select(quint32 displayID, QRectF rect, ScreenCaptureKind kind = ScreenCaptureKind::area,
                int delay = 0);
    // The picture a live source of `region` delivers: a distinct colour per display.
    static QImage livePicture(const CaptureRegion& region);
    static QImage frozenPicture(quint32 displayID, QSize size);
    // What the log holds of one kind ("save", "ended", …).
    int count(const QString& entry) const;
    // Whether `first` was logged before `second`.
    bool before(const QString& first, const QString& second) const;

    QStringList log;
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    VirtualClock clock;
    FakeCaptureDesktop desktop;
    bool access = true;
    // Saves that still fail, and what the successful saves stored.
    int failingSaves = 0;
    QList<QByteArray> savedImages;
    std::optional<QString> savedSourceApp;
    QStringList copiedTexts;
    // Failures of the sources, by call (freeze pictures included); live sources made.
    std::optional<Error> sourceFailure;
    std::mutex sourceLock;
    QList<ScreenCaptureKind> sourceKinds;
    // The waiting recognition: answered by the test.
    std::function<void(CaptureOutcome<QString>)> recognition;
    std::optional<QImage> recognisedImage;
    // The source of scrolling captures; none means the live picture, again and again.
    std::function<std::unique_ptr<ScreenImageSource>(const CaptureRegion&)> scrollingSource;
    // Messages shown on the HUD, in order (from the controller's changes).
    QStringList messages;

private:
    std::unique_ptr<ScreenCaptureController> controller_;
};

} // namespace brovik::testing
