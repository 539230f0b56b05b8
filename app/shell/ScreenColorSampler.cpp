/*
 * Lets the user pick a colour from a still picture of the screens. sample() stores the answer
 * callback and freezes the displays on a worker thread; back on the main thread, show() covers
 * each frozen screen with an overlay, and a pick or a cancel ends in finish(), which clears
 * everything up and then answers. A stored answer_ means a pick is under way, and generation_
 * tells the current pick from stale results. Apart from the freezing, everything runs on the main
 * thread.
 */
#include "app/shell/ScreenColorSampler.h"

#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/picker/CaptureSelectionPanel.h"
#include "app/capture/screens/CaptureRegion.h"
#include "app/capture/screens/DesktopScreenCapture.h"
#include "app/capture/screens/DisplayFreezing.h"
#include "app/shell/ColorSamplerView.h"
#include "core/support/Logging.h"
#include "platform/x11/X11WindowState.h"

#include <QCursor>
#include <QGuiApplication>
#include <QtConcurrent>

namespace brovik {

ScreenColorSampler::ScreenColorSampler(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment)) {}

ScreenColorSampler::~ScreenColorSampler() {
    // Whoever waited is going too; nothing is answered now.
    answer_ = nullptr;
    closeOverlays();
}

ColorPickerController::Sample ScreenColorSampler::makeDefault() {
    // Each pick gets a sampler of its own. It is released with deleteLater() because the answer is
    // called from inside its own finish().
    return [](ColorPickerController::Answer answer) {
        // Owned by the application until it has answered, then let go.
        auto* sampler = new ScreenColorSampler({}, qApp);
        sampler->sample([sampler, answer = std::move(answer)](const std::optional<QColor>& color) {
            sampler->deleteLater();
            if (answer)
                answer(color);
        });
    };
}

void ScreenColorSampler::sample(ColorPickerController::Answer answer) {
    // One pick at a time: a second request gets none at once and the first goes on undisturbed.
    if (answer_) {
        if (answer)
            answer(std::nullopt);
        return;
    }
    answer_ = std::move(answer);
    // Marks this pick. If it is number 1 and is cancelled while the worker runs, finish() raises
    // the count to 2, and the late result, still carrying 1, is dropped.
    const quint64 generation = ++generation_;

    const QList<CaptureScreen> screens =
        environment_.screens ? environment_.screens() : DesktopScreenCapture::shared().screens();
    QList<CaptureRegion> regions;
    for (const CaptureScreen& screen : screens) {
        if (const std::optional<CaptureRegion> whole = CaptureRegion::make(screen))
            regions.append(*whole);
    }
    if (regions.isEmpty()) {
        qCWarning(lcScreenCapture, "Colour picker: there is no screen to pick from");
        // Answers before sample() returns, so a caller must be ready for its callback to run
        // inside the call.
        finish(std::nullopt);
        return;
    }
    const MakeScreenImageSource makeSource =
        environment_.makeSource ? environment_.makeSource : DesktopScreenCapture::shared().sourceFactory();
    // The worker only carries this pointer along; it is tested on the main thread, after the
    // queued call arrives.
    QPointer<ScreenColorSampler> guard(this);
    (void)QtConcurrent::run([guard, generation, regions, makeSource, screens] {
        std::optional<FrozenDisplays> frozen;
        std::optional<Error> failure;
        try {
            frozen = freezeDisplays(regions, makeSource);
        } catch (const Error& error) {
            failure = error;
        }
        // The screen list travels with the pictures, so the overlays are placed by the same layout
        // that was frozen, even if the screens have changed since.
        QMetaObject::invokeMethod(
            qApp,
            [guard, generation, frozen = std::move(frozen), failure, screens] {
                if (!guard || guard->generation_ != generation || !guard->answer_)
                    return;
                if (!frozen) {
                    qCWarning(lcScreenCapture, "Colour picker: the screens could not be read: %s",
                              failure ? qUtf8Printable(failure->localizedDescription()) : "");
                    guard->finish(std::nullopt);
                    return;
                }
                guard->show(*frozen, screens);
            },
            Qt::QueuedConnection);
    });
}

