#include "app/shell/AppUpdater.h"

#include "core/model/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace brovik {

namespace {

// The updater of a packaged installation: no source, never able to check.
class PackageManagedUpdater final : public SoftwareUpdater {
public:
    bool hasUpdateSource() const override { return false; }
    void start(SoftwareUpdaterDelegate*, std::function<void(bool)> canCheckChanged) override {
        canCheckChanged(false);
    }
    void checkForUpdates() override {}
    // Kept in the user defaults, for when an update source is configured.
    bool automaticallyChecksForUpdates() const override {
        const UserDefaults& defaults = UserDefaults::standard();
        return !defaults.contains(automaticChecksKey) || defaults.boolValue(automaticChecksKey);
    }
    void setAutomaticallyChecksForUpdates(bool value) override {
        UserDefaults::standard().set(automaticChecksKey, value);
    }

private:
    static inline const QString automaticChecksKey = QStringLiteral("automaticallyChecksForUpdates");
};

} // namespace

std::unique_ptr<SoftwareUpdater> SoftwareUpdater::packageManaged() {
    return std::make_unique<PackageManagedUpdater>();
}

AppUpdater::AppUpdater(std::unique_ptr<SoftwareUpdater> updater, QObject* parent)
    : QObject(parent)
    , updater_(updater ? std::move(updater) : SoftwareUpdater::packageManaged()) {
    updater_->start(this, [guard = QPointer<AppUpdater>(this), self = this](bool canCheck) {
        // May come from any thread: the value is applied on the main thread.
        QMetaObject::invokeMethod(self, [guard, canCheck] {
            if (guard)
                guard->setCanCheck(canCheck);
        });
    });
}

AppUpdater::~AppUpdater() = default;

void AppUpdater::checkForUpdates() {
    updater_->checkForUpdates();
}

void AppUpdater::onMainThread(std::function<void()> change) {
    if (QThread::currentThread() == thread()) {
        change();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
}

bool AppUpdater::shouldShowScheduledUpdate(const AvailableUpdate&, bool immediateFocus) {
    // The updater's own window only when the application is in front; otherwise
    // the tray menu reminds the user.
    return immediateFocus;
}

void AppUpdater::willShowUpdate(const AvailableUpdate& update, bool userInitiated) {
    if (userInitiated)
        return;
    onMainThread([this, version = update.displayVersion] { setPendingVersion(version); });
}

void AppUpdater::didReceiveUserAttention(const AvailableUpdate&) {
    onMainThread([this] { setPendingVersion(std::nullopt); });
}

void AppUpdater::willFinishUpdateSession() {
    onMainThread([this] { setPendingVersion(std::nullopt); });
}

void AppUpdater::setCanCheck(bool value) {
    if (canCheckForUpdates_ == value)
        return;
    canCheckForUpdates_ = value;
    emit changed();
}

void AppUpdater::setPendingVersion(std::optional<QString> version) {
    if (pendingVersion_ == version)
        return;
    pendingVersion_ = std::move(version);
    emit changed();
}

} // namespace brovik
