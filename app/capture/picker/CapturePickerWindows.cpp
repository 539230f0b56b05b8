/*
 * Builds the picker's Qt windows and adapts them to the panel interfaces. makeOverlay() and
 * makeToolbar() put a content widget into a CaptureSelectionPanel, note it in windows_ and return
 * a handle, which passes the widgets' callbacks out and the picker's show, focus and fade calls
 * in. Dropping the handle detaches the callbacks, takes the window off the owner's list and
 * deletes it later. Keyboard grabs go through the one keyboard_ member, and handles check
 * ownerAlive_ before they call the owner, because a handle may outlive it.
 */
#include "app/capture/picker/CapturePickerWindows.h"

#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/picker/CaptureSelectionPanel.h"
#include "app/capture/picker/CaptureSelectionToolbar.h"
#include "app/capture/picker/CaptureSelectionView.h"
#include "app/windowing/WindowShape.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace brovik {

namespace {

using CaptureWindows::globalFrame;
using CaptureWindows::toolkitGeometry;

// The switch has no default, so a compiler can warn about a new enumerator; the last return only
// serves values outside the enum.
Qt::CursorShape shapeOf(CaptureCursor cursor) {
    switch (cursor) {
    case CaptureCursor::crosshair:
        return Qt::CrossCursor;
    case CaptureCursor::arrow:
        return Qt::ArrowCursor;
    case CaptureCursor::openHand:
        return Qt::OpenHandCursor;
    case CaptureCursor::closedHand:
        return Qt::ClosedHandCursor;
    }
    return Qt::ArrowCursor;
}

// The owner's handle of a window: hides it and lets it go (later, as it may be inside
// one of its own event handlers) when dropped.
template <typename Base> class PanelHandle : public Base {
public:
    PanelHandle(CapturePickerWindows& owner, CaptureSelectionPanel* window)
        : owner_(owner)
        , ownerAlive_(owner.lifetime())
        , window_(window) {
        // The callback is copied to a local before it runs: it may drop this handle, and a
        // std::function must not be destroyed while it executes. The other forwarding lambdas here
        // do the same.
        window_->onCancel = [this] {
            if (const auto cancel = this->onCancel)
                cancel();
        };
        window_->onRefreshCursor = [this] {
            if (const auto refresh = this->onRefreshCursor)
                refresh();
        };
    }
    ~PanelHandle() override {
        if (!window_)
            return;
        // The window lives on until deleteLater() takes effect, and its callbacks hold this
        // handle's address. They are cleared before hide(), which can send events of its own.
        window_->onCancel = nullptr;
        window_->onRefreshCursor = nullptr;
        // forget() comes before hide(), so that a grab held by this window ends through the owner
        // while the window is still there.
        if (!ownerAlive_.expired())
            owner_.forget(window_);
        window_->hide();
        window_->deleteLater();
    }
    QRectF frame() const override { return window_ ? globalFrame(window_->geometry()) : QRectF(); }

protected:
    CapturePickerWindows& owner_;
    std::weak_ptr<void> ownerAlive_;
    QPointer<CaptureSelectionPanel> window_;
};

class Overlay : public PanelHandle<CaptureOverlayPanel> {
public:
    Overlay(CapturePickerWindows& owner, CaptureSelectionPanel* window, CaptureSelectionView* view)
        : PanelHandle(owner, window)
        , view_(view) {
        // Without a measuring callback one point counts as one pixel, so the size badge still has
        // a number to show.
        view_->measureSelection = [this](const QRectF& rect) {
            const auto measure = measureSelection;
            return measure ? measure(rect) : QSizeF(rect.size());
        };
        view_->onSelect = [this](const QRectF& rect) {
            if (const auto select = onSelect)
                select(rect);
        };
        view_->onRefreshCursor = [this] {
            if (const auto refresh = onRefreshCursor)
                refresh();
        };
    }
    // Runs before the base destructor, so the view stops calling this object before its window is
    // hidden. The QPointer is null if the view has already been deleted.
    ~Overlay() override {
        if (view_) {
            view_->measureSelection = nullptr;
            view_->onSelect = nullptr;
            view_->onRefreshCursor = nullptr;
        }
    }
    void show() override { CaptureWindows::showOnTop(window_); }
    // Only hides the window; it stays in the owner's list and can be shown again until the handle
    // is dropped.
    void close() override {
        if (window_)
            window_->hide();
    }
    void focus() override {
        if (!window_)
            return;
        // Not activated: the focus stays with the window the user worked in, and the
        // keyboard grab brings the keys here until the picker ends.
        window_->raise();
        view_->setFocus();
        if (!ownerAlive_.expired())
            owner_.grabKeyboard(window_);
    }
    void clearSelection() override {
        if (view_)
            view_->clearSelection();
    }
    void setIgnoresMouse(bool ignores) override {
        if (!window_)
            return;
        // The attribute affects only how Qt delivers mouse events among its own widgets. The flag
        // on the native window makes the window system pass input to whatever lies beneath; there
        // is no native handle before the window is first created.
        window_->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
        if (QWindow* handle = window_->windowHandle())
            handle->setFlag(Qt::WindowTransparentForInput, ignores);
    }
    void fadeOut(std::chrono::milliseconds duration) override { CaptureWindows::fadeOut(window_, duration); }

private:
    QPointer<CaptureSelectionView> view_;
};

class Toolbar : public PanelHandle<CaptureToolbarPanel> {
public:
    Toolbar(CapturePickerWindows& owner, CaptureSelectionPanel* window, CaptureSelectionToolbar* toolbar)
        : PanelHandle(owner, window)
        , toolbar_(toolbar) {
        toolbar_->captureFullScreen = [this] {
            if (const auto capture = captureFullScreen)
                capture();
        };
        toolbar_->cancel = [this] {
            if (const auto cancel = onCancel)
                cancel();
        };
    }
    ~Toolbar() override {
        if (toolbar_) {
            toolbar_->captureFullScreen = nullptr;
            toolbar_->cancel = nullptr;
        }
    }
    void show() override {
        if (!window_)
            return;
        // An earlier fadeOut() leaves the window shown at opacity 0, so without this reset a
        // toolbar used again would stay invisible.
        window_->setWindowOpacity(1);
        CaptureWindows::showOnTop(window_);
    }
    void hide() override {
        if (window_)
            window_->hide();
    }
    bool isVisible() const override { return window_ && window_->isVisible(); }
    void focus() override {
        if (!window_ || ownerAlive_.expired())
            return;
        window_->raise();
        owner_.grabKeyboard(window_);
    }
    void fadeOut(std::chrono::milliseconds duration) override { CaptureWindows::fadeOut(window_, duration); }

private:
    QPointer<CaptureSelectionToolbar> toolbar_;
};

} // namespace

