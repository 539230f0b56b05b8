/*
 * Gives typed access to the app's settings, which live in a UserDefaults store under string keys.
 * A table of constants holds the key, default and range of each setting, and overloads of read()
 * turn whatever is stored into a valid value, falling back to the default where it is missing or
 * unusable. Setters pass through store(), which writes the value and then emits changed() with the
 * key. Numbers with a range are clamped both when stored and when read. The save folder is kept as
 * a bookmark and checked against the file system, and the welcome state combines a stored flag
 * with the presence of store files.
 */
#include "core/model/AppSettings.h"

#include "core/model/ClippingExport.h"
#include "core/model/UserDefaults.h"
#include "core/support/Error.h"
#include "core/sync/SyncStoreLayout.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace brovik {

namespace {

// Modifier masks of the hot-key manager.
constexpr quint32 commandKey = 0x100;
constexpr quint32 shiftKey = 0x200;
constexpr quint32 optionKey = 0x800;

// The kinds of setting, each with what it needs: its key, its default and, for
// numbers, its clamp.
struct BoolSetting {
    QString key;
    bool defaultValue;
};
// A virtual key code or a modifier mask: any stored integer that fits 32 bits.
struct KeySetting {
    QString key;
    quint32 defaultValue;
};
// The table fills these in the order default, minimum, maximum. The minimum must not exceed the
// maximum, since std::clamp is undefined otherwise.
struct IntegerSetting {
    QString key;
    qint64 defaultValue;
    qint64 minimum;
    qint64 maximum;
};
// Has the same order and the same rule on bounds as IntegerSetting. The default must itself lie in
// the range, because clamped() returns it as it is for a NaN.
struct RealSetting {
    QString key;
    double defaultValue;
    double minimum;
    double maximum;
    // Infinities read and store as the default instead of the nearer bound.
    bool finiteOnly = false;
};
// A value stored by its raw value (a string or an integer).
template <typename Value> struct RawValueSetting {
    QString key;
    Value defaultValue;
};
// Strings, string lists and bytes: no default; nothing stored reads as none.
struct PlainSetting {
    QString key;
};

// Every setting, once.
namespace Setting {
// The key string is the name that the value is stored under and that changed() reports. Changing
// one here makes a saved setting read as if it had never been stored.
const PlainSetting ignoredBundleIDs{QStringLiteral("ignoredBundleIDs")};
const BoolSetting plainTextPaste{QStringLiteral("plainTextPaste"), true};
const BoolSetting directPaste{QStringLiteral("directPaste"), true};
const BoolSetting showMenuBarIcon{QStringLiteral("showMenuBarIcon"), true};
const BoolSetting showDockIcon{QStringLiteral("showDockIcon"), false};
const BoolSetting iCloudSync{QStringLiteral("iCloudSync"), true};
const BoolSetting welcomeCompleted{QStringLiteral("welcomeCompleted"), false};
const BoolSetting didRunThumbnailBackfill{QStringLiteral("didRunThumbnailBackfill"), false};
const BoolSetting showCarouselAfterCapture{QStringLiteral("showCarouselAfterCapture"), true};
const BoolSetting captureAreaShortcutEnabled{QStringLiteral("captureAreaShortcutEnabled"), true};
const BoolSetting repeatAreaShortcutEnabled{QStringLiteral("repeatAreaShortcutEnabled"), true};
const BoolSetting colorPickerShortcutEnabled{QStringLiteral("colorPickerShortcutEnabled"), true};
const KeySetting hotkeyKeyCode{QStringLiteral("hotkeyKeyCode"), 9};
// The masks are combined bit by bit: 0x100 | 0x200 gives 0x300.
const KeySetting hotkeyModifiers{QStringLiteral("hotkeyModifiers"), commandKey | shiftKey};
const KeySetting captureAreaKeyCode{QStringLiteral("captureAreaKeyCode"), 19};
const KeySetting captureAreaModifiers{QStringLiteral("captureAreaModifiers"), commandKey | shiftKey};
// Has the same default key code as captureAreaKeyCode, so only the modifiers tell the two default
// shortcuts apart: 0xB00 here with optionKey, 0x300 there.
const KeySetting repeatAreaKeyCode{QStringLiteral("repeatAreaKeyCode"), 19};
const KeySetting repeatAreaModifiers{QStringLiteral("repeatAreaModifiers"),
                                     commandKey | shiftKey | optionKey};
const KeySetting colorPickerKeyCode{QStringLiteral("colorPickerKeyCode"), 8};
const KeySetting colorPickerModifiers{QStringLiteral("colorPickerModifiers"), commandKey | optionKey};
const RawValueSetting<CarouselPosition> carouselPosition{QStringLiteral("carouselPosition"),
                                                         CarouselPosition::bottom};
const RawValueSetting<CapturePreviewDuration> capturePreviewDuration{QStringLiteral("capturePreviewDuration"),
                                                                     CapturePreviewDuration::fiveSeconds};
const RawValueSetting<RetentionPolicy> retention{QStringLiteral("retention"), RetentionPolicy::month};
const RawValueSetting<ColorFormat> colorPickerFormat{QStringLiteral("colorPickerFormat"), ColorFormat::hex};
// Default 20, allowed from 5 to 50.
const IntegerSetting colorHistoryLimit{QStringLiteral("colorHistoryLimit"), 20, 5, 50};
const RealSetting cardZoom{QStringLiteral("cardZoom"), 1, 0.8, 2};
const RealSetting cardTextSize{QStringLiteral("cardTextSize"), 11, 9, 22};
// The last value sets finiteOnly: a stored infinity reads as 4 here, not as 64, while for cardZoom
// it reads as the upper bound 2.
const RealSetting markupStrokeWidth{QStringLiteral("markupStrokeWidth"), 4, 1, 64, true};
const PlainSetting markupDefaultTool{QStringLiteral("markupDefaultTool")};
const PlainSetting clippingSaveFolderBookmark{QStringLiteral("clippingSaveFolderBookmark")};
} // namespace Setting

// Reading a setting of each kind.
bool read(const UserDefaults& defaults, const BoolSetting& setting) {
    // Asking for the key first keeps a default of true in force until something is stored, and
    // still lets a stored false win.
    return defaults.contains(setting.key) ? defaults.boolValue(setting.key) : setting.defaultValue;
}

quint32 read(const UserDefaults& defaults, const KeySetting& setting) {
    const auto value = defaults.exactInteger(setting.key);
    // The range is checked before the cast to 32 bits, which would wrap: -1 would turn into
    // 4294967295, and 4294967296 into 0.
    if (!value || *value < 0 || *value > qint64(std::numeric_limits<quint32>::max()))
        return setting.defaultValue;
    return quint32(*value);
}

qint64 clamped(const IntegerSetting& setting, qint64 value) {
    return std::clamp(value, setting.minimum, setting.maximum);
}

qint64 read(const UserDefaults& defaults, const IntegerSetting& setting) {
    // The default passes through the clamp too. For colorHistoryLimit, nothing stored gives 20, a
    // stored 200 gives 50 and a stored 2 gives 5.
    return clamped(setting, defaults.exactInteger(setting.key).value_or(setting.defaultValue));
}

// The NaN test has to come before std::clamp, whose comparisons are all false for a NaN, so that
// it would hand the NaN back.
double clamped(const RealSetting& setting, double value) {
    // A NaN, which no range holds, gives the default.
    if (std::isnan(value) || (setting.finiteOnly && !std::isfinite(value)))
        return setting.defaultValue;
    // Without finiteOnly, an infinity reaches this line and becomes the nearer bound.
    return std::clamp(value, setting.minimum, setting.maximum);
}

double read(const UserDefaults& defaults, const RealSetting& setting) {
    return clamped(setting, defaults.exactDouble(setting.key).value_or(setting.defaultValue));
}

// Works for any type with a rawValue() and a static fromRawValue() that answers an optional. The
// type of rawValue() decides at compile time whether a string or an integer is read.
template <typename Value> Value read(const UserDefaults& defaults, const RawValueSetting<Value>& setting) {
    using Raw = std::decay_t<decltype(setting.defaultValue.rawValue())>;
    std::optional<Raw> raw;
    if constexpr (std::is_same_v<Raw, QString>)
        raw = defaults.string(setting.key);
    else
        raw = defaults.exactInteger(setting.key);
    if (!raw)
        return setting.defaultValue;
    // A stored raw value that matches no known case gives the default, just as a missing one does.
    // The stored value itself is left as it is.
    return Value::fromRawValue(*raw).value_or(setting.defaultValue);
}

// None becomes an invalid QVariant, which differs from a QVariant that holds an empty string.
QVariant stored(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

// None and an empty byte array stay distinct here as well.
QVariant stored(const std::optional<QByteArray>& value) {
    return value ? QVariant(*value) : QVariant();
}

} // namespace

AppSettings::AppSettings(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults) {}

// Every setter ends up here. The value is written before the signal goes out, so a directly
// connected slot that calls the getter sees the new value. There is no comparison with the old
// value, so storing an equal one emits changed() too.
void AppSettings::store(const QString& key, const QVariant& value) {
    defaults_.set(key, value);
    emit changed(key);
}

// Callers get an empty list both when nothing is stored and when an empty list is.
QStringList AppSettings::ignoredBundleIDs() const {
    return defaults_.stringArray(Setting::ignoredBundleIDs.key).value_or(QStringList());
}
void AppSettings::setIgnoredBundleIDs(const QStringList& value) {
    store(Setting::ignoredBundleIDs.key, value);
}

bool AppSettings::plainTextPaste() const {
    return read(defaults_, Setting::plainTextPaste);
}
void AppSettings::setPlainTextPaste(bool value) {
    store(Setting::plainTextPaste.key, value);
}

bool AppSettings::directPaste() const {
    return read(defaults_, Setting::directPaste);
}
void AppSettings::setDirectPaste(bool value) {
    store(Setting::directPaste.key, value);
}

bool AppSettings::showMenuBarIcon() const {
    return read(defaults_, Setting::showMenuBarIcon);
}
void AppSettings::setShowMenuBarIcon(bool value) {
    store(Setting::showMenuBarIcon.key, value);
}

bool AppSettings::showDockIcon() const {
    return read(defaults_, Setting::showDockIcon);
}
void AppSettings::setShowDockIcon(bool value) {
    store(Setting::showDockIcon.key, value);
}

// Reads true before anything is stored, so the result alone does not tell a choice made by the
// user from the default.
bool AppSettings::iCloudSync() const {
    return read(defaults_, Setting::iCloudSync);
}
void AppSettings::setICloudSync(bool value) {
    store(Setting::iCloudSync.key, value);
}

bool AppSettings::welcomeCompleted() const {
    return read(defaults_, Setting::welcomeCompleted);
}
void AppSettings::setWelcomeCompleted(bool value) {
    store(Setting::welcomeCompleted.key, value);
}

bool AppSettings::didRunThumbnailBackfill() const {
    return read(defaults_, Setting::didRunThumbnailBackfill);
}
void AppSettings::setDidRunThumbnailBackfill(bool value) {
    store(Setting::didRunThumbnailBackfill.key, value);
}

bool AppSettings::showCarouselAfterCapture() const {
    return read(defaults_, Setting::showCarouselAfterCapture);
}
void AppSettings::setShowCarouselAfterCapture(bool value) {
    store(Setting::showCarouselAfterCapture.key, value);
}

bool AppSettings::captureAreaShortcutEnabled() const {
    return read(defaults_, Setting::captureAreaShortcutEnabled);
}
void AppSettings::setCaptureAreaShortcutEnabled(bool value) {
    store(Setting::captureAreaShortcutEnabled.key, value);
}

bool AppSettings::repeatAreaShortcutEnabled() const {
    return read(defaults_, Setting::repeatAreaShortcutEnabled);
}
void AppSettings::setRepeatAreaShortcutEnabled(bool value) {
    store(Setting::repeatAreaShortcutEnabled.key, value);
}

bool AppSettings::colorPickerShortcutEnabled() const {
    return read(defaults_, Setting::colorPickerShortcutEnabled);
}
void AppSettings::setColorPickerShortcutEnabled(bool value) {
    store(Setting::colorPickerShortcutEnabled.key, value);
}

quint32 AppSettings::hotkeyKeyCode() const {
    return read(defaults_, Setting::hotkeyKeyCode);
}
// Needs no clamp, as read() accepts the whole quint32 range; the same goes for the other key code
// and modifier setters.
void AppSettings::setHotkeyKeyCode(quint32 value) {
    store(Setting::hotkeyKeyCode.key, value);
}

// A stored mask is checked only for fitting 32 bits, not for which modifier bits it holds.
quint32 AppSettings::hotkeyModifiers() const {
    return read(defaults_, Setting::hotkeyModifiers);
}
void AppSettings::setHotkeyModifiers(quint32 value) {
    store(Setting::hotkeyModifiers.key, value);
}

quint32 AppSettings::captureAreaKeyCode() const {
    return read(defaults_, Setting::captureAreaKeyCode);
}
void AppSettings::setCaptureAreaKeyCode(quint32 value) {
    store(Setting::captureAreaKeyCode.key, value);
}

quint32 AppSettings::captureAreaModifiers() const {
    return read(defaults_, Setting::captureAreaModifiers);
}
void AppSettings::setCaptureAreaModifiers(quint32 value) {
    store(Setting::captureAreaModifiers.key, value);
}

quint32 AppSettings::repeatAreaKeyCode() const {
    return read(defaults_, Setting::repeatAreaKeyCode);
}
void AppSettings::setRepeatAreaKeyCode(quint32 value) {
    store(Setting::repeatAreaKeyCode.key, value);
}

quint32 AppSettings::repeatAreaModifiers() const {
    return read(defaults_, Setting::repeatAreaModifiers);
}
void AppSettings::setRepeatAreaModifiers(quint32 value) {
    store(Setting::repeatAreaModifiers.key, value);
}

quint32 AppSettings::colorPickerKeyCode() const {
    return read(defaults_, Setting::colorPickerKeyCode);
}
void AppSettings::setColorPickerKeyCode(quint32 value) {
    store(Setting::colorPickerKeyCode.key, value);
}

quint32 AppSettings::colorPickerModifiers() const {
    return read(defaults_, Setting::colorPickerModifiers);
}
void AppSettings::setColorPickerModifiers(quint32 value) {
    store(Setting::colorPickerModifiers.key, value);
}

CarouselPosition AppSettings::carouselPosition() const {
    return read(defaults_, Setting::carouselPosition);
}
// Stores the raw value, the form that fromRawValue() takes when the setting is read back. The
// three setters below do the same.
void AppSettings::setCarouselPosition(CarouselPosition value) {
    store(Setting::carouselPosition.key, value.rawValue());
}

CapturePreviewDuration AppSettings::capturePreviewDuration() const {
    return read(defaults_, Setting::capturePreviewDuration);
}
void AppSettings::setCapturePreviewDuration(CapturePreviewDuration value) {
    store(Setting::capturePreviewDuration.key, value.rawValue());
}

RetentionPolicy AppSettings::retention() const {
    return read(defaults_, Setting::retention);
}
void AppSettings::setRetention(RetentionPolicy value) {
    store(Setting::retention.key, value.rawValue());
}

ColorFormat AppSettings::colorPickerFormat() const {
    return read(defaults_, Setting::colorPickerFormat);
}
void AppSettings::setColorPickerFormat(ColorFormat value) {
    store(Setting::colorPickerFormat.key, value.rawValue());
}

qint64 AppSettings::colorHistoryLimit() const {
    return read(defaults_, Setting::colorHistoryLimit);
}
// Clamps before storing, so 3 is stored as 5. The getter clamps again, which covers a value that
// reached the store by another way.
void AppSettings::setColorHistoryLimit(qint64 value) {
    store(Setting::colorHistoryLimit.key, clamped(Setting::colorHistoryLimit, value));
}

double AppSettings::cardZoom() const {
    return read(defaults_, Setting::cardZoom);
}
// 0.5 is stored as 0.8, and a NaN as the default 1.
void AppSettings::setCardZoom(double value) {
    store(Setting::cardZoom.key, clamped(Setting::cardZoom, value));
}

double AppSettings::cardTextSize() const {
    return read(defaults_, Setting::cardTextSize);
}
void AppSettings::setCardTextSize(double value) {
    store(Setting::cardTextSize.key, clamped(Setting::cardTextSize, value));
}

double AppSettings::markupStrokeWidth() const {
    return read(defaults_, Setting::markupStrokeWidth);
}
// 100 is stored as 64, but an infinity as the default 4, because this setting is finiteOnly.
void AppSettings::setMarkupStrokeWidth(double value) {
    store(Setting::markupStrokeWidth.key, clamped(Setting::markupStrokeWidth, value));
}

// The string comes back as stored, with no check that it names a tool; that is left to the caller.
std::optional<QString> AppSettings::markupDefaultTool() const {
    return defaults_.string(Setting::markupDefaultTool.key);
}
void AppSettings::setMarkupDefaultTool(const std::optional<QString>& value) {
    store(Setting::markupDefaultTool.key, stored(value));
}

std::optional<QByteArray> AppSettings::clippingSaveFolderBookmark() const {
    return defaults_.data(Setting::clippingSaveFolderBookmark.key);
}
void AppSettings::setClippingSaveFolderBookmark(const std::optional<QByteArray>& value) {
    store(Setting::clippingSaveFolderBookmark.key, stored(value));
}

// Throws for a path that is missing or is not a folder. Both checks, and the making of the
// bookmark, come before the store, so when one of them throws the earlier folder stays set and
// changed() is not emitted.
void AppSettings::setClippingSaveFolder(const QString& folderPath) {
    const QFileInfo info(folderPath);
    // isDir() is false for a missing path as well, so existence is tested first to give that case
    // its own error.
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

// Has three outcomes: none when no bookmark is stored, the path when it leads to a folder, and an
// exception when it does not. Callers must be ready for the exception, even from this getter.
std::optional<QString> AppSettings::clippingSaveFolder() const {
    const auto bookmark = clippingSaveFolderBookmark();
    if (!bookmark)
        return std::nullopt;
    const QString path = ClippingExport::resolveBookmark(*bookmark);
    // Checked on each call, since the folder may have been removed or replaced by a file after it
    // was chosen. The bookmark stays stored when this throws.
    if (!QFileInfo(path).isDir())
        throw Error(CocoaError::domain, CocoaError::fileNoSuchFile,
                    QStringLiteral("The file doesn’t exist."));
    return path;
}

QString AppSettings::defaultLegacyStorePath() {
    return SyncStoreLayout::standard().legacyStore;
}

// True only if the flag is not set and neither the legacy store nor the activation file that
// belongs to it exists. It changes nothing, so the answer stays true until completeWelcome() runs
// or one of those files appears.
bool AppSettings::needsWelcome(const QString& legacyStorePath) const {
    if (welcomeCompleted())
        return false;
    // An existing store counts as earlier use of the app, even though the flag was never stored.
    if (QFileInfo::exists(legacyStorePath))
        return false;
    // The activation path is derived from the path passed in, so a caller with another store
    // location gets an answer for that location.
    return !QFileInfo::exists(SyncStoreLayout::forLegacyStore(legacyStorePath).activation);
}

// The sync choice is stored first, so a slot that reacts to the change of welcomeCompleted already
// reads the chosen iCloudSync. If the app stops between the two steps, the flag is still unset and
// the welcome is not taken as done.
void AppSettings::completeWelcome(bool syncEnabled) {
    setICloudSync(syncEnabled);
    setWelcomeCompleted(true);
}

} // namespace brovik
