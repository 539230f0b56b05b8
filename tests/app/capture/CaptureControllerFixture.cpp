/*
 * Runs the real capture controller and area picker against recording fakes, with background work
 * done inline and time moved by hand. A test builds a CaptureHarness, adjusts its fields, calls
 * make(), then mixes input such as select() or pressEscape() with settle() and advance().
 * Callbacks and fake desktop calls append to one shared log, whose order count() and before()
 * query. Panels, overlays and toolbars belong to the code that asked for them, while the fake
 * desktops keep raw pointers that the destructors withdraw.
 */
#include "CaptureControllerFixture.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimeZone>

#include <algorithm>

namespace brovik::testing {

// Wall time is a fixed start plus the elapsed time, so dates are the same on each run.
QDateTime VirtualClock::now() const {
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addMSecs(elapsed_.count());
}

// The due time counts from the clock's present position, and the running number keeps timers with
// equal due times in the order they were set. An action whose context is null or already destroyed
// is dropped when it falls due.
void VirtualClock::singleShot(std::chrono::milliseconds delay, QObject* context,
                              std::function<void()> action) {
    timers_.push_back(Timer{elapsed_ + delay, order_++, QPointer<QObject>(context), std::move(action)});
}

// With timers due at 100 and 300 ms, advance(200) from zero runs the first with the clock at 100.
// If that action sets another for 50 ms, it is due at 150 and runs in the same call. The clock
// then ends at 200 and the last timer stays pending.
void VirtualClock::advance(std::chrono::milliseconds duration) {
    const std::chrono::milliseconds target = elapsed_ + duration;
    // Events already posted may set timers, so they run before the first search and at the old
    // time.
    processEvents();
    while (true) {
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == timers_.end() || next->due > target)
            break;
        // The timer is taken out before its action runs, because the action may call singleShot,
        // which can reallocate the vector and invalidate the iterator.
        Timer timer = std::move(*next);
        timers_.erase(next);
        // A timer set with a negative delay would otherwise move the clock backwards.
        elapsed_ = std::max(elapsed_, timer.due);
        if (timer.context)
            timer.action();
        processEvents();
    }
    elapsed_ = target;
    processEvents();
}

void processEvents() {
    // Several rounds pick up events set off by earlier ones; the count is fixed, not tied to the
    // queue being empty.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
}

// Withdraws the raw pointer that makeOverlay stored, so the desktop must still exist when an
// overlay goes.
FakePickerDesktop::Overlay::~Overlay() {
    std::erase(desktop->overlays, this);
}

FakePickerDesktop::Toolbar::~Toolbar() {
    // The weak pointer is tested first, since a toolbar may outlive the desktop and the raw
    // pointer would then dangle. The second test keeps an older toolbar from clearing the entry of
    // a newer one.
    if (!desktopAlive.expired() && desktop->toolbar == this)
        desktop->toolbar = nullptr;
}

std::optional<CapturePickerScreen> FakePickerDesktop::mainScreen() {
    return screenList.isEmpty() ? std::nullopt : std::optional(screenList.front());
}

std::unique_ptr<CaptureOverlayPanel> FakePickerDesktop::makeOverlay(const CapturePickerScreen& screen,
                                                                    const QImage&) {
    auto overlay = std::make_unique<Overlay>();
    overlay->desktop = this;
    overlay->frameValue = screen.screen.frame;
    // The caller owns the overlay; this entry lasts until the overlay's destructor erases it.
    overlays.push_back(overlay.get());
    return overlay;
}

std::unique_ptr<CaptureToolbarPanel>
FakePickerDesktop::makeToolbar(std::shared_ptr<CaptureToolbarState> state, const QRectF&) {
    // Keeps a share of the state, so a test can reach what the picker and its toolbar work with.
    toolbarState = std::move(state);
    auto made = std::make_unique<Toolbar>();
    made->desktop = this;
    made->desktopAlive = alive;
    toolbar = made.get();
    return made;
}

void FakeCaptureDesktop::Panel::orderFront() {
    ++fronts;
    visible = true;
    // The log is optional. An entry joins kind and action, as in "hud front", so before() can
    // place it among the callbacks.
    if (desktop->log)
        desktop->log->append(kind + QStringLiteral(" front"));
}

void FakeCaptureDesktop::Panel::orderOut() {
    visible = false;
}

FakeCaptureDesktop::Panel::~Panel() {
    std::erase(desktop->panels, this);
}

