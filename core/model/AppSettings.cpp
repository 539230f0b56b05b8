#include "core/model/AppSettings.h"

#include "core/model/ClippingExport.h"
#include "core/model/UserDefaults.h"
#include "core/support/Error.h"
#include "core/sync/SyncStoreLayout.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brovik {

namespace {

namespace Key {
const QString ignoredBundleIDs = QStringLiteral("ignoredBundleIDs");
const QString plainTextPaste = QStringLiteral("plainTextPaste");
const QString directPaste = QStringLiteral("directPaste");
const QString showMenuBarIcon = QStringLiteral("showMenuBarIcon");
const QString showDockIcon = QStringLiteral("showDockIcon");
const QString iCloudSync = QStringLiteral("iCloudSync");
const QString welcomeCompleted = QStringLiteral("welcomeCompleted");
const QString didRunThumbnailBackfill = QStringLiteral("didRunThumbnailBackfill");
const QString showCarouselAfterCapture = QStringLiteral("showCarouselAfterCapture");
const QString captureAreaShortcutEnabled = QStringLiteral("captureAreaShortcutEnabled");
const QString repeatAreaShortcutEnabled = QStringLiteral("repeatAreaShortcutEnabled");
const QString colorPickerShortcutEnabled = QStringLiteral("colorPickerShortcutEnabled");
const QString hotkeyKeyCode = QStringLiteral("hotkeyKeyCode");
const QString hotkeyModifiers = QStringLiteral("hotkeyModifiers");
const QString captureAreaKeyCode = QStringLiteral("captureAreaKeyCode");
const QString captureAreaModifiers = QStringLiteral("captureAreaModifiers");
const QString repeatAreaKeyCode = QStringLiteral("repeatAreaKeyCode");
const QString repeatAreaModifiers = QStringLiteral("repeatAreaModifiers");
const QString colorPickerKeyCode = QStringLiteral("colorPickerKeyCode");
const QString colorPickerModifiers = QStringLiteral("colorPickerModifiers");
const QString carouselPosition = QStringLiteral("carouselPosition");
const QString capturePreviewDuration = QStringLiteral("capturePreviewDuration");
const QString retention = QStringLiteral("retention");
const QString colorPickerFormat = QStringLiteral("colorPickerFormat");
const QString colorHistoryLimit = QStringLiteral("colorHistoryLimit");
const QString cardZoom = QStringLiteral("cardZoom");
const QString cardTextSize = QStringLiteral("cardTextSize");
const QString markupStrokeWidth = QStringLiteral("markupStrokeWidth");
const QString markupDefaultTool = QStringLiteral("markupDefaultTool");
const QString clippingSaveFolderBookmark = QStringLiteral("clippingSaveFolderBookmark");
} // namespace Key

// Modifier masks of the hot-key manager.
constexpr quint32 commandKey = 0x100;
constexpr quint32 shiftKey = 0x200;
constexpr quint32 optionKey = 0x800;

constexpr qint64 colorHistoryMinimum = 5;
constexpr qint64 colorHistoryMaximum = 50;
constexpr double cardZoomMinimum = 0.8;
constexpr double cardZoomMaximum = 2;
constexpr double cardTextSizeMinimum = 9;
constexpr double cardTextSizeMaximum = 22;
constexpr double strokeWidthMinimum = 1;
constexpr double strokeWidthMaximum = 64;
constexpr double strokeWidthDefault = 4;

// Clamps into [low, high]; a NaN, which no range holds, gives `fallback`.
double clampedOr(double value, double low, double high, double fallback) {
    return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

} // namespace

AppSettings::AppSettings(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults) {}

bool AppSettings::boolSetting(const QString& key, bool defaultValue) const {
    if (!defaults_.contains(key))
        return defaultValue;
    return defaults_.boolValue(key);
}

void AppSettings::store(const QString& key, const QVariant& value) {
    defaults_.set(key, value);
    emit changed(key);
}

quint32 AppSettings::keySetting(const QString& key, quint32 defaultValue) const {
    const auto value = defaults_.exactInteger(key);
    if (!value || *value < 0 || *value > qint64(std::numeric_limits<quint32>::max()))
        return defaultValue;
    return quint32(*value);
}

QStringList AppSettings::ignoredBundleIDs() const {
    return defaults_.stringArray(Key::ignoredBundleIDs).value_or(QStringList());
}
void AppSettings::setIgnoredBundleIDs(const QStringList& value) {
    store(Key::ignoredBundleIDs, value);
}

bool AppSettings::plainTextPaste() const {
    return boolSetting(Key::plainTextPaste, true);
}
void AppSettings::setPlainTextPaste(bool value) {
    store(Key::plainTextPaste, value);
}
bool AppSettings::directPaste() const {
    return boolSetting(Key::directPaste, true);
}
void AppSettings::setDirectPaste(bool value) {
    store(Key::directPaste, value);
}
bool AppSettings::showMenuBarIcon() const {
    return boolSetting(Key::showMenuBarIcon, true);
}
void AppSettings::setShowMenuBarIcon(bool value) {
    store(Key::showMenuBarIcon, value);
}
bool AppSettings::showDockIcon() const {
    return boolSetting(Key::showDockIcon, false);
}
void AppSettings::setShowDockIcon(bool value) {
    store(Key::showDockIcon, value);
}
bool AppSettings::iCloudSync() const {
    return boolSetting(Key::iCloudSync, true);
}
void AppSettings::setICloudSync(bool value) {
    store(Key::iCloudSync, value);
}
bool AppSettings::welcomeCompleted() const {
    return boolSetting(Key::welcomeCompleted, false);
}
void AppSettings::setWelcomeCompleted(bool value) {
    store(Key::welcomeCompleted, value);
}
bool AppSettings::didRunThumbnailBackfill() const {
    return boolSetting(Key::didRunThumbnailBackfill, false);
}
void AppSettings::setDidRunThumbnailBackfill(bool value) {
    store(Key::didRunThumbnailBackfill, value);
}
bool AppSettings::showCarouselAfterCapture() const {
    return boolSetting(Key::showCarouselAfterCapture, true);
}
void AppSettings::setShowCarouselAfterCapture(bool value) {
    store(Key::showCarouselAfterCapture, value);
}
bool AppSettings::captureAreaShortcutEnabled() const {
    return boolSetting(Key::captureAreaShortcutEnabled, true);
}
void AppSettings::setCaptureAreaShortcutEnabled(bool value) {
    store(Key::captureAreaShortcutEnabled, value);
}
bool AppSettings::repeatAreaShortcutEnabled() const {
    return boolSetting(Key::repeatAreaShortcutEnabled, true);
}
void AppSettings::setRepeatAreaShortcutEnabled(bool value) {
    store(Key::repeatAreaShortcutEnabled, value);
}
bool AppSettings::colorPickerShortcutEnabled() const {
    return boolSetting(Key::colorPickerShortcutEnabled, true);
}
void AppSettings::setColorPickerShortcutEnabled(bool value) {
    store(Key::colorPickerShortcutEnabled, value);
}

quint32 AppSettings::hotkeyKeyCode() const {
    return keySetting(Key::hotkeyKeyCode, 9);
}
void AppSettings::setHotkeyKeyCode(quint32 value) {
    store(Key::hotkeyKeyCode, value);
}
quint32 AppSettings::hotkeyModifiers() const {
    return keySetting(Key::hotkeyModifiers, commandKey | shiftKey);
}
void AppSettings::setHotkeyModifiers(quint32 value) {
    store(Key::hotkeyModifiers, value);
}
quint32 AppSettings::captureAreaKeyCode() const {
    return keySetting(Key::captureAreaKeyCode, 19);
}
void AppSettings::setCaptureAreaKeyCode(quint32 value) {
    store(Key::captureAreaKeyCode, value);
}
quint32 AppSettings::captureAreaModifiers() const {
    return keySetting(Key::captureAreaModifiers, commandKey | shiftKey);
}
void AppSettings::setCaptureAreaModifiers(quint32 value) {
    store(Key::captureAreaModifiers, value);
}
quint32 AppSettings::repeatAreaKeyCode() const {
    return keySetting(Key::repeatAreaKeyCode, 19);
}
void AppSettings::setRepeatAreaKeyCode(quint32 value) {
    store(Key::repeatAreaKeyCode, value);
}
quint32 AppSettings::repeatAreaModifiers() const {
    return keySetting(Key::repeatAreaModifiers, commandKey | shiftKey | optionKey);
}
void AppSettings::setRepeatAreaModifiers(quint32 value) {
    store(Key::repeatAreaModifiers, value);
}
quint32 AppSettings::colorPickerKeyCode() const {
    return keySetting(Key::colorPickerKeyCode, 8);
}
void AppSettings::setColorPickerKeyCode(quint32 value) {
    store(Key::colorPickerKeyCode, value);
}
quint32 AppSettings::colorPickerModifiers() const {
    return keySetting(Key::colorPickerModifiers, commandKey | optionKey);
}
void AppSettings::setColorPickerModifiers(quint32 value) {
    store(Key::colorPickerModifiers, value);
}

CarouselPosition AppSettings::carouselPosition() const {
    const auto raw = defaults_.string(Key::carouselPosition);
    if (!raw)
        return CarouselPosition::bottom;
    return CarouselPosition::fromRawValue(*raw).value_or(CarouselPosition::bottom);
}
void AppSettings::setCarouselPosition(CarouselPosition value) {
    store(Key::carouselPosition, value.rawValue());
}

CapturePreviewDuration AppSettings::capturePreviewDuration() const {
    const auto raw = defaults_.exactInteger(Key::capturePreviewDuration);
    if (!raw)
        return CapturePreviewDuration::fiveSeconds;
    return CapturePreviewDuration::fromRawValue(*raw).value_or(CapturePreviewDuration::fiveSeconds);
}
void AppSettings::setCapturePreviewDuration(CapturePreviewDuration value) {
    store(Key::capturePreviewDuration, value.rawValue());
}

RetentionPolicy AppSettings::retention() const {
    const qint64 raw =
        defaults_.exactInteger(Key::retention).value_or(RetentionPolicy(RetentionPolicy::month).rawValue());
    return RetentionPolicy::fromRawValue(raw).value_or(RetentionPolicy::month);
}
void AppSettings::setRetention(RetentionPolicy value) {
    store(Key::retention, value.rawValue());
}

ColorFormat AppSettings::colorPickerFormat() const {
    const auto raw = defaults_.string(Key::colorPickerFormat);
    if (!raw)
        return ColorFormat::hex;
    return ColorFormat::fromRawValue(*raw).value_or(ColorFormat::hex);
}
void AppSettings::setColorPickerFormat(ColorFormat value) {
    store(Key::colorPickerFormat, value.rawValue());
}

qint64 AppSettings::colorHistoryLimit() const {
    return std::clamp(defaults_.exactInteger(Key::colorHistoryLimit).value_or(20), colorHistoryMinimum,
                      colorHistoryMaximum);
}
void AppSettings::setColorHistoryLimit(qint64 value) {
    store(Key::colorHistoryLimit, std::clamp(value, colorHistoryMinimum, colorHistoryMaximum));
}

double AppSettings::cardZoom() const {
    return clampedOr(defaults_.exactDouble(Key::cardZoom).value_or(1), cardZoomMinimum, cardZoomMaximum, 1);
}
void AppSettings::setCardZoom(double value) {
    store(Key::cardZoom, clampedOr(value, cardZoomMinimum, cardZoomMaximum, 1));
}

double AppSettings::cardTextSize() const {
    return clampedOr(defaults_.exactDouble(Key::cardTextSize).value_or(11), cardTextSizeMinimum,
                     cardTextSizeMaximum, 11);
}
void AppSettings::setCardTextSize(double value) {
    store(Key::cardTextSize, clampedOr(value, cardTextSizeMinimum, cardTextSizeMaximum, 11));
}

double AppSettings::markupStrokeWidth() const {
    const double value = defaults_.exactDouble(Key::markupStrokeWidth).value_or(strokeWidthDefault);
    if (!std::isfinite(value))
        return strokeWidthDefault;
    return std::clamp(value, strokeWidthMinimum, strokeWidthMaximum);
}
void AppSettings::setMarkupStrokeWidth(double value) {
    store(Key::markupStrokeWidth, std::isfinite(value)
                                      ? std::clamp(value, strokeWidthMinimum, strokeWidthMaximum)
                                      : strokeWidthDefault);
}

std::optional<QString> AppSettings::markupDefaultTool() const {
    return defaults_.string(Key::markupDefaultTool);
}
void AppSettings::setMarkupDefaultTool(const std::optional<QString>& value) {
    store(Key::markupDefaultTool, value ? QVariant(*value) : QVariant());
}

std::optional<QByteArray> AppSettings::clippingSaveFolderBookmark() const {
    return defaults_.data(Key::clippingSaveFolderBookmark);
}
void AppSettings::setClippingSaveFolderBookmark(const std::optional<QByteArray>& value) {
    store(Key::clippingSaveFolderBookmark, value ? QVariant(*value) : QVariant());
}

void AppSettings::setClippingSaveFolder(const QString& folderPath) {
    const QFileInfo info(folderPath);
    if (!info.exists()) {
        Error error(CocoaError::domain, CocoaError::fileReadNoSuchFile,
                    QStringLiteral("The file couldn’t be opened because there is no such file."));
        error.userInfo.insert(ErrorKey::filePath, folderPath);
        throw error;
    }
    if (!info.isDir())
        throw Error(
            CocoaError::domain, CocoaError::fileReadUnsupportedScheme,
            QStringLiteral("The file couldn’t be opened because the specified URL type isn’t supported."));
    setClippingSaveFolderBookmark(ClippingExport::bookmarkData(folderPath));
}

std::optional<QString> AppSettings::clippingSaveFolder() const {
    const auto bookmark = clippingSaveFolderBookmark();
    if (!bookmark)
        return std::nullopt;
    const QString path = ClippingExport::resolveBookmark(*bookmark);
    if (!QFileInfo(path).isDir())
        throw Error(CocoaError::domain, CocoaError::fileNoSuchFile,
                    QStringLiteral("The file doesn’t exist."));
    return path;
}

QString AppSettings::defaultLegacyStorePath() {
    return SyncStoreLayout::standard().legacyStore;
}

bool AppSettings::needsWelcome(const QString& legacyStorePath) const {
    if (welcomeCompleted())
        return false;
    if (QFileInfo::exists(legacyStorePath))
        return false;
    return !QFileInfo::exists(SyncStoreLayout::forLegacyStore(legacyStorePath).activation);
}

void AppSettings::completeWelcome(bool syncEnabled) {
    setICloudSync(syncEnabled);
    setWelcomeCompleted(true);
}

} // namespace brovik
