#include "app/shell/BrovikApp.h"

#include "app/bar/panel/BarPanelController.h"
#include "app/capture/flow/DesktopCaptureController.h"
#include "app/settings/InstalledApplications.h"
#include "app/shell/AppController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ArchiveProgressWindow.h"
#include "app/shell/DesktopStartupPresenter.h"
#include "app/shell/HistoryOpener.h"
#include "app/shell/RemoteNotification.h"
#include "app/shell/ShellLogging.h"
#include "app/shell/SyncSignIn.h"
#include "app/textrecognition/ImageTextIndexer.h"
#include "app/windowing/DesktopDialogs.h"
#include "core/cloud/CloudError.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/services/TindrellCaptureReader.h"
#include "core/support/Logging.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/CloudSyncDriver.h"
#include "core/sync/SyncRuntime.h"
#include "core/sync/SyncStartup.h"
#include "platform/postgres/PostgresCloudSettings.h"
#include "platform/postgres/PostgresModule.h"
#include "platform/secrets/SyncPasswordStore.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11FocusedPaste.h"
#include "platform/x11/X11FrontmostApp.h"
#include "platform/x11/X11HotkeySystem.h"
#include "platform/x11/X11PasteKeystroke.h"
#include "platform/xdg/ChannelFilePasteboard.h"
#include "platform/xdg/DesktopEntries.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

namespace brovik {

namespace {

// The background indexer as the app controller drives it: the controller asks
// for a pass whenever the history changes, so the indexer's own subscription is
// dropped and one change starts one pass request.
class ControllerDrivenImageTextIndexer final : public ImageTextIndexing {
public:
    ControllerDrivenImageTextIndexer(ClippingStore& store, std::function<void()> changed)
        : indexer_(store, std::move(changed)) {
        QObject::disconnect(indexer_.observation);
    }

    void requestPass() override { indexer_.requestPass(); }
    void schedule() override { indexer_.schedule(); }

private:
    ImageTextIndexer indexer_;
};

// The launch and turning sync on reach the sync server the settings name, if any.
SyncStartup::Environment cloudEnvironment() {
    SyncStartup::Environment environment;
    environment.cloudContainer = PostgresCloudSettings::containerFactory(UserDefaults::standard());
    return environment;
}

// The sync driver of a store bound to the cloud, over the server the settings
// name. Without a server its sessions find no one signed in and say so.
std::unique_ptr<CloudSyncDriving> makeSyncDriver(PersistenceController& persistence, bool enabled,
                                                 const QString& legacyStorePath) {
    std::shared_ptr<CloudContainer> container;
    if (PostgresCloudSettings::connectionString(UserDefaults::standard()))
        container = PostgresCloudSettings::containerFactory(UserDefaults::standard())(
            PersistenceController::cloudKitContainerIdentifier);
    if (!container) {
        // Only a store that syncs needs a server.
        if (enabled)
            qCWarning(lcSync, "No sync server is set (the setting \"%s\"); Pandelworth Sync cannot reach one",
                      qUtf8Printable(PostgresCloudSettings::connectionKey));
        container = PostgresModule::device(std::nullopt, {});
    }
    CloudSyncDriver::Environment environment;
    environment.watchNetwork = PostgresModule::watchNetworkThroughModule;
    return SyncRuntime::driver(
        persistence, enabled, legacyStorePath.isEmpty() ? PersistenceController::storeURL() : legacyStorePath,
        std::move(container), {}, std::move(environment));
}

} // namespace

BrovikApp::BrovikApp(QObject* parent)
    : QObject(parent)
    , clipboard_(std::make_unique<x11::X11Clipboard>())
    , desktopEntries_(std::make_unique<xdg::DesktopEntries>())
    , frontmostApp_(std::make_unique<x11::X11FrontmostApp>(*desktopEntries_))
    , tindrellChannel_(std::make_unique<xdg::ChannelFilePasteboard>(
          xdg::ChannelFilePasteboard::pathFor(TindrellCaptureReader::pasteboardName)))
    , hotkeys_(x11::X11HotkeySystem::create())
    , settings_(std::make_unique<AppSettings>(UserDefaults::standard()))
    , passwords_(std::make_unique<SyncPasswordStore>())
    , opener_(std::make_unique<HistoryOpener>(
          UserDefaults::standard(), PersistenceController::storeURL(), cloudEnvironment(),
          [] { return PostgresCloudSettings::connectionString(UserDefaults::standard()).has_value(); }))
    , dialogs_(std::make_unique<DesktopDialogs>())
    , presenter_(std::make_unique<DesktopStartupPresenter>(*settings_, [this] {
        if (delegate_)
            delegate_->requestQuit();
    })) {
    delegate_ = std::make_unique<AppDelegate>(AppDelegate::Environment{
        .presenter = presenter_.get(),
        .opener = opener_.get(),
        .makeController =
            [this](std::unique_ptr<PersistenceController> persistence) {
                return makeController(std::move(persistence));
            },
        .quit = [] { QApplication::quit(); },
        .dialogs = dialogs_.get(),
        .relaunch = [this] { relaunchAtExit_ = true; },
    });
    presenter_->setDelegate(delegate_.get());
    // The sync server's password comes from the secret store (else libpq's password file).
    PostgresModule::usePasswordSource(
        [passwords = passwords_.get()](const QString& conninfo) { return passwords->lookUp(conninfo); });
    presenter_->setSignIn(syncSignInEnvironment(UserDefaults::standard(), *passwords_));
    connect(delegate_.get(), &AppDelegate::started, this, [this] {
        archiveProgressWindow_ =
            std::make_unique<ArchiveProgressWindow>(delegate_->controller()->archiveProgress());
        const bool trayIcon = delegate_->controller()->settings().showMenuBarIcon();
        qCDebug(lcStartup, "Brovik: running after %lld ms (history open, %s)",
                millisecondsSinceProcessStart(),
                trayIcon ? "tray icon shown" : "tray icon hidden by the settings");
    });
    connect(qApp, &QCoreApplication::aboutToQuit, delegate_.get(), &AppDelegate::relaunchIfRequested);
    // The session ends (logout): captures still waiting to save are asked about,
    // and "Keep Open" refuses the logout.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        bool interacting = false;
        const bool ends = delegate_->confirmSessionEnd([&manager, &interacting] {
            interacting = manager.allowsInteraction();
            return interacting;
        });
        if (!ends)
            manager.cancel();
        if (interacting)
            manager.release();
    });
}

