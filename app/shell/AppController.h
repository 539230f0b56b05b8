#pragma once

#include "app/bar/panel/BarPresenting.h"
#include "app/bar/panel/ClippingMenuActions.h"
#include "app/capture/flow/ScreenCaptureController.h"
#include "app/capture/flow/ScreenCaptureKind.h"
#include "app/capture/previews/CapturePreviewController.h"
#include "app/settings/GeneralSettingsModel.h"
#include "app/settings/SyncServerModel.h"
#include "app/shell/ColorPickerController.h"
#include "app/shell/ImageTextIndexing.h"
#include "core/model/AppSettings.h"
#include "core/objectstore/ObjectID.h"
#include "core/services/ClipboardCaptureQueue.h"
#include "core/services/ClipboardWatcher.h"
#include "core/services/ColorHistoryStore.h"
#include "core/services/HotkeyManager.h"
#include "core/services/PasteService.h"
#include "core/sync/CloudSyncDriving.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brovik {

class ArchiveProgress;
class CapturePreviewItem;
class ClippingStore;
class Dialogs;
class HotkeySystem;
class ImageTextIndex;
class NamedPasteboard;
class PersistenceController;
class SettingsWindow;
class ShellClock;
class SystemWake;
class TindrellCaptureReader;
class UserDefaults;
struct SaveNotification;
namespace ThumbnailBackfill {
struct Tally;
}

// The application controller: made once the history store is open, it owns and
// wires every long-lived service of the running application (settings, the
// history store, the capture queue, the clipboard watcher, the paste service,
// the global hot keys, the colour history, the image-text indexer, the optional
// sync driver, the timers and the system observers), starts them once and keeps
// them until the process ends. Main thread only.
class AppController : public QObject {
    Q_OBJECT
public:
    // One screen: its frame and its visible frame (without panels and docks), in
    // global screen points (origin at the primary screen's bottom-left corner, y up).
    struct PreviewScreen {
        QRectF frame;
        QRectF visibleFrame;
    };

    // What the controller works with besides the store. Every member has a
    // default except the pasteboard; tests replace what they observe.
    struct Environment {
        // The user defaults behind the settings and the colour history; none
        // means the standard ones.
        UserDefaults* defaults = nullptr;
        // The clipboard the watcher reads (required) and paste writes.
        PasteboardReading* pasteboard = nullptr;
        PasteboardWriting* pasteboardWriter = nullptr;
        // Reports each change of the clipboard's contents. Where the clipboard
        // tells of its changes (X11), the watcher reads once per change instead
        // of polling four times a second, which keeps an idle application from
        // waking; none means polling.
        std::function<void(QObject* context, std::function<void()> changed)> watchClipboardChanges;
        // The desktop's global hot keys; none means none can be registered.
        HotkeySystem* hotkeys = nullptr;
        ClipboardWatcher::FrontmostAppProvider frontmostApp;
        // The dictation app's channel; none means transcripts are not recognised.
        NamedPasteboard* tindrellChannel = nullptr;
        // Whether the paste keystroke can be posted, and posting it.
        std::function<bool()> pasteKeystrokeAvailable;
        std::function<void()> sendPasteKeystroke;
        // Time and deferred work; none means the system clock.
        ShellClock* clock = nullptr;
        // The background indexer of image text; none until text recognition exists.
        ImageTextIndexerFactory makeImageTextIndexer;
        // The cloud sync driver; none until the sync engine exists ("no sync driver").
        CloudSyncDriverFactory makeSyncDriver;
        // The card image cache: emptying it whole, removing one clipping's entry
        // (by the clipping's object-ID URI string).
        std::function<void()> emptyCardImageCache;
        std::function<void(const QString& key)> removeCardImage;
        // The preview of an image file named by a capture; runs off the main
        // thread. None means ImageFileThumbnail::make.
        std::function<std::optional<QByteArray>(const QString& path)> fileThumbnail;
        // Whether the application shows a taskbar entry (the settings' Dock icon option).
        std::function<void(bool showsTaskbarEntry)> setShowsTaskbarEntry;
        // A modal message with its informative text; `warning` for a failure.
        std::function<void(const QString& message, const QString& informative, bool warning)> alert;
        // Screen capture: the controller, made on first use with the application's
        // callbacks (it adds its own access check, sources and text recognition);
        // none means screen capture is not part of this build.
        std::function<std::unique_ptr<ScreenCaptureController>(ScreenCaptureController::Callbacks)>
            makeScreenCapture;
        // The colour sampler of the colour picker; none means the desktop's.
        ColorPickerController::Sample sampleColor;
        // The capture previews' panel, pointer and clock; the desktop's by default.
        CapturePreviewController::Environment capturePreview;
        // The screens, the main one first; none means the desktop's.
        std::function<QList<PreviewScreen>()> screens;
        // The clipboard bar; without one the entry points below stand in for it.
        BarFactory makeBar;
        std::function<void()> toggleBar;
        std::function<void()> showBar;
        std::function<void()> reopenBar;
        // Listen for the system waking from sleep (logind on the system bus).
        bool watchSystemWake = true;
        // The older store's location the sync driver is asked with; empty means
        // PersistenceController::storeURL().
        QString legacyStorePath;
        // The alerts and folder choosers of backup and restore; none answers
        // every alert with its first button and every chooser with a cancel.
        Dialogs* dialogs = nullptr;
        // Binds the open local-only store to the cloud; runs on a worker thread
        // and throws Error. None means SyncStartup::enableCloud.
        std::function<void(PersistenceController& persistence, const QString& legacyStorePath)> enableCloud;
        // Asks the cloud service for pushes of the history's changes; none
        // until a push transport exists.
        std::function<void()> registerForRemoteNotifications;
        // The sync server's sign-in on the settings' sync page.
        SyncServerModel::Environment syncServer;
    };

