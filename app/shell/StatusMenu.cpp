/*
 * Turns the live state of the controller and the updater into a menu description, and carries out
 * the items chosen from it. Changes in the settings, hot keys, colours, updater or sync end in
 * changed(), after which a listener asks for description() again; nothing of the menu itself is
 * stored. The sync item is drawn from the cached latestMenuStatus_, the manualSyncRunning_ flag
 * and the clock, so those are updated before changed() is emitted.
 */
#include "app/shell/StatusMenu.h"

#include "app/shell/AppController.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/StatusMenuContent.h"
#include "app/windowing/ShellClock.h"
#include "core/support/Logging.h"

namespace brovik {

using namespace StatusMenuContent;

// The later initialisers read environment_, not the parameter, which has been moved from by then.
// This relies on environment_ being declared before clock_ and manualSync_.
StatusMenu::StatusMenu(AppController& controller, AppUpdater& updater, Environment environment,
                       QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , updater_(updater)
    , environment_(std::move(environment))
    , clock_(environment_.clock ? *environment_.clock : ShellClock::system())
    , manualSync_(environment_.manualSync) {
    // Some trays show the menu without saying so first: the menu is kept right
    // on every change, not only when it opens.
    connect(&controller_.settings(), &AppSettings::changed, this, &StatusMenu::changed);
    connect(&controller_.colorHistory(), &ColorHistoryStore::colorsChanged, this, &StatusMenu::changed);
    connect(&controller_, &AppController::hotkeysChanged, this, &StatusMenu::changed);
    connect(&updater_, &AppUpdater::changed, this, &StatusMenu::changed);
    subscribeSyncStatus();

    openRefresh_.setInterval(openRefreshInterval);
    connect(&openRefresh_, &QTimer::timeout, this, [this] { refreshSyncMenuItem(); });
}

StatusMenu::~StatusMenu() = default;

// The driver is looked up at each change rather than kept, since there may be none. Without one
// the last status stays cached and only changed() goes out. The first status is stored without a
// signal.
void StatusMenu::subscribeSyncStatus() {
    connect(&controller_, &AppController::changed, this, [this] {
        if (CloudSyncDriving* driver = controller_.cloudSync())
            refreshSyncMenuItem(driver->status());
        else
            emit changed();
    });
    if (CloudSyncDriving* driver = controller_.cloudSync())
        latestMenuStatus_ = driver->status();
}

// The current time is an input, so the item can differ between two calls although no status has
// arrived.
SyncMenuItemModel StatusMenu::syncMenuItem() const {
    return SyncMenuItemModel(latestMenuStatus_, manualSyncRunning_, controller_.settings().iCloudSync(),
                             controller_.cloudSync() != nullptr, clock_.now());
}

// Reads everything afresh on each call, so the result is a snapshot that doesn't follow later
// changes.
MenuDescription StatusMenu::description() const {
    AppSettings& settings = controller_.settings();
    StatusMenuState state;
    // The bar's hot key is always on.
    state.bar = {true, controller_.hotkeyRegistered(), settings.hotkeyKeyCode(), settings.hotkeyModifiers()};
    state.captureArea = {settings.captureAreaShortcutEnabled(), controller_.captureAreaHotkeyRegistered(),
                         settings.captureAreaKeyCode(), settings.captureAreaModifiers()};
    state.repeatArea = {settings.repeatAreaShortcutEnabled(), controller_.repeatAreaHotkeyRegistered(),
                        settings.repeatAreaKeyCode(), settings.repeatAreaModifiers()};
    state.colorPicker = {settings.colorPickerShortcutEnabled(), controller_.colorPickerHotkeyRegistered(),
                         settings.colorPickerKeyCode(), settings.colorPickerModifiers()};
    state.colors = controller_.colorHistory().colors();
    state.colorFormat = settings.colorPickerFormat();
    state.syncItem = syncMenuItem().item();
    state.updateItem = updateMenuItem(
        {updater_.hasUpdateSource(), updater_.canCheckForUpdates(), updater_.pendingVersion()});
    return statusMenu(state);
}

void StatusMenu::menuWillOpen() {
    // The timer first fires after a full 30 s interval, so the item is brought up to date here
    // first.
    refreshSyncMenuItem();
    openRefresh_.start();
}

void StatusMenu::menuDidClose() {
    openRefresh_.stop();
}

// Without a status the cached one is kept, but changed() still goes out: the clock or
// manualSyncRunning_ may have altered what the item shows.
void StatusMenu::refreshSyncMenuItem(std::optional<CloudSyncStatus> status) {
    if (status)
        latestMenuStatus_ = std::move(*status);
    emit changed();
}

void StatusMenu::runManualSync() {
    if (manualSyncRunning_ || !controller_.settings().iCloudSync())
        return;
    // Set before the refresh so the item shows the sync as running at once, and so a second choice
    // returns at the check above.
    manualSyncRunning_ = true;
    refreshSyncMenuItem();
    CloudSyncDriving* driver = controller_.cloudSync();
    std::shared_ptr<CloudSyncCoordinating> coordinator = driver ? driver->coordinator() : nullptr;
    // With no driver, or a driver without a coordinator, no callback will come to clear the flag,
    // so it is taken back here.
    if (!coordinator) {
        manualSyncRunning_ = false;
        refreshSyncMenuItem();
        return;
    }
    manualSync_.run(std::move(coordinator), [this](CloudSyncStatus last, bool gaveUp) {
        // Cleared before the refresh below, or the description built from it would still show a
        // manual sync running.
        manualSyncRunning_ = false;
        if (gaveUp) {
            // The coordinator still says it runs long after its session's
            // limit: stop showing it as busy, so the item can be used again.
            qCWarning(lcSync, "Manual sync still running after its time limit; no longer waiting for it");
            last.running = false;
        }
        refreshSyncMenuItem(last);
        if (last.needsContinuation) {
            // The driver is asked for again, because the one the run started with may have gone by
            // the time it ends.
            if (CloudSyncDriving* current = controller_.cloudSync())
                current->request();
        }
    });
}

// Actions are matched by their string; one that matches no branch, such as the empty action of a
// submenu's title, does nothing.
void StatusMenu::trigger(const QString& action, const QVariant& data) {
    if (action == Action::openBar) {
        controller_.toggleBar();
    } else if (action == Action::syncNow) {
        runManualSync();
    } else if (action == Action::captureArea) {
        controller_.startCapture(ScreenCaptureKind::area, 0);
    } else if (action == Action::repeatLastArea) {
        controller_.repeatLastArea();
    } else if (action == Action::captureFullScreen) {
        controller_.startCapture(ScreenCaptureKind::fullScreen, 0);
    } else if (action == Action::captureScrolling) {
        controller_.startCapture(ScreenCaptureKind::scrolling, 0);
    } else if (action == Action::captureText) {
        controller_.startCapture(ScreenCaptureKind::text, 0);
    } else if (action == Action::captureWithTimer) {
        bool ok = false;
        const int tag = data.toInt(&ok);
        // Missing or non-numeric data starts no capture. A tag of 105 starts a full-screen capture
        // with a delay of 5.
        if (ok) {
            const SelfTimerCapture capture = selfTimerCapture(tag);
            controller_.startCapture(capture.kind, capture.delay);
        }
    } else if (action == Action::pickColor) {
        controller_.pickColor();
    } else if (action == Action::copyColor) {
        // value() gives a default-constructed object when the data holds something it can't
        // convert, so the exact type is checked first and a blank colour is never copied.
        if (data.metaType() == QMetaType::fromType<ColorCopyAction>()) {
            const auto copy = data.value<ColorCopyAction>();
            controller_.copyColor(copy.color, copy.format);
        }
    } else if (action == Action::removeColor) {
        if (data.metaType() == QMetaType::fromType<PickedColor>())
            controller_.colorHistory().remove(data.value<PickedColor>());
    } else if (action == Action::clearColors) {
        controller_.colorHistory().clear();
    } else if (action == Action::openSettings) {
        controller_.openSettings();
    } else if (action == Action::checkForUpdates) {
        updater_.checkForUpdates();
    } else if (action == Action::quit) {
        if (environment_.quit)
            environment_.quit();
    }
}

} // namespace brovik
