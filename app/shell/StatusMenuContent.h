#pragma once

#include "app/capture/flow/ScreenCaptureKind.h"
#include "app/windowing/MenuDescription.h"
#include "core/model/ColorFormat.h"
#include "core/model/PickedColor.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace brovik {

// The tray menus as plain descriptions, and the rules behind their items.
namespace StatusMenuContent {

// What the items send.
namespace Action {
inline const QString connectHistory = QStringLiteral("connectHistory");
inline const QString openBar = QStringLiteral("openBar");
inline const QString syncNow = QStringLiteral("syncNow");
inline const QString captureArea = QStringLiteral("captureArea");
inline const QString repeatLastArea = QStringLiteral("repeatLastArea");
inline const QString captureFullScreen = QStringLiteral("captureFullScreen");
inline const QString captureScrolling = QStringLiteral("captureScrolling");
inline const QString captureText = QStringLiteral("captureText");
// Data: the self-timer tag (see selfTimerCapture).
inline const QString captureWithTimer = QStringLiteral("captureWithTimer");
inline const QString pickColor = QStringLiteral("pickColor");
// Data: a ColorCopyAction.
inline const QString copyColor = QStringLiteral("copyColor");
// Data: the PickedColor.
inline const QString removeColor = QStringLiteral("removeColor");
inline const QString clearColors = QStringLiteral("clearColors");
inline const QString openSettings = QStringLiteral("openSettings");
inline const QString checkForUpdates = QStringLiteral("checkForUpdates");
inline const QString quit = QStringLiteral("quit");
} // namespace Action

// One recent colour in one copy format: what a copy item sends.
struct ColorCopyAction {
    PickedColor color;
    ColorFormat format;
    friend bool operator==(const ColorCopyAction&, const ColorCopyAction&) = default;
};

// The key hint of a hot key's item. `key` is the key as the item takes it (a
// single character lowercased, " " for Space, empty for a longer key name or
// when the hot key is off or held by another program); `modifiers` is always
// the stored mask; `text` is what the menu shows ("Super+Shift+2"), empty
// whenever `key` is.
struct MenuShortcut {
    QString key = {};
    quint32 modifiers = 0;
    QString text = {};
    friend bool operator==(const MenuShortcut&, const MenuShortcut&) = default;
};
MenuShortcut menuShortcut(bool enabled, bool registered, quint32 keyCode, quint32 modifiers);

// A hot key's settings and whether it is registered (a disabled one counts as registered).
struct HotkeyItemState {
    bool enabled = true;
    bool registered = true;
    quint32 keyCode = 0;
    quint32 modifiers = 0;
};

// What a self-timer item starts: tag N is an area capture after N seconds,
// 100 + N a full-screen capture after N seconds.
struct SelfTimerCapture {
    ScreenCaptureKind kind = ScreenCaptureKind::area;
    int delay = 0;
    friend bool operator==(const SelfTimerCapture&, const SelfTimerCapture&) = default;
};
SelfTimerCapture selfTimerCapture(int tag);

// The update item: "Check for Updates…", or "Update to X…" while an update found
// by a scheduled check waits; enabled only when a check can start. Without an
// update source it says so and is disabled.
struct UpdateItemState {
    bool hasUpdateSource = false;
    bool canCheckForUpdates = false;
    std::optional<QString> pendingVersion;
};
MenuItemDescription updateMenuItem(const UpdateItemState& state);
inline const QString noUpdateSourceTitle = QStringLiteral("Check for Updates… (no update source)");
inline const QString noUpdateSourceToolTip =
    QStringLiteral("Pandelworth is updated by your package manager; no update source is configured.");

// "No colours picked yet" alone, or one item per colour (newest first) titled in
// `format`, each with its seven copy items and "Remove from Recent Colours",
// then "Clear Recent Colours".
MenuDescription recentColorsMenu(const QList<PickedColor>& colors, ColorFormat format);

// "Area in 3 Seconds…", "Full Screen in 3 Seconds…", then 5 and 10.
MenuDescription selfTimerMenu();

// While the history opens: "Opening Pandelworth…" (disabled), "Try Again", "Quit Pandelworth".
MenuDescription provisionalMenu();

struct StatusMenuState {
    HotkeyItemState bar;
    HotkeyItemState captureArea;
    HotkeyItemState repeatArea;
    HotkeyItemState colorPicker;
    QList<PickedColor> colors;
    ColorFormat colorFormat;
    MenuItemDescription syncItem;
    MenuItemDescription updateItem;
};

// The running application's menu: the bar, sync, the captures with the
// self-timer, the colour picker with the recent colours, settings, updates, quit.
MenuDescription statusMenu(const StatusMenuState& state);

inline const QString captureAreaToolTip = QStringLiteral("Capture an area directly into Pandelworth.");
inline const QString captureAreaConflictToolTip =
    QStringLiteral("The capture shortcut is in use by another app. Change it in Settings → Shortcuts.");
inline const QString colorPickerToolTip = QStringLiteral("Pick a colour anywhere on screen.");
inline const QString colorPickerConflictToolTip =
    QStringLiteral("The colour shortcut is in use. Quit Quellitor or change it in Settings → Colours.");

} // namespace StatusMenuContent

} // namespace brovik

Q_DECLARE_METATYPE(brovik::StatusMenuContent::ColorCopyAction)
Q_DECLARE_METATYPE(brovik::PickedColor)
