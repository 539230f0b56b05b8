#pragma once

#include "platform/postgres/PostgresModule.h"

#include <QObject>

#include <memory>

namespace brovik {

class AppController;
class AppDelegate;
class DesktopStartupPresenter;
class HistoryOpener;
class AppSettings;
class ArchiveProgressWindow;
class DesktopDialogs;
class HotkeySystem;
class SyncPasswordStore;
namespace x11 {
class X11Clipboard;
class X11FocusedPaste;
class X11FrontmostApp;
} // namespace x11
namespace xdg {
class ChannelFilePasteboard;
class DesktopEntries;
} // namespace xdg

// The running application: the desktop's facilities (clipboard, frontmost
// application, hot keys, the dictation channel), the start-up with its windows
// and tray icon, and the app controller it creates once the history is open.
class BrovikApp : public QObject {
    Q_OBJECT
public:
    explicit BrovikApp(QObject* parent = nullptr);
    ~BrovikApp() override;

    // Launch finished: the welcome, or the history opens.
    void launch();
    // The application was launched again.
    void reopen();
    // The settings window, now or once the history is open (`--settings`).
    void openSettings();

    AppDelegate& delegate() { return *delegate_; }
    // Whether a new instance is to start once this one has ended.
    bool relaunchAtExit() const { return relaunchAtExit_; }

private:
    std::unique_ptr<AppController> makeController(std::unique_ptr<class PersistenceController> persistence);
    // Listens for the sync server's pushes, once the settings name a server.
    void registerForPushes();

    std::unique_ptr<x11::X11Clipboard> clipboard_;
    std::unique_ptr<xdg::DesktopEntries> desktopEntries_;
    std::unique_ptr<x11::X11FrontmostApp> frontmostApp_;
    std::unique_ptr<xdg::ChannelFilePasteboard> tindrellChannel_;
    std::unique_ptr<HotkeySystem> hotkeys_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<SyncPasswordStore> passwords_;
    std::unique_ptr<HistoryOpener> opener_;
    std::unique_ptr<DesktopDialogs> dialogs_;
    // The paste keystroke, once the window to paste into has the keyboard again.
    std::unique_ptr<x11::X11FocusedPaste> focusedPaste_;
    std::unique_ptr<DesktopStartupPresenter> presenter_;
    std::unique_ptr<ArchiveProgressWindow> archiveProgressWindow_;
    std::unique_ptr<PostgresModule::PushRegistration> pushes_;
    bool relaunchAtExit_ = false;
    // Last, so that the controller it owns goes first.
    std::unique_ptr<AppDelegate> delegate_;
};

} // namespace brovik