// Works in two passes, because each view needs the pictures of the other screens: the first
// collects them, the second builds the windows. A screen without a display ID or a frozen picture
// gets no overlay.
void ScreenColorSampler::show(const FrozenDisplays& frozen, const QList<CaptureScreen>& screens) {
    const QPoint pointer = QCursor::pos();
    CaptureSelectionPanel* underPointer = nullptr;
    // Every screen's picture, so each loupe can look across its screen's edges.
    QList<ColorSamplerView::Screen> pictures;
    for (const CaptureScreen& screen : screens) {
        const auto picture = screen.displayID ? frozen.find(*screen.displayID) : frozen.end();
        if (picture != frozen.end())
            pictures.append({CaptureWindows::toolkitGeometry(screen.frame), picture->second.image});
    }
    for (const CaptureScreen& screen : screens) {
        if (!screen.displayID)
            continue;
        const auto picture = frozen.find(*screen.displayID);
        if (picture == frozen.end())
            continue;
        auto* view = new ColorSamplerView(picture->second.image);
        auto* window = new CaptureSelectionPanel(view);
        window->setWindowTitle(QStringLiteral("Pandelworth colour picker"));
        const QRect geometry = CaptureWindows::toolkitGeometry(screen.frame);
        window->setGeometry(geometry);
        QList<ColorSamplerView::Screen> others;
        for (const ColorSamplerView::Screen& other : pictures) {
            // Screens are told apart by geometry, so one mirrored onto the same rectangle is left
            // out along with the screen itself.
            if (other.geometry != geometry)
                others.append(other);
        }
        view->setSurroundings(geometry, std::move(others));
        // The pointer in the display's pixels: exactly the pixel under it at any scale.
        view->devicePointer = [window] { return x11::pointerInWindow(quint32(window->winId())); };
        view->watchWindow();
        view->onPick = [this](const QColor& color) { finish(color); };
        view->onFirstPaint = [this] {
            // With two overlays the count goes 2, 1, 0, and shown() is emitted at the last one.
            if (--unpainted_ == 0)
                emit shown();
        };
        window->onCancel = [this] { cancel(); };
        overlays_.append(window);
        // Where screens overlap, the first one in the list that contains the pointer wins.
        if (!underPointer && geometry.contains(pointer))
            underPointer = window;
    }
    if (overlays_.isEmpty()) {
        finish(std::nullopt);
        return;
    }
    // Set before any window is shown, so that no first paint can count down from an incomplete
    // number.
    unpainted_ = int(overlays_.size());
    for (const QPointer<CaptureSelectionPanel>& window : overlays_)
        CaptureWindows::showOnTop(window);
    // With the pointer on none of the overlays, the first one takes the keyboard, so the keys
    // still have a window to go to.
    CaptureSelectionPanel* focus = underPointer ? underPointer : overlays_.front().data();
    focus->raise();
    focus->content()->setFocus();
    keyboard_.grab(focus);
}

// Does nothing once the pick has been answered.
void ScreenColorSampler::cancel() {
    if (answer_)
        finish(std::nullopt);
}

void ScreenColorSampler::finish(const std::optional<QColor>& color) {
    // Makes the result of a freeze still under way stale.
    ++generation_;
    keyboard_.release();
    closeOverlays();
    // answer_ is emptied before the call, so the callback may start a new pick without being
    // turned away as busy. By then the overlays are hidden and the keyboard is free.
    if (ColorPickerController::Answer answer = std::exchange(answer_, nullptr))
        answer(color);
}

void ScreenColorSampler::closeOverlays() {
    // The destructor comes here without passing through finish(), so the keyboard has to be let go
    // here too.
    keyboard_.release();
    // The list is taken out first, so a nested call finds nothing left to close.
    const QList<QPointer<CaptureSelectionPanel>> windows = std::exchange(overlays_, {});
    for (const QPointer<CaptureSelectionPanel>& window : windows) {
        if (!window)
            continue;
        // The handlers hold a plain pointer to this sampler, while the window lives on until the
        // event loop deletes it. Clearing them keeps a late event from reaching a sampler that has
        // finished or is gone.
        window->onCancel = nullptr;
        if (auto* view = qobject_cast<ColorSamplerView*>(window->content())) {
            view->onPick = nullptr;
            view->onFirstPaint = nullptr;
        }
        window->hide();
        // Later: the pick or cancel may come from inside this window's own handler.
        window->deleteLater();
    }
}

// Leaves out overlays that were destroyed elsewhere and keeps the rest in the order they were
// made.
QList<CaptureSelectionPanel*> ScreenColorSampler::overlays() const {
    QList<CaptureSelectionPanel*> live;
    for (const QPointer<CaptureSelectionPanel>& window : overlays_) {
        if (window)
            live.append(window);
    }
    return live;
}

} // namespace brovik
