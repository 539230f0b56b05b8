#pragma once

#include "app/settings/GeneralSettingsModel.h"
#include "app/settings/HistorySettingsModel.h"
#include "app/settings/PrivacySettingsModel.h"
#include "app/settings/SettingsWindowModel.h"
#include "app/settings/ShortcutRecorderModel.h"
#include "app/settings/SyncServerModel.h"
#include "app/settings/SyncSettingsModel.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QActionGroup;
class QStackedWidget;
class QToolBar;

namespace brovik {

class AppSettings;
class ColorHistoryStore;
class ColorSettingsPage;
class GeneralSettingsPage;
class HistorySettingsPage;
class InstalledApplications;
class PrivacySettingsPage;
class ShortcutsSettingsPage;
class SettingsPage;
class SyncSettingsPage;
namespace xdg {
class DesktopEntries;
}

// The settings window: six tabs as checkable icon actions over a stack of
// pages, built once with every page, 580 x 540, not resizable. Each time it is
// opened it is centred on the screen and brought to the front; the page that
// appears reads its values again. Main thread only.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // What the pages work with.
    struct Services {
        GeneralSettingsModel::Environment general;
        HistorySettingsModel::Environment history;
        AppSettings* settings = nullptr;
        ColorHistoryStore* colorHistory = nullptr;
        // The installed applications' entries; none means those of the XDG folders.
        xdg::DesktopEntries* desktopEntries = nullptr;
        // Asks for applications to exclude; none means the window's chooser.
        PrivacySettingsModel::ChooseApplications chooseApplications;
        // Said once, the first time the window opens (settings that could not be read).
        std::optional<QString> notice;
        std::function<void(const QString& notice)> showNotice;
        // The global shortcuts: stored in the settings and registered again through
        // these (the settings alone when none are given); the application's hot keys
        // are suspended while one is recorded.
        ShortcutRecorderModel::Services shortcuts;
        std::function<void(bool suspended)> suspendHotkeys;
        // The Pandelworth Sync page: the switch and status, and the server's sign-in.
        SyncSettingsModel::Environment sync;
        SyncServerModel::Environment syncServer;
    };

    explicit SettingsWindow(Services services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Opens the window: titles it, centres it on its screen, shows it and raises it.
    void present();

    SettingsWindowModel& model() { return model_; }
    SettingsPage* page(int index) const { return pages_[size_t(index)]; }
    GeneralSettingsPage& generalPage() const;
    HistorySettingsPage& historyPage() const;
    ColorSettingsPage& colorPage() const;
    PrivacySettingsPage& privacyPage() const;
    ShortcutsSettingsPage& shortcutsPage() const;
    SyncSettingsPage& syncPage() const;
    QToolBar* tabBar() const { return tabBar_; }
    QStackedWidget* stack() const { return stack_; }

signals:
    // The window was painted after it was shown (for timing its opening).
    void painted();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPage(int index);

    std::unique_ptr<xdg::DesktopEntries> ownDesktopEntries_;
    std::unique_ptr<InstalledApplications> applications_;
    SettingsWindowModel model_;
    std::function<void(const QString&)> showNotice_;
    QToolBar* tabBar_;
    QActionGroup* tabs_;
    QStackedWidget* stack_;
    std::array<SettingsPage*, 6> pages_{};
};

} // namespace brovik
