/*
 * Holds the page's own copy of the general settings and carries each change to the stored settings
 * or the running application. The setters do nothing when the value is already held, which also
 * stops the echo when the page writes a value back into its widgets; otherwise they pass it on and
 * emit changed(). load() sends the stored settings through the same setters, so a difference has
 * the same effects as a change by the user. The updater's state is not held but asked for at each
 * call.
 */
#include "app/settings/GeneralSettingsModel.h"

#include "core/model/AppSettings.h"
#include "core/services/HotkeyManager.h"
#include "core/support/Error.h"

#include <cmath>

namespace brovik {

// environment.settings must not be null and must outlive the model, which keeps a reference to it.
// The body reads environment_ because the parameter has been moved from. The values kept in the
// settings stay at their defaults until load().
GeneralSettingsModel::GeneralSettingsModel(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , settings_(*environment_.settings) {
    launchAtLogin_ = environment_.launchesAtLogin && environment_.launchesAtLogin();
    trusted_ = environment_.pasteTrusted && environment_.pasteTrusted();
}

// Each value that differs emits changed() itself; the last emit covers the paste state and the
// save folder. dockIcon_ starts as false, for instance, so a stored true runs setShowsTaskbarEntry
// on the first load. Starting at login is not read again here.
void GeneralSettingsModel::load() {
    setDirectPaste(settings_.directPaste());
    setPlainText(settings_.plainTextPaste());
    setMenuBarIcon(settings_.showMenuBarIcon());
    setDockIcon(settings_.showDockIcon());
    setCarouselPosition(settings_.carouselPosition());
    setShowCarouselAfterCapture(settings_.showCarouselAfterCapture());
    setCapturePreviewDuration(settings_.capturePreviewDuration());
    setMarkupStrokeWidth(settings_.markupStrokeWidth());
    const std::optional<QString> tool = settings_.markupDefaultTool();
    setMarkupDefaultTool(tool ? PinnedImageTools::fromRawValue(*tool) : std::nullopt);
    trusted_ = environment_.pasteTrusted && environment_.pasteTrusted();
    refreshSaveFolder();
    emit changed();
}

void GeneralSettingsModel::setLaunchAtLogin(bool value) {
    if (value == launchAtLogin_)
        return;
    // The switch stays where the user put it, whether or not the change worked.
    launchAtLogin_ = value;
    // Since the new value is already held, setting it again returns early, so after a failure
    // another attempt needs the switch to go back first.
    try {
        if (environment_.setLaunchesAtLogin)
            environment_.setLaunchesAtLogin(value);
        loginError_.reset();
    } catch (const Error& error) {
        loginError_ = error.localizedDescription();
    }
    emit changed();
}

void GeneralSettingsModel::setMenuBarIcon(bool value) {
    if (value == menuBarIcon_)
        return;
    menuBarIcon_ = value;
    // Stored before the rebuild, which gets no argument and has to find the new value in the
    // settings.
    settings_.setShowMenuBarIcon(value);
    if (environment_.rebuildStatusMenu)
        environment_.rebuildStatusMenu();
    emit changed();
}

void GeneralSettingsModel::setDockIcon(bool value) {
    if (value == dockIcon_)
        return;
    dockIcon_ = value;
    settings_.setShowDockIcon(value);
    if (environment_.setShowsTaskbarEntry)
        environment_.setShowsTaskbarEntry(settings_.showDockIcon());
    emit changed();
}

std::optional<QString> GeneralSettingsModel::noIconHint() const {
    if (menuBarIcon_ || dockIcon_)
        return std::nullopt;
    return QStringLiteral("Open Pandelworth with %1.")
        .arg(HotkeyManager::description(settings_.hotkeyKeyCode(), settings_.hotkeyModifiers()));
}

void GeneralSettingsModel::setCarouselPosition(CarouselPosition value) {
    if (value == carouselPosition_)
        return;
    carouselPosition_ = value;
    settings_.setCarouselPosition(value);
    if (environment_.applyBarLayout)
        environment_.applyBarLayout();
    emit changed();
}

void GeneralSettingsModel::setDirectPaste(bool value) {
    if (value == directPaste_)
        return;
    directPaste_ = value;
    settings_.setDirectPaste(value);
    emit changed();
}

void GeneralSettingsModel::setPlainText(bool value) {
    if (value == plainText_)
        return;
    plainText_ = value;
    settings_.setPlainTextPaste(value);
    emit changed();
}

void GeneralSettingsModel::refreshTrusted() {
    const bool trusted = environment_.pasteTrusted && environment_.pasteTrusted();
    // Stays silent unless the answer changed, as this runs at each window activation.
    if (trusted == trusted_)
        return;
    trusted_ = trusted;
    emit changed();
}

void GeneralSettingsModel::setCapturePreviewDuration(CapturePreviewDuration value) {
    if (value == capturePreviewDuration_)
        return;
    capturePreviewDuration_ = value;
    settings_.setCapturePreviewDuration(value);
    if (environment_.applyPreviewDuration)
        environment_.applyPreviewDuration(value);
    emit changed();
}

void GeneralSettingsModel::setShowCarouselAfterCapture(bool value) {
    if (value == showCarouselAfterCapture_)
        return;
    showCarouselAfterCapture_ = value;
    settings_.setShowCarouselAfterCapture(value);
    emit changed();
}

void GeneralSettingsModel::setMarkupDefaultTool(std::optional<PinnedImageTool> value) {
    if (value == markupDefaultTool_)
        return;
    markupDefaultTool_ = value;
    // None removes the key rather than storing an empty name.
    settings_.setMarkupDefaultTool(value ? std::optional(PinnedImageTools::rawValue(*value)) : std::nullopt);
    emit changed();
}

void GeneralSettingsModel::setMarkupStrokeWidth(double value) {
    // clamp() would let NaN through, and as NaN equals nothing, it would pass the comparison below
    // and be stored. Infinity is refused here too, not clamped.
    if (!std::isfinite(value))
        return;
    // 80 becomes 64 and 0.2 becomes 1; the comparison comes afterwards, so 80 changes nothing when
    // 64 is held.
    value = std::clamp(value, double(minimumStrokeWidth), double(maximumStrokeWidth));
    if (value == markupStrokeWidth_)
        return;
    markupStrokeWidth_ = value;
    settings_.setMarkupStrokeWidth(value);
    emit changed();
}

QString GeneralSettingsModel::strokeWidthText(double width) {
    return QStringLiteral("%1 px").arg(qint64(std::lround(width)));
}

void GeneralSettingsModel::refreshSaveFolder() {
    // Taken from the bookmark alone, before the folder is looked up, so an unavailable folder
    // still counts as set and can be reset.
    hasSaveFolder_ = settings_.clippingSaveFolderBookmark().has_value();
    try {
        const std::optional<QString> folder = settings_.clippingSaveFolder();
        saveFolderDescription_ = folder ? *folder : lastUsedFolder;
    } catch (const Error&) {
        saveFolderDescription_ = folderUnavailable;
    }
}

void GeneralSettingsModel::resetSaveFolder() {
    settings_.setClippingSaveFolderBookmark(std::nullopt);
    refreshSaveFolder();
    emit changed();
}

void GeneralSettingsModel::chooseSaveFolder() {
    if (!environment_.chooseFolder)
        return;
    std::optional<QString> start;
    try {
        start = settings_.clippingSaveFolder();
    } catch (const Error&) {
        // An unavailable folder: the chooser opens where it likes.
    }
    const std::optional<QString> chosen = environment_.chooseFolder(start);
    if (!chosen)
        return;
    try {
        settings_.setClippingSaveFolder(*chosen);
    } catch (const Error& error) {
        // The error is published first, then the alert holds up this function until it is
        // dismissed, and the error is cleared with a second changed(). Returning here leaves the
        // folder shown as it was.
        saveFolderError_ = error.localizedDescription();
        emit changed();
        if (environment_.showError)
            environment_.showError(QStringLiteral("Could not set the save folder"), *saveFolderError_);
        dismissSaveFolderError();
        return;
    }
    refreshSaveFolder();
    emit changed();
}

void GeneralSettingsModel::dismissSaveFolderError() {
    if (!saveFolderError_)
        return;
    saveFolderError_.reset();
    emit changed();
}

bool GeneralSettingsModel::automaticallyChecksForUpdates() const {
    return environment_.automaticallyChecks && environment_.automaticallyChecks();
}

void GeneralSettingsModel::setAutomaticallyChecksForUpdates(bool value) {
    if (!environment_.setAutomaticallyChecks || value == automaticallyChecksForUpdates())
        return;
    environment_.setAutomaticallyChecks(value);
    emit changed();
}

bool GeneralSettingsModel::canCheckForUpdates() const {
    return environment_.canCheckForUpdates && environment_.canCheckForUpdates();
}

void GeneralSettingsModel::checkForUpdates() {
    // Asked again at the click, because the answer may have changed since the button was last
    // enabled.
    if (canCheckForUpdates() && environment_.checkForUpdates)
        environment_.checkForUpdates();
}

QString GeneralSettingsModel::versionTitle() const {
    return QStringLiteral("Pandelworth ") + environment_.version;
}

QString GeneralSettingsModel::updatesDetail() const {
    // The package manager text serves both when there is no pendingVersion function and when it
    // reports no version.
    if (environment_.pendingVersion)
        if (const std::optional<QString> version = environment_.pendingVersion())
            return QStringLiteral("Version %1 is available.").arg(*version);
    return QStringLiteral("Updates come from your package manager, with the rest of your system.");
}

} // namespace brovik
