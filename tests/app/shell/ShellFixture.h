#pragma once

#include "app/shell/AppController.h"
#include "app/windowing/Dialogs.h"
#include "app/windowing/ShellClock.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/services/HotkeySystem.h"
#include "tests/support/FakePasteboard.h"
#include "tests/support/ScriptedDialogs.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace brovik::testing {

// A clock the test moves: one-shot actions run when the time passes their due time.
class ManualClock : public ShellClock {
public:
    QDateTime now() const override { return now_; }
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override;

    // Moves the time forward, running every action that falls due, in order.
    void advance(std::chrono::milliseconds by);
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        QDateTime due;
        quint64 order;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QDateTime now_ = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    std::vector<Pending> pending_;
    quint64 nextOrder_ = 0;
};

// An in-memory hot-key facility: remembers registrations; combinations in
// `taken` are held by another program.
class FakeHotkeySystem : public HotkeySystem {
public:
    struct Hotkey {
        quint32 keyCode, modifiers, signature, identifier;
    };
    std::optional<Ref> registerHotkey(quint32 keyCode, quint32 modifiers, quint32 signature,
                                      quint32 identifier) override;
    void unregisterHotkey(Ref hotkey) override { hotkeys.erase(hotkey); }
    bool press(quint32 identifier);
    bool isRegistered(quint32 identifier) const;
    // The keyboard's layout changed.
    void changeKeyboard() { keyboardChanged(); }

    std::map<Ref, Hotkey> hotkeys;
    std::set<std::pair<quint32, quint32>> taken;
};

// Collects the messages of the Qt logging categories while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    bool contains(const QString& text) const;
    QStringList messages;
};

// A bar that only remembers what it was asked.
class FakeBar : public BarPresenting {
public:
    bool barShown() const override { return shown; }
    void show() override {
        if (!shown) {
            shown = true;
            ++shows;
        }
    }
    void hide(bool animated) override {
        if (shown) {
            shown = false;
            hides.push_back(animated);
        }
    }
    bool takeOutsideClickDismissedBar() override { return std::exchange(outsideClick, false); }
    void setPendingCaptureCount(int count) override { pending = count; }
    void reloadHistory() override { ++reloads; }
    void selectHistoryTab() override { calls << QStringLiteral("history tab"); }
    void paste(const ObjectID&) override { calls << QStringLiteral("paste"); }
    void copy(const ObjectID&) override { calls << QStringLiteral("copy"); }
    void copyWithoutLineBreaks(const ObjectID&) override {
        calls << QStringLiteral("copy without line breaks");
    }
    void copyImageAtSize(const ObjectID&, PinnedImageCopySize) override {
        calls << QStringLiteral("copy at size");
    }
    void copyImageText(const ObjectID&, std::function<void(bool)> completion) override {
        calls << QStringLiteral("copy image text");
        imageTextDone = std::move(completion);
    }
    void saveClipping(const ObjectID&) override { calls << QStringLiteral("save"); }
    void pinToScreen(const ObjectID&, const std::optional<QPointF>& point) override {
        calls << (point ? QStringLiteral("pin at point") : QStringLiteral("pin"));
    }
    void renameClipping(const ObjectID&) override { calls << QStringLiteral("rename"); }
    void newGroup(const ObjectID&) override { calls << QStringLiteral("new group"); }
    void preview(const ObjectID&) override { calls << QStringLiteral("preview"); }
    void presentRecognitionTimeoutAlert() override { calls << QStringLiteral("recognition timeout"); }
    std::optional<QRectF> shownFrame() const override { return frame; }
    void observeShownFrame(std::function<void(const std::optional<QRectF>&)> observer) override {
        frameObserver = std::move(observer);
    }
    // The bar stands somewhere else now (or is hidden) and says so.
    void moveTo(std::optional<QRectF> to) {
        frame = std::move(to);
        if (frameObserver)
            frameObserver(frame);
    }

    std::optional<QRectF> frame;
    std::function<void(const std::optional<QRectF>&)> frameObserver;
    bool shown = false;
    bool outsideClick = false;
    int shows = 0;
    std::vector<bool> hides;
    int pending = 0;
    int reloads = 0;
    QStringList calls;
    std::function<void(bool)> imageTextDone;
};

// An app controller over an in-memory store (or the given one) with a fake
// clipboard, hot keys and clock, and the side effects counted.
struct ControllerFixture {
    explicit ControllerFixture(std::unique_ptr<PersistenceController> persistence = {});
    AppController::Environment environment();
    AppController& make();
    AppController& make(AppController::Environment environment);
    // With a FakeBar, kept in `bar`.
    AppController& makeWithBar(AppController::Environment environment);
    AppController& makeWithBar() { return makeWithBar(environment()); }
    // Waits until the captures enqueued so far are saved (or failed) and the
    // store's context shows them.
    void settleCaptures();

    UserDefaults defaults;
    FakePasteboard pasteboard;
    FakeHotkeySystem hotkeys;
    ManualClock clock;
    ScriptedDialogs dialogs;
    int cacheEmptied = 0;
    QStringList cacheEntriesRemoved;
    int barToggles = 0;
    int barShown = 0;
    int reopens = 0;
    FakeBar* bar = nullptr;
    std::unique_ptr<PersistenceController> persistence;
    std::unique_ptr<AppController> controller;
};

// A PNG image of one colour.
QByteArray pngBytes(int width = 40, int height = 30);

// An in-memory history store.
std::unique_ptr<PersistenceController> inMemoryStore();

} // namespace brovik::testing
