#pragma once

#include "app/settings/SyncServerModel.h"
#include "app/shell/StartupPresenter.h"
#include "app/shell/StatusItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace brovik {

class AppDelegate;
class AppSettings;

// The start-up windows and the tray icon on the desktop (Qt Widgets).
class DesktopStartupPresenter : public StartupPresenter {
public:
    // `settings` is read by the start-up window; `quit` ends the application.
    DesktopStartupPresenter(AppSettings& settings, std::function<void()> quit);
    ~DesktopStartupPresenter() override;

    // The delegate the windows and the tray report to; set before it runs.
    void setDelegate(AppDelegate* delegate) { delegate_ = delegate; }
    // The sync server's sign-in, which the welcome asks for when sync is chosen
    // without a server set.
    void setSignIn(SyncServerModel::Environment signIn) { signIn_ = std::move(signIn); }

    void makeWelcomeWindow() override;
    void makeStartupWindow() override;
    void raiseStartupWindow(bool activate) override;
    void closeStartupWindow() override;
    void showProvisionalStatusItem() override;
    void rebuildStatusMenu() override;
    bool systemTrayAvailable() const override;
    void tellNoSystemTray() override;
    void tellSettingsReset(const QString& notice) override;

    QWidget* startupWindow() const { return window_.get(); }
    StatusItem& statusItem() { return statusItem_; }

private:
    AppSettings& settings_;
    QPointer<AppDelegate> delegate_;
    SyncServerModel::Environment signIn_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<QWidget> noSystemTrayNotice_;
    std::unique_ptr<QWidget> settingsResetNotice_;
    StatusItem statusItem_;
};

} // namespace brovik