BrovikApp::~BrovikApp() {
    PostgresModule::usePasswordSource({});
    archiveProgressWindow_.reset();
    pushes_.reset();
    // The controller and its services before the desktop facilities they use.
    delegate_.reset();
}

std::unique_ptr<AppController> BrovikApp::makeController(std::unique_ptr<PersistenceController> persistence) {
    qCDebug(lcStartup, "Brovik: history open after %lld ms", millisecondsSinceProcessStart());
    AppController::Environment environment;
    environment.pasteboard = clipboard_.get();
    environment.pasteboardWriter = clipboard_.get();
    // The clipboard's change count moves only when a change has been read, and
    // it says so: the watcher reads then instead of waking four times a second.
    environment.watchClipboardChanges = [clipboard = clipboard_.get()](QObject* context,
                                                                       std::function<void()> changed) {
        QObject::connect(clipboard, &x11::X11Clipboard::changeCountChanged, context,
                         [changed = std::move(changed)] { changed(); });
    };
    environment.hotkeys = hotkeys_.get();
    // An excluded application is known by its desktop entry too, however its
    // window names it (a class that differs from the entry's name in case only).
    environment.frontmostApp = [frontmost = frontmostApp_.get(), settings = settings_.get(),
                                applications = std::make_shared<InstalledApplications>(*desktopEntries_)] {
        ClipboardWatcher::FrontmostApp app = frontmost->current();
        if (app.bundleID) {
            if (auto excluded = applications->excludedAs(*app.bundleID, settings->ignoredBundleIDs()))
                app.bundleID = *excluded;
        }
        return app;
    };
    environment.tindrellChannel = tindrellChannel_.get();
    environment.pasteKeystrokeAvailable = [] { return x11::isPasteKeystrokeAvailable(); };
    if (!focusedPaste_) {
        // The clipping stays on the clipboard; the user is told where it went.
        focusedPaste_ = std::make_unique<x11::X11FocusedPaste>(
            [this] {
                Dialogs::Alert alert;
                alert.message = tr("Pandelworth couldn't paste");
                alert.informativeText =
                    tr("The window you were using didn't get the keyboard back. The clipping is "
                       "on the clipboard: paste it with Ctrl+V.");
                QTimer::singleShot(0, this, [this, alert] { dialogs_->runAlert(alert); });
            },
            x11::X11FocusedPaste::defaultBound,
            [this] {
                // A terminal gets the keystroke it pastes the clipboard with; one that
                // pastes PRIMARY gets the clipping as PRIMARY too.
                return x11::pasteIntoFocusedWindow(
                    PasteKeystrokes::fromSettings(settings_->defaults()),
                    [clipboard = clipboard_.get()] { clipboard->offerAsPrimary(); });
            });
    }
    environment.sendPasteKeystroke = [paste = focusedPaste_.get()] { paste->paste(); };
    environment.makeImageTextIndexer = [](ClippingStore& store, std::function<void()> changed) {
        return std::make_unique<ControllerDrivenImageTextIndexer>(store, std::move(changed));
    };
    environment.makeScreenCapture = [frontmost =
                                         frontmostApp_.get()](ScreenCaptureController::Callbacks callbacks) {
        return makeDesktopScreenCaptureController(std::move(callbacks), [frontmost] {
            const ClipboardWatcher::FrontmostApp app = frontmost->current();
            return CaptureSourceApplication{app.name, app.bundleID};
        });
    };
    environment.dialogs = dialogs_.get();
    environment.alert = [dialogs = dialogs_.get()](const QString& message, const QString& informative,
                                                   bool warning) {
        Dialogs::Alert alert;
        alert.message = message;
        alert.informativeText = informative;
        alert.style = warning ? Dialogs::Style::warning : Dialogs::Style::informational;
        dialogs->runAlert(alert);
    };
    environment.makeBar = [this](ClippingStore& store, PasteService& paste, AppSettings& settings) {
        auto bar = std::make_unique<BarPanelController>(store, paste, settings);
        bar->useClipboard(clipboard_.get());
        bar->requestRelaunch = [] {
            if (AppDelegate* delegate = AppDelegate::shared())
                delegate->requestRelaunch();
        };
        bar->openSettings = [] {
            if (AppController* controller = AppDelegate::currentController())
                controller->openSettings();
        };
        return bar;
    };
    environment.makeSyncDriver = makeSyncDriver;
    environment.enableCloud = [](PersistenceController& store, const QString& legacyPath) {
        SyncStartup::enableCloud(store, legacyPath.isEmpty() ? PersistenceController::storeURL() : legacyPath,
                                 cloudEnvironment());
    };
    environment.registerForRemoteNotifications = [this] { registerForPushes(); };
    environment.syncServer = syncSignInEnvironment(UserDefaults::standard(), *passwords_);
    environment.setShowsTaskbarEntry = [](bool shows) {
        // Read by the bar each time it opens.
        qApp->setProperty("brovik.showsTaskbarEntry", shows);
    };
    return std::make_unique<AppController>(std::move(persistence), std::move(environment));
}