    // Identifiers of the application's hot keys.
    enum HotkeyIdentifier : quint32 {
        mainHotkey = 1,
        captureAreaHotkey = 2,
        colorPickerHotkey = 3,
        repeatAreaHotkey = 4
    };

    static constexpr std::chrono::seconds captureRetryInterval{10};
    static constexpr std::chrono::seconds retentionInterval{21600};
    static constexpr std::chrono::seconds cardAssetsInterval{5};
    static constexpr int thumbnailBackfillBatchSize = 50;

    // Builds the services over the open store; nothing runs until start().
    AppController(std::unique_ptr<PersistenceController> persistence, Environment environment,
                  QObject* parent = nullptr);
    // Waits for the background work it started (retention, backfill, previews),
    // which uses the store.
    ~AppController() override;

    // Starts the services; called once, right after construction.
    void start();

    // (Re)registers one optional hot key from the current settings; true when it
    // is registered, or when it is switched off (a disabled hot key counts as registered).
    bool registerCaptureAreaHotkey();
    bool registerRepeatAreaHotkey();
    bool registerColorPickerHotkey();
    // Registers again every enabled hot key that is not registered (after the
    // keyboard's layout changed, say).
    void retryUnregisteredHotkeys();

    // Deletes history older than the retention policy, in the background.
    void purgeExpiredHistory();
    // The one-time thumbnail backfill; the settings' flag is set only after a run
    // that completed.
    void runThumbnailBackfill(bool rebuildAll, bool reportResult);
    // Empties the card image cache at most once every 5 s; the changes within
    // those 5 s empty it once more when they are over.
    void invalidateCardAssets();

    // The bar's entry points: the main hot key and the tray's bar item; the
    // bar after start-up; a reopen of the application.
    void toggleBar();
    void showBar();
    void reopen();

    // The captures, the colour picker and the settings window: the tray menu's
    // items and the hot keys.
    void startCapture(ScreenCaptureKind kind, int delaySeconds);
    void repeatLastArea();
    void pickColor();
    // Copies a recent colour written in `format`.
    void copyColor(const PickedColor& color, ColorFormat format);
    void openSettings();
    // The settings window, built with its pages on first use and kept.
    SettingsWindow& settingsWindow();
    // What the settings' General page acts on.
    GeneralSettingsModel::Environment generalSettingsEnvironment();

    // The capture queue's save, for its worker thread: throws when the save failed.
    ClipboardCaptureQueue::Save captureSave();

