#pragma once

namespace brovik {

// The windows and the tray icon that start-up puts up. The start-up model
// (AppDelegate) decides; an implementation only shows. The one start-up window
// slot holds either the welcome window or the start-up window; closing a
// window with its close button keeps it in the slot (hidden), so it can be
// shown again.
class StartupPresenter {
public:
    virtual ~StartupPresenter() = default;

    // Makes the first-run welcome window and puts it in the slot; its
    // completion reaches AppDelegate::finishWelcome.
    virtual void makeWelcomeWindow() = 0;
    // Makes the start-up window over the delegate's StartupStatus and puts it in
    // the slot; its buttons reach AppDelegate::openHistory and
    // AppDelegate::continueWithoutSync, and "Set Up Sync Server…" asks for the
    // server, then opens the history again.
    virtual void makeStartupWindow() = 0;
    // Shows the window in the slot and brings it to the front; `activate` also
    // takes the focus from other applications.
    virtual void raiseStartupWindow(bool activate) = 0;
    // Closes the window in the slot and empties the slot.
    virtual void closeStartupWindow() = 0;

    // The tray icon while the history opens: "Opening Pandelworth…", "Try
    // Again" (AppDelegate::openHistory) and "Quit Pandelworth".
    virtual void showProvisionalStatusItem() = 0;
    // Replaces the tray icon with the running application's (none when the
    // settings hide it).
    virtual void rebuildStatusMenu() = 0;

    // Whether the desktop has a system tray to show the icon in.
    virtual bool systemTrayAvailable() const { return true; }
    // Tells the user that there is no tray icon, and how the bar is reached instead.
    virtual void tellNoSystemTray() {}
    // Tells the user at once, without waiting for an answer, that the settings
    // file could not be read and the defaults (with sync off) are used.
    virtual void tellSettingsReset(const QString& notice) { (void)notice; }
};

} // namespace brovik
