#pragma once

#include "app/markup/PinnedImageTool.h"
#include "core/model/CapturePreviewDuration.h"
#include "core/model/CarouselPosition.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace brovik {

class AppSettings;

// The General page's state and actions: start at login, the tray icon and the
// taskbar entry, the updates, where the bar sits, pasting, the screenshot
// previews, the markup editor's defaults and the default save folder. Every
// value is the page's own; a change of a value runs its handler (it stores the
// setting and acts on the running parts) only when the value really changes, and
// load() reads the settings again, running the handler of each value that
// differs from what the page held. Main thread only.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        AppSettings* settings = nullptr;
        // Whether the application starts at login now (read once, when the page is built).
        std::function<bool()> launchesAtLogin = {};
        // Makes the application start at login, or no longer; throws Error.
        std::function<void(bool enabled)> setLaunchesAtLogin = {};
        // The tray icon is shown or hidden again from the settings; none once the
        // application is going.
        std::function<void()> rebuildStatusMenu = {};
        // Whether the bar has a taskbar entry while it is open.
        std::function<void(bool shows)> setShowsTaskbarEntry = {};
        // The bar lays itself out again for the stored position.
        std::function<void()> applyBarLayout = {};
        // The capture previews on screen take a new duration: off closes them all.
        std::function<void(CapturePreviewDuration duration)> applyPreviewDuration = {};
        // Whether the paste keystroke can be posted on this desktop.
        std::function<bool()> pasteTrusted = {};
        // Asks for a folder, starting in `start` when given; none when cancelled.
        std::function<std::optional<QString>(const std::optional<QString>& start)> chooseFolder = {};
        // An alert with one "OK" button; returns once it is dismissed.
        std::function<void(const QString& message, const QString& informative)> showError = {};
        // The updater: whether it checks by itself (read and written), whether a
        // check can start now, the version it found, and a check now. None of
        // them while the application has no updater.
        std::function<bool()> automaticallyChecks = {};
        std::function<void(bool)> setAutomaticallyChecks = {};
        std::function<bool()> canCheckForUpdates = {};
        std::function<std::optional<QString>()> pendingVersion = {};
        std::function<void()> checkForUpdates = {};
        // The application's version; empty when it has none.
        QString version = {};
    };

    static inline const QString lastUsedFolder = QStringLiteral("Last used folder");
    static inline const QString folderUnavailable =
        QStringLiteral("Folder unavailable. Choose a folder again or reset to the last used folder.");
    static constexpr int minimumStrokeWidth = 1;
    static constexpr int maximumStrokeWidth = 64;

    explicit GeneralSettingsModel(Environment environment, QObject* parent = nullptr);

    // The page appears: reads the settings again (running the handlers of the
    // values that differ), then the save folder.
    void load();

    bool launchAtLogin() const { return launchAtLogin_; }
    void setLaunchAtLogin(bool value);
    // Why starting at login could not be changed; none after the next change that worked.
    const std::optional<QString>& loginError() const { return loginError_; }

    bool menuBarIcon() const { return menuBarIcon_; }
    void setMenuBarIcon(bool value);
    bool dockIcon() const { return dockIcon_; }
    void setDockIcon(bool value);
    // With neither icon: how to open the application ("Open Pandelworth with Super+Shift+V.").
    std::optional<QString> noIconHint() const;

    CarouselPosition carouselPosition() const { return carouselPosition_; }
    void setCarouselPosition(CarouselPosition value);

    bool directPaste() const { return directPaste_; }
    void setDirectPaste(bool value);
    bool plainText() const { return plainText_; }
    void setPlainText(bool value);
    bool trusted() const { return trusted_; }
    // Direct pasting is on but keystrokes cannot be posted here.
    bool showsPasteAccessNeeded() const { return directPaste_ && !trusted_; }
    // The application became active: whether keystrokes can be posted is read again.
    void refreshTrusted();

    CapturePreviewDuration capturePreviewDuration() const { return capturePreviewDuration_; }
    void setCapturePreviewDuration(CapturePreviewDuration value);
    bool showCarouselAfterCapture() const { return showCarouselAfterCapture_; }
    void setShowCarouselAfterCapture(bool value);
    // The switch takes effect only while previews are off.
    bool showCarouselAfterCaptureEnabled() const {
        return capturePreviewDuration_ == CapturePreviewDuration::off;
    }

    const std::optional<PinnedImageTool>& markupDefaultTool() const { return markupDefaultTool_; }
    void setMarkupDefaultTool(std::optional<PinnedImageTool> value);
    double markupStrokeWidth() const { return markupStrokeWidth_; }
    void setMarkupStrokeWidth(double value);
    // "4 px": the width as a whole number.
    static QString strokeWidthText(double width);

    const QString& saveFolderDescription() const { return saveFolderDescription_; }
    bool hasSaveFolder() const { return hasSaveFolder_; }
    void resetSaveFolder();
    // Asks for a folder and stores it. A failure to store it is saveFolderError()
    // while its alert ("Could not set the save folder") is up.
    void chooseSaveFolder();
    const std::optional<QString>& saveFolderError() const { return saveFolderError_; }
    void dismissSaveFolderError();

    // The updates section: shown only while the application has an updater.
    bool hasUpdater() const { return bool(environment_.automaticallyChecks); }
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool value);
    bool canCheckForUpdates() const;
    void checkForUpdates();
    // "Pandelworth 0.1.0", or "Pandelworth " alone without a version.
    QString versionTitle() const;
    QString updatesDetail() const;

signals:
    // Any value shown on the page changed.
    void changed();

private:
    void refreshSaveFolder();

    Environment environment_;
    AppSettings& settings_;
    bool launchAtLogin_ = false;
    std::optional<QString> loginError_;
    bool directPaste_ = true;
    bool plainText_ = true;
    bool menuBarIcon_ = true;
    bool dockIcon_ = false;
    CarouselPosition carouselPosition_ = CarouselPosition::bottom;
    bool showCarouselAfterCapture_ = true;
    CapturePreviewDuration capturePreviewDuration_ = CapturePreviewDuration::fiveSeconds;
    double markupStrokeWidth_ = 4;
    std::optional<PinnedImageTool> markupDefaultTool_;
    bool trusted_ = false;
    QString saveFolderDescription_ = lastUsedFolder;
    bool hasSaveFolder_ = false;
    std::optional<QString> saveFolderError_;
};

} // namespace brovik