CapturePickerWindows::CapturePickerWindows(std::function<QList<CaptureScreen>()> screens)
    : captureScreens_(std::move(screens)) {}

CapturePickerWindows::~CapturePickerWindows() {
    releaseKeyboard();
}

QList<CapturePickerScreen> CapturePickerWindows::screens() {
    const QList<QScreen*> toolkit = DesktopScreenCapture::orderedScreens();
    const QList<CaptureScreen> capture = captureScreens_ ? captureScreens_() : QList<CaptureScreen>();
    QList<CapturePickerScreen> result;
    // The two lists are matched by index, so both must use the order of orderedScreens(). If their
    // lengths differ, as they might while a screen is being plugged in, the surplus entries are
    // left out.
    for (qsizetype i = 0; i < toolkit.size() && i < capture.size(); ++i)
        result.append(CapturePickerScreen{capture[i], globalFrame(toolkit[i]->availableGeometry())});
    return result;
}

std::optional<CapturePickerScreen> CapturePickerWindows::mainScreen() {
    const QList<CapturePickerScreen> all = screens();
    if (all.isEmpty())
        return std::nullopt;
    // The first screen in that order counts as the main one, and an empty list gives no screen at
    // all.
    return all.front();
}

QPointF CapturePickerWindows::pointer() {
    return CaptureWindows::pointer();
}