    // The screen-capture controller, made on first use; none without screen capture.
    ScreenCaptureController* screenCapture();
    // The colour picker and the capture previews, made on first use.
    ColorPickerController& colorPicker();
    CapturePreviewController& capturePreview();
    // Whether a capture or a colour pick runs: the bar's entry points and the
    // colour picker then do nothing.
    bool isBusy() const;
    bool isPicking() const { return colorPicker_ && colorPicker_->isPicking(); }
    // After a screenshot was saved: its preview, or the bar on the history when
    // previews are off and the settings ask for the bar.
    void showCapturePreview();
    // The screen a capture's preview goes on: the first whose frame is the
    // capture's screen's frame, else the main (first) one; none without screens.
    static std::optional<PreviewScreen> previewScreen(const QList<PreviewScreen>& screens,
                                                      const std::optional<QRectF>& captureScreenFrame);
    // The clipping menu actions of a preview tile.
    ClippingMenuActions previewTileActions(const std::shared_ptr<CapturePreviewItem>& item);
    // The clipping of the last screen capture, while it is the last one.
    const std::optional<ObjectID>& savedCapture() const { return savedCapture_; }
    // Cloud sync switching (the cloud page's switch). Turning sync on for a
    // local-only store first binds it to the cloud on a worker thread and makes
    // the driver; turning it off keeps the driver, switched off. `done` gets the
    // error that left everything as it was, or none. A switch asked for while a
    // binding runs is made after it.
    using CloudSyncSwitched = std::function<void(const std::optional<Error>& error)>;
    void setCloudSyncEnabled(bool enabled, CloudSyncSwitched done = {});
    bool cloudSyncSwitching() const { return cloudSyncSwitching_; }
    // A push of the history's subscription: a debounced session when there is a driver.
    void handlePush();
    void pushRegistrationFailed(const Error& error);
    void registerForRemoteNotifications();

    // Backup and restore of the whole history to and from an archive folder the
    // user chooses; the copy runs on a worker thread. While one runs, both do nothing.
    static constexpr int archiveBatchSize = 100;
    void backUpHistory();
    void restoreHistory();
    // Logs the failure and shows it under `title`.
    void presentArchiveFailure(const Error& error, const QString& title);
    bool archiveRunning() const { return archiveRunning_; }
    ArchiveProgress& archiveProgress() { return *archiveProgress_; }
    // The clipboard the application writes to.
    PasteboardWriting* generalPasteboard() const { return environment_.pasteboardWriter; }

    AppSettings& settings() { return *settings_; }
    PersistenceController& persistence() { return *persistence_; }
    ClippingStore& store() { return *store_; }
    ClipboardWatcher& watcher() { return *watcher_; }
    ClipboardCaptureQueue& clipboardCaptures() { return *clipboardCaptures_; }
    PasteService& pasteService() { return *pasteService_; }
    ColorHistoryStore& colorHistory() { return *colorHistory_; }
    BarPresenting* bar() const { return bar_.get(); }
    CloudSyncDriving* cloudSync() const { return cloudSync_.get(); }
    ImageTextIndexing* imageTextIndexer() const { return imageTextIndexer_.get(); }
    HotkeyManager* hotkey() const { return hotkey_.get(); }
    bool hotkeyRegistered() const { return hotkeyRegistered_; }
    bool captureAreaHotkeyRegistered() const { return captureAreaHotkeyRegistered_; }
    bool repeatAreaHotkeyRegistered() const { return repeatAreaHotkeyRegistered_; }
    bool colorPickerHotkeyRegistered() const { return colorPickerHotkeyRegistered_; }
    bool thumbnailBackfillRunning() const { return thumbnailBackfillRunning_; }
    // Whether copies are being watched (by polling or by change notices).
    bool watchesClipboard() const { return watchingChanges_ || watcher_->isRunning(); }
    const QTimer& captureRetryTimer() const { return captureRetryTimer_; }
    const QTimer& retentionTimer() const { return retentionTimer_; }

signals:
    // The controller's published state changed (the sync driver's included).
    void changed();
    // A hot key was registered again; its registered flag may have changed.
    void hotkeysChanged();
    // Every bar view should redraw (a capture run ended, image text was recorded).
    void historyReloadRequested();
    // The number of captures still waiting to be saved.
    void pendingCapturesChanged(qsizetype count);
    // A background retention purge finished, with the number of entries removed.
    void retentionPurged(qsizetype removed);
    // A thumbnail backfill finished; none when it failed to run.
    void thumbnailBackfillFinished(bool completed);
    // The preview of a captured image file was stored (or could not be made).
    void capturedFileThumbnailDone(bool attached);
    void archiveRunningChanged(bool running);

private:
    // Counts the background work in flight so that the destructor can wait for it.
    class BackgroundWork {
    public:
        void begin();
        void end();
        void waitForAll();

    private:
        std::mutex mutex_;
        std::condition_variable idle_;
        int running_ = 0;
    };