FakeCaptureDesktop::FakeCaptureDesktop() {
    screenList = {CaptureScreen{1, QRectF(0, 0, 1000, 800), 2},
                  CaptureScreen{2, QRectF(1000, 0, 1200, 900), 1}};
    // This point lies on screen 2, which spans x from 1000 to 2200 and y from 0 to 900.
    pointerValue = QPointF(1500, 400);
    uuids = {{1, QStringLiteral("11111111-2222-3333-4444-555555555555")},
             {2, QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")}};
    // The picker's desktop gets copies, so a test that later changes screenList or pointerValue
    // here must change them there too. Each visible frame is 24 points less high: screen 1 keeps
    // 1000 x 776.
    for (const CaptureScreen& screen : screenList)
        pickerDesktop.screenList.append(CapturePickerScreen{screen, screen.frame.adjusted(0, 0, 0, -24)});
    pickerDesktop.pointerValue = pointerValue;
}

std::optional<CaptureScreen> FakeCaptureDesktop::mainScreen() {
    if (!hasMainScreen || screenList.isEmpty())
        return std::nullopt;
    return screenList.front();
}

std::optional<QRectF> FakeCaptureDesktop::mainVisibleFrame() {
    const std::optional<CaptureScreen> main = mainScreen();
    if (!main)
        return std::nullopt;
    return main->frame.adjusted(0, 0, 0, -24);
}

// Looks the screen up by its whole frame; a rectangle that is merely inside a screen gives no
// result.
std::optional<QRectF> FakeCaptureDesktop::visibleFrame(const QRectF& screenFrame) {
    for (const CaptureScreen& screen : screenList) {
        if (screen.frame == screenFrame)
            return screen.frame.adjusted(0, 0, 0, -24);
    }
    return std::nullopt;
}

std::optional<QString> FakeCaptureDesktop::displayUUID(quint32 displayID) {
    const auto found = uuids.find(displayID);
    return found == uuids.end() ? std::nullopt : std::optional(found->second);
}

std::unique_ptr<CaptureAreaPicker> FakeCaptureDesktop::makePicker() {
    if (log)
        log->append(QStringLiteral("picker"));
    return std::make_unique<CaptureAreaPicker>(pickerDesktop);
}

std::unique_ptr<CapturePanel> FakeCaptureDesktop::makePanel(const QString& kind, const QRectF& frame) {
    auto panel = std::make_unique<Panel>();
    panel->desktop = this;
    panel->kind = kind;
    panel->frame = frame;
    panels.push_back(panel.get());
    // Counts panels ever made of this kind, whereas the panels list holds just those not yet
    // destroyed.
    ++made[kind];
    return panel;
}

std::unique_ptr<CapturePanel> FakeCaptureDesktop::makeFlash(const QRectF& area) {
    return makePanel(QStringLiteral("flash"), area);
}

std::unique_ptr<CapturePanel> FakeCaptureDesktop::makeOutline(const QRectF& area) {
    return makePanel(QStringLiteral("outline"), area);
}

std::unique_ptr<CapturePanel> FakeCaptureDesktop::makeStatusHud(const QRectF& frame,
                                                                ScreenCaptureController&) {
    return makePanel(QStringLiteral("hud"), frame);
}

std::unique_ptr<CapturePanel> FakeCaptureDesktop::makeScrollingPanel(const QRectF& frame,
                                                                     ScreenCaptureController&) {
    return makePanel(QStringLiteral("scrolling panel"), frame);
}

std::shared_ptr<void> FakeCaptureDesktop::monitorEscape(std::function<void()> onEscape) {
    escape = std::move(onEscape);
    // A shared_ptr built with a deleter runs it even for a null pointer, so releasing the last
    // copy of this token uninstalls the handler. The token's own pointer is null, so it must not
    // be tested as a sign of success.
    return std::shared_ptr<void>(nullptr, [this](void*) { escape = nullptr; });
}

void FakeCaptureDesktop::alert(const QString& message, const QString& informative) {
    alerts.append(Alert{message, informative});
    if (log)
        log->append(QStringLiteral("alert"));
}

// Returns the earliest made panel of the kind that still exists, even one that orderOut has
// hidden, or null if there is none.
FakeCaptureDesktop::Panel* FakeCaptureDesktop::live(const QString& kind) const {
    for (Panel* panel : panels) {
        if (panel->kind == kind)
            return panel;
    }
    return nullptr;
}

void FakeCaptureDesktop::pressEscape() {
    // Calls a copy, because the handler may release the monitor's token, which clears the member
    // while the call is still running.
    if (const auto onEscape = escape)
        onEscape();
}

QImage FakeSource::nextImage(std::stop_token stop) {
    // A requested stop wins over a configured failure, so a cancelled capture reports
    // cancellation.
    if (stop.stop_requested())
        throw CancellationError::make();
    if (failure_)
        throw *failure_;
    return picture_;
}

CaptureHarness::CaptureHarness() {
    desktop.log = &log;
    defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
}

CaptureHarness::~CaptureHarness() {
    // Destroys the controller first, then runs the events left over while the clock, desktop and
    // log still exist.
    controller_.reset();
    processEvents();
}

void CaptureHarness::make() {
    ScreenCaptureController::Callbacks callbacks;
    callbacks.prepare = [this] { log.append(QStringLiteral("prepare")); };
    callbacks.save = [this](const QByteArray& png, const std::optional<QString>& name,
                            const std::optional<QString>&) {
        // Logged before the failure check, so count("save") counts attempts. With failingSaves at
        // 1, the first save throws and the second stores its picture, giving a count of 2 and one
        // saved image.
        log.append(QStringLiteral("save"));
        if (failingSaves > 0) {
            --failingSaves;
            throw Error(QStringLiteral("NSCocoaErrorDomain"), 134030, QStringLiteral("The disk is full."));
        }
        savedImages.append(png);
        savedSourceApp = name;
    };
    callbacks.saved = [this] { log.append(QStringLiteral("saved")); };
    callbacks.ended = [this] { log.append(QStringLiteral("ended")); };
    callbacks.requestAccess = [this] {
        log.append(QStringLiteral("access"));
        return access;
    };
    callbacks.makeSource = [this](const CaptureRegion& region, ScreenCaptureKind kind,
                                  std::stop_token) -> std::unique_ptr<ScreenImageSource> {
        std::lock_guard lock(sourceLock);
        log.append(QStringLiteral("source"));
        sourceKinds.append(kind);
        // The request is logged and its kind recorded before this throws, so failed requests are
        // counted as well.
        if (sourceFailure)
            throw *sourceFailure;
        if (kind == ScreenCaptureKind::scrolling && scrollingSource)
            return scrollingSource(region);
        return std::make_unique<FakeSource>(livePicture(region));
    };
    callbacks.recognizeText = [this](const QImage& image, std::stop_token,
                                     std::function<void(CaptureOutcome<QString>)> done) {
        log.append(QStringLiteral("recognize"));
        recognisedImage = image;
        // Nothing is answered here: the capture waits until the test calls the stored function, or
        // moves the clock instead.
        recognition = std::move(done);
    };
    callbacks.saveText = [this](const QString& text, const std::optional<QString>&,
                                const std::optional<QString>&) {
        log.append(QStringLiteral("saveText"));
        copiedTexts.append(text);
    };
    callbacks.presentRecognitionTimeout = [this] { log.append(QStringLiteral("timeout alert")); };
    ScreenCaptureController::Environment environment;
    environment.desktop = &desktop;
    environment.defaults = defaults.get();
    environment.clock = &clock;
    // Both runners do the work before returning, so its results need no waiting for another
    // thread.
    environment.runInBackground = [](std::function<void()> work) { work(); };
    environment.runStitching = [](std::function<void()> work) { work(); };
    controller_ = std::make_unique<ScreenCaptureController>(std::move(callbacks), std::move(environment));
    QObject::connect(controller_.get(), &ScreenCaptureController::changed, [this] {
        // Drops empty messages and direct repeats: A, A, B, A is kept as A, B, A. An empty message
        // between two equal ones does not separate them.
        if (!controller_->message().isEmpty() &&
            (messages.isEmpty() || messages.back() != controller_->message()))
            messages.append(controller_->message());
    });
}

void CaptureHarness::settle() {
    processEvents();
}

void CaptureHarness::advance(std::chrono::milliseconds duration) {
    clock.advance(duration);
}

void CaptureHarness::select(quint32 displayID, QRectF rect, ScreenCaptureKind kind, int delay) {
    CaptureAreaPicker* picker = controller_->picker();
    if (!picker)
        return;
    // Display numbers start at 1 and follow the list order, so display 2 is screenList[1].
    const CaptureScreen& screen = desktop.screenList[qsizetype(displayID - 1)];
    picker->finish(CaptureSelection{*CaptureRegion::make(screen, rect), kind, delay});
}

QImage CaptureHarness::livePicture(const CaptureRegion& region) {
    const QSize size(pixelLength(region.sourceRect.width(), region.scale),
                     pixelLength(region.sourceRect.height(), region.scale));
    QImage picture(size, QImage::Format_RGB32);
    // Plain colours show which display a picture came from, and differ from those of
    // frozenPicture, so live and frozen captures can be told apart.
    picture.fill(region.displayID == 1 ? QColor(200, 40, 40) : QColor(40, 40, 200));
    return picture;
}

QImage CaptureHarness::frozenPicture(quint32 displayID, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // Only the top left quarter is dark, so a crop also shows which part was taken: at 400 x 200
    // the patch is 200 x 100.
    painter.fillRect(QRect(QPoint(0, 0), size / 2), displayID == 1 ? Qt::darkRed : Qt::darkGreen);
    return picture;
}

int CaptureHarness::count(const QString& entry) const {
    return int(log.count(entry));
}

// Compares first occurrences only, and is false if either entry is missing.
bool CaptureHarness::before(const QString& first, const QString& second) const {
    const qsizetype a = log.indexOf(first);
    const qsizetype b = log.indexOf(second);
    return a >= 0 && b >= 0 && a < b;
}

} // namespace brovik::testing
