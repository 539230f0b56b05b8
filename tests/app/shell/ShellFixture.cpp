/*
 * Provides the doubles and the fixture that let tests run an AppController with a hand-moved clock
 * and fake clipboard, hot keys and bar. ControllerFixture::environment() wires the fixture's own
 * members and counting lambdas into an Environment, and make() passes that and the store to a new
 * controller. The test then drives it through clock.advance(), hotkeys.press() and
 * settleCaptures(), and reads the counters. LogCapture stands apart: it swaps Qt's process-wide
 * message handler, using file-level state guarded by one mutex.
 */
#include "tests/app/shell/ShellFixture.h"

#include "core/model/PersistenceController.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace brovik::testing {

void ManualClock::singleShot(std::chrono::milliseconds delay, QObject* context,
                             std::function<void()> action) {
    pending_.push_back({now_.addMSecs(delay.count()), nextOrder_++, context, std::move(action)});
}

void ManualClock::advance(std::chrono::milliseconds by) {
    // The end is fixed before any action runs, so an action scheduled by another one still runs in
    // this call if it falls due by then. With actions due after 2 s and 5 s, advance(3 s) runs the
    // first with now() at 2 s and stops at 3 s.
    const QDateTime until = now_.addMSecs(by.count());
    for (;;) {
        auto next =
            std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (next == pending_.end() || next->due > until)
            break;
        // Taken out of the vector before it runs: the action may call singleShot, whose push_back
        // can move the elements and leave `next` dangling.
        Pending due = std::move(*next);
        pending_.erase(next);
        now_ = std::max(now_, due.due);
        // The QPointer turns null when its object is destroyed, and the action is then dropped.
        // One scheduled with a null context is dropped too.
        if (due.context)
            due.action();
    }
    now_ = until;
}

std::optional<HotkeySystem::Ref> FakeHotkeySystem::registerHotkey(quint32 keyCode, quint32 modifiers,
                                                                  quint32 signature, quint32 identifier) {
    // Only combinations in `taken` are refused, and a refusal records nothing.
    if (taken.contains({keyCode, modifiers}))
        return std::nullopt;
    const Ref ref = nextRef();
    hotkeys[ref] = {keyCode, modifiers, signature, identifier};
    return ref;
}

// Sends a press and its release, but the result tells only whether the press was handled.
bool FakeHotkeySystem::press(quint32 identifier) {
    const bool handled = dispatch({HotkeyEvent::Kind::pressed, HotkeyManager::signature, identifier});
    dispatch({HotkeyEvent::Kind::released, HotkeyManager::signature, identifier});
    return handled;
}

bool FakeHotkeySystem::isRegistered(quint32 identifier) const {
    return std::any_of(hotkeys.begin(), hotkeys.end(),
                       [identifier](const auto& entry) { return entry.second.identifier == identifier; });
}

namespace {
QMutex logLock;
LogCapture* activeCapture = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker locker(&logLock);
        if (activeCapture)
            activeCapture->messages << message;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

LogCapture::LogCapture() {
    // Held across the installation, so that a message from another thread waits in captureMessage
    // until previousHandler is stored. The state has room for one capture at a time.
    QMutexLocker locker(&logLock);
    activeCapture = this;
    previousHandler = qInstallMessageHandler(captureMessage);
}

LogCapture::~LogCapture() {
    QMutexLocker locker(&logLock);
    qInstallMessageHandler(previousHandler);
    activeCapture = nullptr;
}

bool LogCapture::contains(const QString& text) const {
    QMutexLocker locker(&logLock);
    return std::any_of(messages.begin(), messages.end(), [&](const QString& m) { return m.contains(text); });
}

QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::unique_ptr<PersistenceController> inMemoryStore() {
    PersistenceController::Options options;
    options.inMemory = true;
    return std::make_unique<PersistenceController>(options);
}

ControllerFixture::ControllerFixture(std::unique_ptr<PersistenceController> store)
    : persistence(store ? std::move(store) : inMemoryStore()) {}

AppController::Environment ControllerFixture::environment() {
    AppController::Environment environment;
    // The environment points into this fixture, and the lambdas below capture `this`, so the
    // fixture must stay in place while a controller uses it.
    environment.defaults = &defaults;
    environment.pasteboard = &pasteboard;
    environment.pasteboardWriter = &pasteboard;
    environment.hotkeys = &hotkeys;
    environment.clock = &clock;
    environment.emptyCardImageCache = [this] { ++cacheEmptied; };
    environment.removeCardImage = [this](const QString& key) { cacheEntriesRemoved << key; };
    environment.toggleBar = [this] { ++barToggles; };
    environment.showBar = [this] { ++barShown; };
    environment.reopenBar = [this] { ++reopens; };
    environment.watchSystemWake = false;
    environment.dialogs = &dialogs;
    return environment;
}

AppController& ControllerFixture::make() {
    return make(environment());
}

AppController& ControllerFixture::make(AppController::Environment environment) {
    // The store moves into the controller, leaving `persistence` null.
    controller = std::make_unique<AppController>(std::move(persistence), std::move(environment));
    return *controller;
}

void ControllerFixture::settleCaptures() {
    // The queue's run ends on this thread after the save's merge into the
    // interface's context was posted here; a turn of the loop takes that up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->clipboardCaptures().isSaving(); }, 30000));
    QCoreApplication::processEvents();
}

AppController& ControllerFixture::makeWithBar(AppController::Environment environment) {
    // `bar` is a borrowed pointer, null until the controller calls makeBar; the caller of makeBar
    // owns the object.
    environment.makeBar = [this](ClippingStore&, PasteService&, AppSettings&) {
        auto made = std::make_unique<FakeBar>();
        bar = made.get();
        return made;
    };
    return make(std::move(environment));
}

} // namespace brovik::testing