void BrovikApp::registerForPushes() {
    const std::optional<QString> connection =
        PostgresCloudSettings::connectionString(UserDefaults::standard());
    if (!connection) {
        if (delegate_)
            delegate_->didFailToRegisterForRemoteNotifications(
                CloudError::make(CloudError::notAuthenticated));
        return;
    }
    if (!pushes_) {
        PostgresModule* module = nullptr;
        try {
            module = &PostgresModule::load();
        } catch (const Error& error) {
            if (delegate_)
                delegate_->didFailToRegisterForRemoteNotifications(error);
            return;
        }
        pushes_ = module->makePushRegistration(
            [this] {
                // A push of the history's subscription, as the delegate expects one.
                if (delegate_)
                    delegate_->handleRemoteNotification(
                        {{RemoteNotification::containerIdentifierKey,
                          PersistenceController::cloudKitContainerIdentifier},
                         {RemoteNotification::subscriptionIDKey, CloudHistoryJoin::subscriptionID}});
            },
            [this](const Error& error) {
                if (delegate_)
                    delegate_->didFailToRegisterForRemoteNotifications(error);
            },
            [] {
                // The server is back: sync at once (or once more after a
                // running session), whatever back-off its absence left.
                if (CloudSyncDriver* driver = CloudSyncDriver::current())
                    driver->pushed();
            });
    }
    pushes_->registerWith(*connection);
}

void BrovikApp::launch() {
    qCDebug(lcStartup, "Brovik: launching after %lld ms", millisecondsSinceProcessStart());
    delegate_->applicationDidFinishLaunching();
}

void BrovikApp::reopen() {
    delegate_->handleReopen();
}

void BrovikApp::openSettings() {
    delegate_->openSettings();
}

} // namespace brovik
