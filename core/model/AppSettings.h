#pragma once

#include "core/model/CapturePreviewDuration.h"
#include "core/model/CarouselPosition.h"
#include "core/model/ColorFormat.h"
#include "core/model/RetentionPolicy.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace brovik {

class UserDefaults;

// Typed access to every user setting over the user defaults. Each setting's key
// is its property name; the keys, defaults and clamps are declared once, in the
// table at the top of AppSettings.cpp. Nothing is cached:
// every read asks the user defaults and every write stores at once, so all
// holders of the same defaults see each other's changes. Every write through
// this object emits changed() with the key.
//
// Booleans read as their default only while no value is stored; a stored value
// is read the platform's Boolean way. Numbers are taken only when the stored
// value converts exactly to the setting's type; anything else reads as the
// default. Clamped settings read clamped whatever is stored.
class AppSettings : public QObject {
    Q_OBJECT
public:
    explicit AppSettings(UserDefaults& defaults, QObject* parent = nullptr);

    UserDefaults& defaults() const { return defaults_; }

    // Identifiers (window classes) of the apps whose copies are not captured.
    QStringList ignoredBundleIDs() const;
    void setIgnoredBundleIDs(const QStringList& value);

    bool plainTextPaste() const;
    void setPlainTextPaste(bool value);
    bool directPaste() const;
    void setDirectPaste(bool value);
    bool showMenuBarIcon() const;
    void setShowMenuBarIcon(bool value);
    // Whether the app shows a taskbar entry.
    bool showDockIcon() const;
    void setShowDockIcon(bool value);
    bool iCloudSync() const;
    void setICloudSync(bool value);
    bool welcomeCompleted() const;
    void setWelcomeCompleted(bool value);
    bool didRunThumbnailBackfill() const;
    void setDidRunThumbnailBackfill(bool value);
    bool showCarouselAfterCapture() const;
    void setShowCarouselAfterCapture(bool value);
    bool captureAreaShortcutEnabled() const;
    void setCaptureAreaShortcutEnabled(bool value);
    bool repeatAreaShortcutEnabled() const;
    void setRepeatAreaShortcutEnabled(bool value);
    bool colorPickerShortcutEnabled() const;
    void setColorPickerShortcutEnabled(bool value);

    // Hot keys: virtual key codes and modifier masks (command 0x100, shift 0x200,
    // option 0x800, control 0x1000).
    quint32 hotkeyKeyCode() const;
    void setHotkeyKeyCode(quint32 value);
    quint32 hotkeyModifiers() const;
    void setHotkeyModifiers(quint32 value);
    quint32 captureAreaKeyCode() const;
    void setCaptureAreaKeyCode(quint32 value);
    quint32 captureAreaModifiers() const;
    void setCaptureAreaModifiers(quint32 value);
    quint32 repeatAreaKeyCode() const;
    void setRepeatAreaKeyCode(quint32 value);
    quint32 repeatAreaModifiers() const;
    void setRepeatAreaModifiers(quint32 value);
    quint32 colorPickerKeyCode() const;
    void setColorPickerKeyCode(quint32 value);
    quint32 colorPickerModifiers() const;
    void setColorPickerModifiers(quint32 value);

    CarouselPosition carouselPosition() const;
    void setCarouselPosition(CarouselPosition value);
    CapturePreviewDuration capturePreviewDuration() const;
    void setCapturePreviewDuration(CapturePreviewDuration value);
    RetentionPolicy retention() const;
    void setRetention(RetentionPolicy value);
    ColorFormat colorPickerFormat() const;
    void setColorPickerFormat(ColorFormat value);

    // How many recent colours the colour history keeps: 5...50.
    qint64 colorHistoryLimit() const;
    void setColorHistoryLimit(qint64 value);
    // Scale of the bar's cards: 0.8...2.
    double cardZoom() const;
    void setCardZoom(double value);
    // Point size of card text: 9...22.
    double cardTextSize() const;
    void setCardTextSize(double value);
    // Default stroke width of the markup tools: 1...64; not finite gives 4.
    double markupStrokeWidth() const;
    void setMarkupStrokeWidth(double value);
    // The raw value of the markup tool that pinned images open with; nothing
    // (which removes the key) for none.
    std::optional<QString> markupDefaultTool() const;
    void setMarkupDefaultTool(const std::optional<QString>& value);

    // The stored default save folder for exported clippings; nothing (which
    // removes the key) for none.
    std::optional<QByteArray> clippingSaveFolderBookmark() const;
    void setClippingSaveFolderBookmark(const std::optional<QByteArray>& value);
    // Stores `folderPath` as the default save folder. Throws Error
    // (NSCocoaErrorDomain 262) when it names no folder and 260 when nothing
    // exists there; the stored folder is then left as it was.
    void setClippingSaveFolder(const QString& folderPath);
    // The stored default save folder, or nothing when none is stored. Throws
    // Error (NSCocoaErrorDomain 4) when it no longer names a folder and 259 when
    // the stored bytes cannot be read; nothing stored is changed then.
    std::optional<QString> clippingSaveFolder() const;

    // Where the single-file store of older versions lives: "Brovik.sqlite" in the
    // application's data folder.
    static QString defaultLegacyStorePath();
    // Whether the first-run welcome must be shown: not when it was completed,
    // not for a user of the older store at `legacyStorePath`, and not when the
    // activation file "SyncV2/activation.json" beside it exists. Only existence
    // is tested; a path that cannot be tested counts as missing.
    bool needsWelcome(const QString& legacyStorePath = defaultLegacyStorePath()) const;
    // Records the welcome's choice: stores iCloudSync, then welcomeCompleted.
    void completeWelcome(bool syncEnabled);

signals:
    void changed(const QString& key);

private:
    void store(const QString& key, const QVariant& value);

    UserDefaults& defaults_;
};

} // namespace brovik