bool CapturePickerWindows::leftButtonDown() {
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

void CapturePickerWindows::setCursor(CaptureCursor cursor) {
    // The shape is kept as well as applied, so that windows made later start with the current
    // cursor.
    cursor_ = shapeOf(cursor);
    for (CaptureSelectionPanel* window : windows())
        window->setCursor(cursor_);
}

std::unique_ptr<CaptureOverlayPanel> CapturePickerWindows::makeOverlay(const CapturePickerScreen& screen,
                                                                       const QImage& frozenImage) {
    // The frame is in global points with y upwards, while Qt places windows from the top-left with
    // y downwards, hence the conversion.
    const QRect geometry = toolkitGeometry(screen.screen.frame);
    auto* view = new CaptureSelectionView(geometry.size(), frozenImage);
    auto* window = new CaptureSelectionPanel(view);
    window->setWindowTitle(QStringLiteral("Pandelworth capture overlay"));
    window->setGeometry(geometry);
    window->setCursor(cursor_);
    // The list holds QPointers and owns nothing: the returned handle decides how long the window
    // lives.
    windows_.append(window);
    return std::make_unique<Overlay>(*this, window, view);
}

std::unique_ptr<CaptureToolbarPanel>
CapturePickerWindows::makeToolbar(std::shared_ptr<CaptureToolbarState> state, const QRectF& frame) {
    auto* toolbar = new CaptureSelectionToolbar(std::move(state));
    auto* window = new CaptureSelectionPanel(toolbar);
    window->setWindowTitle(QStringLiteral("Pandelworth capture toolbar"));
    // A rounded bar: its corners are see-through with a compositor and cut off
    // without one, never squares of the window's background.
    window->setAttribute(Qt::WA_TranslucentBackground);
    WindowShape::keepRounded(window, CaptureSelectionToolbar::cornerRadius);
    window->setGeometry(toolkitGeometry(frame));
    window->setCursor(cursor_);
    // The lambda captures nothing, so it keeps working when the toolbar outlives this object. The
    // screen is the one under the window's centre, or the primary one if the centre was dropped
    // outside every screen; with no screen the geometry comes back unchanged.
    toolbar->keepOnScreen = [](const QRect& geometry) {
        QScreen* screen = QGuiApplication::screenAt(geometry.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return geometry;
        // keepInside() works in global points, so both rectangles are converted on the way in and
        // the result is converted back for setGeometry().
        const QRectF kept = CapturePickerGeometry::keepInside(globalFrame(geometry),
                                                              globalFrame(screen->availableGeometry()));
        return toolkitGeometry(kept);
    };
    windows_.append(window);
    return std::make_unique<Toolbar>(*this, window, toolbar);
}

void CapturePickerWindows::grabKeyboard(QWidget* window) {
    keyboard_.grab(window);
}

void CapturePickerWindows::releaseKeyboard() {
    keyboard_.release();
}

QList<CaptureSelectionPanel*> CapturePickerWindows::windows() const {
    QList<CaptureSelectionPanel*> live;
    // A window may be deleted without forget() having been called, which leaves a null QPointer
    // here; callers get live windows only.
    for (const QPointer<CaptureSelectionPanel>& window : windows_) {
        if (window)
            live.append(window);
    }
    return live;
}

void CapturePickerWindows::forget(QWidget* window) {
    // The keyboard is released only if this window holds it. Dropping an overlay must not take the
    // keys from the toolbar, for instance.
    if (keyboard_.holder() == window)
        releaseKeyboard();
    // Entries whose window is already gone are swept out in the same pass.
    windows_.removeIf([window](const QPointer<CaptureSelectionPanel>& w) { return !w || w == window; });
}

quint64 CapturePickerWindows::activeForeignWindow() {
    return activeWindow_.currentForeign();
}

void CapturePickerWindows::activate(quint64 window) {
    // X11 window ids fit in 32 bits, so the narrowing loses nothing for an id that came from
    // activeForeignWindow().
    activeWindow_.activate(quint32(window));
}

} // namespace brovik