    bool registerOptionalHotkey(std::unique_ptr<HotkeyManager>& field, bool enabled, quint32 keyCode,
                                quint32 modifiers, HotkeyIdentifier identifier, std::function<void()> action,
                                bool& registered);
    // Tells the user, once per run, which enabled hot keys cannot be registered.
    void tellUnavailableHotkeys();
    void makeCapturedFileThumbnail(const QUrl& fileURL, const ObjectID& clippingID);
    // The image-text indexer, once started and the index has read its file.
    void startImageTextIndexer();
    // A watcher pass for a reported clipboard change, paced to the poll interval.
    void scheduleClipboardPass();
    void attachCapturedFileThumbnail(const ObjectID& clippingID, const QByteArray& thumbnail);
    void finishThumbnailBackfill(const std::optional<ThumbnailBackfill::Tally>& tally, bool reportResult);
    void storeDidSave(const QString& transactionAuthor);
    void standIn(const char* what) const;
    QList<PreviewScreen> screens() const;
    void dismissPreviewTile(const QUuid& id);
    void previewTileCopied(const std::weak_ptr<CapturePreviewItem>& item);
    // Tells the capture previews where the bar stands now, if they show.
    void previewsAvoidBar();
    void presentSaveFailure(const Error& error);
    void colorPicked(const PickedColor& color);
    ScreenCaptureController::Callbacks screenCaptureCallbacks();
    void saveScreenCapture(const QByteArray& png, const std::optional<QString>& sourceAppName,
                           const std::optional<QString>& sourceBundleID);
    void saveRecognizedText(const QString& text, const std::optional<QString>& sourceAppName,
                            const std::optional<QString>& sourceBundleID);
    int runAlert(const QString& message, const QString& informative, bool warning,
                 const QStringList& buttons = {}, std::optional<int> destructiveButton = std::nullopt);
    void setArchiveRunning(bool running);
    void cloudBindingFinished(const std::optional<Error>& error, CloudSyncSwitched done);
    void finishCloudSyncSwitch(bool enabled);
    void runQueuedCloudSyncSwitch();
    // Relays the driver's changes as the controller's own.
    void observeCloudSync();

    Environment environment_;
    ShellClock& clock_;
    std::shared_ptr<BackgroundWork> background_;
    // Set as the controller goes: long background work (a retention purge) stops
    // at its next step instead of holding up the quit.
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    // The store first, so that it closes after everything that uses it.
    std::unique_ptr<PersistenceController> persistence_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<ColorHistoryStore> colorHistory_;
    std::shared_ptr<ImageTextIndex> imageTextIndex_;
    std::unique_ptr<ClippingStore> store_;
    std::unique_ptr<ClipboardCaptureQueue> clipboardCaptures_;
    std::unique_ptr<TindrellCaptureReader> tindrellReader_;
    std::unique_ptr<ClipboardWatcher> watcher_;
    std::unique_ptr<PasteService> pasteService_;
    std::unique_ptr<BarPresenting> bar_;
    std::unique_ptr<HotkeySystem> noHotkeys_;
    HotkeySystem* hotkeySystem_ = nullptr;
    std::unique_ptr<HotkeyManager> hotkey_;
    std::unique_ptr<HotkeyManager> captureAreaHotkey_;
    std::unique_ptr<HotkeyManager> repeatAreaHotkey_;
    std::unique_ptr<HotkeyManager> colorPickerHotkey_;
    bool hotkeyRegistered_ = true;
    bool captureAreaHotkeyRegistered_ = true;
    bool repeatAreaHotkeyRegistered_ = true;
    bool colorPickerHotkeyRegistered_ = true;
    bool toldUnavailableHotkeys_ = false;
    std::unique_ptr<CloudSyncDriving> cloudSync_;
    std::unique_ptr<ImageTextIndexing> imageTextIndexer_;
    std::unique_ptr<SystemWake> wake_;
    QTimer captureRetryTimer_;
    QTimer retentionTimer_;
    bool started_ = false;
    bool watchingChanges_ = false;
    bool clipboardPassPending_ = false;
    QDateTime lastClipboardPass_;
    bool thumbnailBackfillRunning_ = false;
    QDateTime cardAssetsInvalidatedAt_;
    bool cardAssetsInvalidationPending_ = false;
    std::unique_ptr<ScreenCaptureController> screenCapture_;
    std::unique_ptr<ColorPickerController> colorPicker_;
    std::unique_ptr<CapturePreviewController> capturePreview_;
    std::optional<ObjectID> savedCapture_;
    bool archiveRunning_ = false;
    std::unique_ptr<ArchiveProgress> archiveProgress_;
    bool cloudSyncSwitching_ = false;
    struct QueuedCloudSyncSwitch {
        bool enabled;
        CloudSyncSwitched done;
    };
    std::vector<QueuedCloudSyncSwitch> queuedCloudSyncSwitches_;
    // Last, so that it goes first: its pages use the services above.
    std::unique_ptr<SettingsWindow> settingsWindow_;
};

} // namespace brovik
