#include "app/shell/AppController.h"

#include "app/settings/SettingsWindow.h"
#include "app/shell/ArchiveProgress.h"
#include "app/shell/ImageFileThumbnail.h"
#include "app/shell/SystemWake.h"
#include "app/windowing/Dialogs.h"
#include "app/windowing/ShellClock.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/model/RetentionService.h"
#include "core/model/ThumbnailBackfill.h"
#include "core/model/ThumbnailService.h"
#include "core/model/UnreadableRetention.h"
#include "core/model/UserDefaults.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentStoreCoordinator.h"
#include "core/services/HotkeySystem.h"
#include "core/services/TindrellCaptureReader.h"
#include "core/support/Logging.h"
#include "core/support/Memory.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <limits>

namespace brovik {

namespace {

// Stands in when the desktop offers no global hot keys (not running on X11):
// every registration fails.
class NoHotkeySystem final : public HotkeySystem {
public:
    std::optional<Ref> registerHotkey(quint32, quint32, quint32, quint32) override { return std::nullopt; }
    void unregisterHotkey(Ref) override {}
};

// The image-text index lives beside a store file; an in-memory store, or a
// store without a file, keeps it in memory only.
std::optional<QString> imageTextIndexFile(const PersistenceController& persistence) {
    const auto& coordinator = persistence.container().coordinator();
    if (!coordinator || !coordinator->hasStore() || coordinator->isInMemory())
        return std::nullopt;
    return ImageTextIndex::fileLocation(coordinator->storePath());
}

} // namespace

void AppController::BackgroundWork::begin() {
    std::lock_guard guard(mutex_);
    ++running_;
}

void AppController::BackgroundWork::end() {
    std::lock_guard guard(mutex_);
    if (--running_ == 0)
        idle_.notify_all();
}

void AppController::BackgroundWork::waitForAll() {
    std::unique_lock guard(mutex_);
    idle_.wait(guard, [this] { return running_ == 0; });
}

AppController::AppController(std::unique_ptr<PersistenceController> persistence, Environment environment,
                             QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , clock_(environment_.clock ? *environment_.clock : ShellClock::system())
    , background_(std::make_shared<BackgroundWork>())
    , persistence_(std::move(persistence)) {
    Q_ASSERT(environment_.pasteboard);
    UserDefaults& defaults = environment_.defaults ? *environment_.defaults : UserDefaults::standard();
    if (environment_.legacyStorePath.isEmpty())
        environment_.legacyStorePath = PersistenceController::storeURL();
    if (!environment_.fileThumbnail)
        environment_.fileThumbnail = [](const QString& path) { return ImageFileThumbnail::make(path); };

    archiveProgress_ = std::make_unique<ArchiveProgress>(clock_);

    // 1. Settings and colour history.
    settings_ = std::make_unique<AppSettings>(defaults);
    colorHistory_ = std::make_unique<ColorHistoryStore>(defaults);

    // 2. The application's own saves carry the local author.
    const auto& viewContext = persistence_->viewContext();
    viewContext->setTransactionAuthor(PersistenceController::localTransactionAuthor);

    // 3. The image-text index, beside the store file when there is one, read on
    // a worker thread: a large file must not hold up the interface.
    imageTextIndex_ =
        std::make_shared<ImageTextIndex>(imageTextIndexFile(*persistence_), ImageTextIndex::Loading::later);
    if (!imageTextIndex_->isLoaded()) {
        background_->begin();
        QThreadPool::globalInstance()->start(
            [index = imageTextIndex_, background = background_, guard = QPointer<AppController>(this)] {
                index->load();
                if (guard)
                    QMetaObject::invokeMethod(
                        guard.data(),
                        [guard] {
                            if (!guard)
                                return;
                            guard->startImageTextIndexer();
                            emit guard->historyReloadRequested(); // searches may find more images now
                        },
                        Qt::QueuedConnection);
                background->end();
            });
    }

    // 4. The history store over the view context.
    store_ = std::make_unique<ClippingStore>(viewContext, imageTextIndex_);

    // 5. The capture queue saves through the store, on a worker thread of its
    // own: the interface never waits on a save.
    clipboardCaptures_ =
        std::make_unique<ClipboardCaptureQueue>(captureSave(), ClipboardCaptureQueue::SaveThread::worker);

    // 6. The dictation app's transcripts.
    if (environment_.tindrellChannel)
        tindrellReader_ = std::make_unique<TindrellCaptureReader>(*environment_.tindrellChannel);

    // 7. The clipboard watcher enqueues every capture.
    ClipboardWatcher::FrontmostAppProvider frontmostApp = environment_.frontmostApp;
    if (!frontmostApp)
        frontmostApp = [] { return ClipboardWatcher::FrontmostApp{}; };
    watcher_ = std::make_unique<ClipboardWatcher>(
        *environment_.pasteboard, *settings_, std::move(frontmostApp), tindrellReader_.get(),
        [this] { return clock_.now(); },
        [this](const ClipContent& content, const std::optional<QString>& sourceAppName,
               const std::optional<QString>& sourceBundleID, const std::optional<QByteArray>& rtfData,
               const std::optional<QString>& suggestedTitle) {
            clipboardCaptures_->enqueue({.content = content,
                                         .sourceAppName = sourceAppName,
                                         .sourceBundleID = sourceBundleID,
                                         .date = clock_.now(),
                                         .rtfData = rtfData,
                                         .suggestedTitle = suggestedTitle});
        });

    // 8. The paste service.
    pasteService_ = std::make_unique<PasteService>(
        *settings_, watcher_.get(),
        environment_.pasteKeystrokeAvailable ? environment_.pasteKeystrokeAvailable : [] { return false; },
        environment_.sendPasteKeystroke ? environment_.sendPasteKeystroke : [] {});

    // 9. The bar.
    if (environment_.makeBar)
        bar_ = environment_.makeBar(*store_, *pasteService_, *settings_);
    // The capture previews keep clear of the bar while it shows.
    if (bar_)
        bar_->observeShownFrame([this](const std::optional<QRectF>&) { previewsAvoidBar(); });

    // 10. The main hot key, its combination read from the settings at each registration.
    if (environment_.hotkeys) {
        hotkeySystem_ = environment_.hotkeys;
    } else {
        noHotkeys_ = std::make_unique<NoHotkeySystem>();
        hotkeySystem_ = noHotkeys_.get();
    }
    hotkey_ = std::make_unique<HotkeyManager>(*hotkeySystem_, *settings_, [this] { toggleBar(); });

    // 11. The capture queue's progress reaches the bar.
    clipboardCaptures_->changed = [this] {
        emit pendingCapturesChanged(clipboardCaptures_->pendingCount());
        emit historyReloadRequested();
        // The saved contents are gone by now: what the allocator kept of them
        // goes back to the system.
        QThreadPool::globalInstance()->start([] { memory::releaseFreedMemory(); });
    };
    if (bar_) {
        connect(this, &AppController::pendingCapturesChanged, this,
                [this](qsizetype count) { bar_->setPendingCaptureCount(int(count)); });
        connect(this, &AppController::historyReloadRequested, this, [this] { bar_->reloadHistory(); });
    }

    captureRetryTimer_.setInterval(captureRetryInterval);
    connect(&captureRetryTimer_, &QTimer::timeout, this, [this] { clipboardCaptures_->retry(); });
    retentionTimer_.setInterval(retentionInterval);
    connect(&retentionTimer_, &QTimer::timeout, this, [this] { purgeExpiredHistory(); });
}

AppController::~AppController() {
    hotkeySystem_->setKeyboardChangeHandler({});
    if (bar_)
        bar_->observeShownFrame({});
    // The capture, the previews and the colour picker first: their callbacks use
    // the services below.
    screenCapture_.reset();
    capturePreview_.reset();
    colorPicker_.reset();
    watchingChanges_ = false;
    watcher_->stop();
    captureRetryTimer_.stop();
    retentionTimer_.stop();
    // Indexer and sync driver first: they work on the store.
    imageTextIndexer_.reset();
    cloudSync_.reset();
    stopping_->store(true);
    background_->waitForAll();
}

void AppController::startImageTextIndexer() {
    if (!started_ || imageTextIndexer_ || !imageTextIndex_->isLoaded())
        return;
    // Asked for a pass whenever the history changes.
    if (environment_.makeImageTextIndexer) {
        imageTextIndexer_ =
            environment_.makeImageTextIndexer(*store_, [this] { emit historyReloadRequested(); });
        if (imageTextIndexer_) {
            connect(persistence_->viewContext().get(), &ManagedObjectContext::objectsDidChange, this, [this] {
                if (imageTextIndexer_)
                    imageTextIndexer_->requestPass();
            });
            imageTextIndexer_->schedule();
        }
    } else {
        qCInfo(lcTextRecognition, "Text recognition is not part of this build; image text is not indexed.");
    }
}

void AppController::start() {
    if (started_)
        return;
    started_ = true;

    // 1.1 The image-text indexer, once the index has read its file.
    startImageTextIndexer();

    // 1.2 The sync driver: none for a local-only store.
    if (environment_.makeSyncDriver) {
        try {
            cloudSync_ = environment_.makeSyncDriver(*persistence_, settings_->iCloudSync(),
                                                     environment_.legacyStorePath);
        } catch (const Error& error) {
            qCWarning(lcBrovik, "Brovik: cannot start Pandelworth Sync (%s, %lld)",
                      qUtf8Printable(error.domain), static_cast<long long>(error.code));
            cloudSync_.reset();
        }
    } else {
        qCInfo(lcSync, "Pandelworth Sync is not part of this build; the history stays on this computer.");
    }
    // 1.3 The driver's changes are the controller's changes.
    observeCloudSync();

    // 2. Clipboard watching: where the clipboard reports its changes, a pass
    // after a change, at most one every poll interval (the changes meanwhile
    // count as one: a burst is read as its last state); else the poll.
    if (environment_.watchClipboardChanges) {
        watchingChanges_ = true;
        environment_.watchClipboardChanges(this, [guard = QPointer<AppController>(this)] {
            if (guard)
                guard->scheduleClipboardPass();
        });
    } else {
        watcher_->start();
    }

    // 3. The capture retry.
    captureRetryTimer_.start();

    // 4.–8. Hot keys and the colour history.
    hotkeyRegistered_ = hotkey_->registerHotkey();
    registerCaptureAreaHotkey();
    registerRepeatAreaHotkey();
    colorHistory_->trim(settings_->colorHistoryLimit());
    registerColorPickerHotkey();
    if (!hotkeyRegistered_)
        qCWarning(lcBrovik, "Brovik: hotkey registration failed");
    // A hot key with no key on the layout in use may get one on the next.
    hotkeySystem_->setKeyboardChangeHandler([this] { retryUnregisteredHotkeys(); });
    tellUnavailableHotkeys();

    // 9.–10. Retention now and every six hours.
    purgeExpiredHistory();
    retentionTimer_.start();

    // 11. The one-time thumbnail backfill.
    runThumbnailBackfill(false, false);

    // 12. Changes that reach the store from elsewhere (the sync engine) make the
    // cached card images stale.
    connect(
        persistence_->container().coordinator().get(), &PersistentStoreCoordinator::contextDidSave, this,
        [this](ManagedObjectContext*, std::shared_ptr<const SaveNotification> notification) {
            if (notification)
                storeDidSave(notification->transactionAuthor);
        },
        Qt::QueuedConnection);

    // 13. Waking from sleep asks for a sync.
    if (environment_.watchSystemWake) {
        wake_ = std::make_unique<SystemWake>();
        connect(wake_.get(), &SystemWake::woke, this, [this] {
            if (cloudSync_)
                cloudSync_->request();
        });
    }

    // 14. The taskbar entry follows the settings' Dock icon option.
    if (environment_.setShowsTaskbarEntry)
        environment_.setShowsTaskbarEntry(settings_->showDockIcon());
}

void AppController::scheduleClipboardPass() {
    if (clipboardPassPending_)
        return;
    clipboardPassPending_ = true;
    constexpr qint64 intervalMs = ClipboardWatcher::pollIntervalMs;
    const qint64 elapsedMs =
        lastClipboardPass_.isValid() ? lastClipboardPass_.msecsTo(clock_.now()) : intervalMs;
    // A clock set back makes elapsed negative: wait the whole interval, no longer.
    const qint64 waitMs = std::clamp<qint64>(intervalMs - elapsedMs, 0, intervalMs);
    auto pass = [this] {
        clipboardPassPending_ = false;
        lastClipboardPass_ = clock_.now();
        watcher_->poll();
    };
    // Not due yet: when the interval is up. Else as soon as the event loop turns,
    // so that changes reported together make one pass.
    if (waitMs > 0)
        clock_.singleShot(std::chrono::milliseconds(waitMs), this, std::move(pass));
    else
        QTimer::singleShot(0, this, std::move(pass));
}

bool AppController::registerOptionalHotkey(std::unique_ptr<HotkeyManager>& field, bool enabled,
                                           quint32 keyCode, quint32 modifiers, HotkeyIdentifier identifier,
                                           std::function<void()> action, bool& registered) {
    if (field)
        field->unregisterHotkey();
    field.reset();
    if (!enabled) {
        registered = true;
        emit hotkeysChanged();
        return registered;
    }
    field =
        std::make_unique<HotkeyManager>(*hotkeySystem_, keyCode, modifiers, identifier, std::move(action));
    registered = field->registerHotkey();
    emit hotkeysChanged();
    return registered;
}

void AppController::retryUnregisteredHotkeys() {
    if (!hotkeyRegistered_) {
        hotkeyRegistered_ = hotkey_->registerHotkey();
        emit hotkeysChanged();
    }
    if (!captureAreaHotkeyRegistered_)
        registerCaptureAreaHotkey();
    if (!repeatAreaHotkeyRegistered_)
        registerRepeatAreaHotkey();
    if (!colorPickerHotkeyRegistered_)
        registerColorPickerHotkey();
}

void AppController::tellUnavailableHotkeys() {
    if (toldUnavailableHotkeys_ || !environment_.dialogs)
        return;
    // A switched-off hot key counts as registered.
    QStringList unavailable;
    if (!hotkeyRegistered_)
        unavailable << HotkeyManager::description(settings_->hotkeyKeyCode(), settings_->hotkeyModifiers());
    if (!captureAreaHotkeyRegistered_)
        unavailable << HotkeyManager::description(settings_->captureAreaKeyCode(),
                                                  settings_->captureAreaModifiers());
    if (!repeatAreaHotkeyRegistered_)
        unavailable << HotkeyManager::description(settings_->repeatAreaKeyCode(),
                                                  settings_->repeatAreaModifiers());
    if (!colorPickerHotkeyRegistered_)
        unavailable << HotkeyManager::description(settings_->colorPickerKeyCode(),
                                                  settings_->colorPickerModifiers());
    if (unavailable.isEmpty())
        return;
    toldUnavailableHotkeys_ = true;
    Dialogs::Alert alert;
    alert.message = unavailable.size() == 1
                        ? tr("The shortcut %1 can't be used").arg(unavailable.front())
                        : tr("The shortcuts %1 can't be used").arg(unavailable.join(QStringLiteral(", ")));
    alert.informativeText = tr("Another program is using it, or your keyboard layout has no key for it. Quit "
                               "the other program or choose another combination.");
    alert.style = Dialogs::Style::warning;
    // After start-up has finished: the alert waits for the user.
    QTimer::singleShot(0, this, [this, alert] {
        if (environment_.dialogs)
            environment_.dialogs->runAlert(alert);
    });
}

bool AppController::registerCaptureAreaHotkey() {
    return registerOptionalHotkey(
        captureAreaHotkey_, settings_->captureAreaShortcutEnabled(), settings_->captureAreaKeyCode(),
        settings_->captureAreaModifiers(), captureAreaHotkey,
        [this] { startCapture(ScreenCaptureKind::area, 0); }, captureAreaHotkeyRegistered_);
}

bool AppController::registerRepeatAreaHotkey() {
    return registerOptionalHotkey(
        repeatAreaHotkey_, settings_->repeatAreaShortcutEnabled(), settings_->repeatAreaKeyCode(),
        settings_->repeatAreaModifiers(), repeatAreaHotkey, [this] { repeatLastArea(); },
        repeatAreaHotkeyRegistered_);
}

bool AppController::registerColorPickerHotkey() {
    return registerOptionalHotkey(
        colorPickerHotkey_, settings_->colorPickerShortcutEnabled(), settings_->colorPickerKeyCode(),
        settings_->colorPickerModifiers(), colorPickerHotkey, [this] { pickColor(); },
        colorPickerHotkeyRegistered_);
}

void AppController::purgeExpiredHistory() {
    // A damaged setting never shortens the history: everything stays until the
    // user chooses a period again (the History page says so).
    if (const std::optional<QString> unreadable = unreadableRetention(*settings_)) {
        qCWarning(lcBrovik,
                  "The setting \"retention\" holds %s, which names no period: no clipping is removed "
                  "until a period is chosen on the History page",
                  qUtf8Printable(*unreadable));
        return;
    }
    const RetentionPolicy policy = settings_->retention();
    if (policy == RetentionPolicy::unlimited)
        return;
    background_->begin();
    RetentionService::purgeInBackground(
        persistence_->container(), policy, clock_.now(),
        [background = background_, guard = QPointer<AppController>(this)](qsizetype removed) {
            if (guard)
                QMetaObject::invokeMethod(
                    guard.data(),
                    [guard, removed] {
                        if (guard)
                            emit guard->retentionPurged(removed);
                    },
                    Qt::QueuedConnection);
            background->end();
        },
        stopping_);
}

void AppController::runThumbnailBackfill(bool rebuildAll, bool reportResult) {
    if (settings_->didRunThumbnailBackfill() || thumbnailBackfillRunning_)
        return;
    thumbnailBackfillRunning_ = true;
    auto context = persistence_->container().newBackgroundContext();
    context->setTransactionAuthor(PersistenceController::localTransactionAuthor);
    context->setMergePolicy(ManagedObjectContext::MergePolicy::mergeByPropertyObjectTrump);
    background_->begin();
    context->perform(
        [context, rebuildAll, reportResult, background = background_, guard = QPointer<AppController>(this)] {
            std::optional<ThumbnailBackfill::Tally> tally;
            try {
                tally = ThumbnailBackfill::run(*context, thumbnailBackfillBatchSize, rebuildAll);
            } catch (...) {
                tally.reset();
            }
            if (!tally)
                context->rollback();
            if (guard)
                QMetaObject::invokeMethod(
                    guard.data(),
                    [guard, tally, reportResult] {
                        if (guard)
                            guard->finishThumbnailBackfill(tally, reportResult);
                    },
                    Qt::QueuedConnection);
            background->end();
        });
}

void AppController::finishThumbnailBackfill(const std::optional<ThumbnailBackfill::Tally>& tally,
                                            bool reportResult) {
    thumbnailBackfillRunning_ = false;
    if (!tally) {
        qCWarning(lcBrovik, "Brovik: thumbnail backfill failed to run, will retry next launch");
        if (reportResult && environment_.alert)
            environment_.alert(tr("Couldn't regenerate previews"),
                               tr("Nothing was changed. Try again in a moment."), true);
        emit thumbnailBackfillFinished(false);
        return;
    }
    settings_->setDidRunThumbnailBackfill(true);
    if (tally->filled > 0 && environment_.emptyCardImageCache)
        environment_.emptyCardImageCache();
    qCInfo(lcBrovik,
           "Brovik: thumbnail backfill filled %lld, %lld files missing, %lld skipped, %lld unreadable",
           static_cast<long long>(tally->filled), static_cast<long long>(tally->missing),
           static_cast<long long>(tally->skipped), static_cast<long long>(tally->unreadable));
    if (reportResult && environment_.alert)
        environment_.alert(
            tr("Previews regenerated"),
            QStringLiteral("Rebuilt %1 previews. %2 originals were unavailable and %3 could not be "
                           "read.")
                .arg(tally->filled)
                .arg(tally->missing)
                .arg(tally->unreadable),
            false);
    emit thumbnailBackfillFinished(true);
}

void AppController::invalidateCardAssets() {
    const QDateTime now = clock_.now();
    const qint64 elapsedMs = cardAssetsInvalidatedAt_.isValid() ? cardAssetsInvalidatedAt_.msecsTo(now)
                                                                : std::numeric_limits<qint64>::max();
    const qint64 intervalMs = std::chrono::milliseconds(cardAssetsInterval).count();
    if (elapsedMs >= intervalMs) {
        cardAssetsInvalidatedAt_ = now;
        if (environment_.emptyCardImageCache)
            environment_.emptyCardImageCache();
        return;
    }
    if (cardAssetsInvalidationPending_)
        return;
    cardAssetsInvalidationPending_ = true;
    // A clock set back makes elapsed negative: wait the whole interval, no longer.
    const qint64 waitMs = std::min(intervalMs, intervalMs - elapsedMs);
    clock_.singleShot(std::chrono::milliseconds(waitMs), this, [this] {
        cardAssetsInvalidationPending_ = false;
        invalidateCardAssets();
    });
}

void AppController::storeDidSave(const QString& transactionAuthor) {
    // Only changes the application did not make itself are remote.
    if (transactionAuthor != PersistenceController::localTransactionAuthor)
        invalidateCardAssets();
}

ClipboardCaptureQueue::Save AppController::captureSave() {
    // Runs on the queue's worker. The controller outlives it (the queue is its
    // member and waits for the worker), and what it posts here is dropped when
    // the controller goes first.
    return [this, save = store_->backgroundCapture()](const ClipboardCaptureQueue::Capture& capture) {
        const ObjectID saved = save(capture);
        const QList<QUrl>& files = capture.content.fileURLs();
        if (capture.content.type() == ClipType::file && files.size() == 1 &&
            ThumbnailService::isSupportedImage(files.first()))
            QMetaObject::invokeMethod(
                this, [this, file = files.first(), saved] { makeCapturedFileThumbnail(file, saved); },
                Qt::QueuedConnection);
    };
}

void AppController::makeCapturedFileThumbnail(const QUrl& fileURL, const ObjectID& clippingID) {
    if (!fileURL.isLocalFile())
        return;
    background_->begin();
    QThreadPool::globalInstance()->start([path = fileURL.toLocalFile(), clippingID,
                                          make = environment_.fileThumbnail, background = background_,
                                          guard = QPointer<AppController>(this)] {
        std::optional<QByteArray> thumbnail = make(path);
        if (guard)
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, clippingID, thumbnail] {
                    if (!guard)
                        return;
                    if (thumbnail)
                        guard->attachCapturedFileThumbnail(clippingID, *thumbnail);
                    else
                        emit guard->capturedFileThumbnailDone(false);
                },
                Qt::QueuedConnection);
        background->end();
    });
}

void AppController::attachCapturedFileThumbnail(const ObjectID& clippingID, const QByteArray& thumbnail) {
    // Every failure here leaves the clipping without a preview, quietly.
    bool attached = false;
    try {
        auto* clipping = dynamic_cast<Clipping*>(persistence_->viewContext()->existingObject(clippingID));
        if (clipping) {
            store_->attachThumbnailSeparately(thumbnail, clipping);
            attached = true;
            if (environment_.removeCardImage)
                environment_.removeCardImage(clippingID.uriString());
        }
    } catch (const Error&) {
        attached = false;
    }
    emit capturedFileThumbnailDone(attached);
}

void AppController::standIn(const char* what) const {
    qCInfo(lcBrovik, "Brovik: %s is not part of this build yet", what);
}

} // namespace brovik
