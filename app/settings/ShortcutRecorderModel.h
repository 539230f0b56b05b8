#pragma once

#include "core/services/HotkeyManager.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace brovik {

class AppSettings;

// The application's global shortcuts.
enum class ShortcutTarget { bar, captureArea, repeatArea, colorPicker };

// The recorders of one settings page: each shows a global shortcut and records a
// new combination for it. While one records, the key presses that reach the
// application are offered to `keyPressed`: Escape (53) cancels whatever modifiers
// are held; a key that types (anything but a function key) without Super, Alt or
// Ctrl is refused, since the shortcut would take it from every program's typing:
// it passes through, the recording goes on and the recorder says why; a function
// key alone, and any key with Super, Alt or Ctrl, is stored with its modifiers, the shortcut is
// registered again and its label and registration shown. A combination that cannot
// be registered stays stored and the recorder warns (the capture-area and colour
// shortcuts with a Retry). One recorder of a page records at a time: starting
// another stops the first. A page that disappears stops its recording and stores
// nothing. Main thread only.
class ShortcutRecorderModel : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 escapeKeyCode = 53;
    static constexpr quint32 recordedModifiers =
        HotkeyManager::commandModifier | HotkeyManager::shiftModifier | HotkeyManager::optionModifier |
        HotkeyManager::controlModifier;

    // What the recorders work with.
    struct Services {
        // The stored combination of a shortcut, and storing a new one.
        std::function<HotkeyManager::Combination(ShortcutTarget)> combination;
        std::function<void(ShortcutTarget, HotkeyManager::Combination)> store;
        // The on/off setting of a shortcut (the bar's is always on).
        std::function<bool(ShortcutTarget)> enabled;
        std::function<void(ShortcutTarget, bool)> setEnabled;
        // Registers the shortcut again from the settings; true when it is registered
        // (or switched off).
        std::function<bool(ShortcutTarget)> registerAgain;
        // Whether the shortcut is registered as the application last tried it.
        std::function<bool(ShortcutTarget)> registered;
        // Key presses are wanted (a recording starts) or no longer (it ended).
        std::function<void()> startListening;
        std::function<void()> stopListening;
    };

    // Services that read and write the shortcuts' settings; registering is left
    // to `registerAgain` and `registered`, which count every shortcut as registered
    // until they are given.
    static Services settingsServices(AppSettings& settings);

    ShortcutRecorderModel(Services services, std::vector<ShortcutTarget> targets, QObject* parent = nullptr);
    ~ShortcutRecorderModel() override;

    const std::vector<ShortcutTarget>& targets() const { return targets_; }

    // The page appears: every label, switch and registration read again.
    void load();
    // The page disappears: a recording stops, nothing stored.
    void hide() { stop(); }

    void start(ShortcutTarget target);
    void stop();
    // The recorder's button: "Change…" starts it, "Cancel" stops it.
    void toggle(ShortcutTarget target);

    // What a key is to the shortcut rules: one that types (or moves through
    // text), or a function key, which may stand alone.
    enum class KeyKind { typing, function };
    // A key press while a recorder records: the stored key code and modifier mask.
    // True when it was taken (recorded, or Escape); false lets it through.
    bool keyPressed(quint32 keyCode, quint32 modifiers, KeyKind kind = KeyKind::typing);
    // Why the recorder's last key was refused; none once it records again or stores.
    std::optional<QString> refusal(ShortcutTarget target) const;

    void setEnabled(ShortcutTarget target, bool enabled);
    // Registers the shortcut again (after the program holding it let it go).
    void retry(ShortcutTarget target);

    std::optional<ShortcutTarget> recording() const { return recording_; }
    bool isRecording(ShortcutTarget target) const { return recording_ == target; }
    // The stored combination's text ("Super+Shift+V").
    QString label(ShortcutTarget target) const;
    // What the recorder shows: its label, or "Press keys…" while it records.
    QString combinationText(ShortcutTarget target) const;
    QString buttonTitle(ShortcutTarget target) const;
    bool isEnabled(ShortcutTarget target) const;
    bool isRegistered(ShortcutTarget target) const;
    // The shortcut is on and could not be registered.
    bool showsWarning(ShortcutTarget target) const;
    static bool hasRetry(ShortcutTarget target);
    static QString warningText(ShortcutTarget target);
    // The page's hint: how to record while the bar or repeat-area recorder records.
    QString hint() const;
    // The bar's combination is shown dimmed while the bar or repeat-area recorder records.
    bool barTextDimmed() const;

    static QString pressKeysText();
    static QString recordingHint();
    static QString idleHint();

signals:
    void changed();

private:
    struct Recorder {
        ShortcutTarget target;
        QString label;
        bool enabled = true;
        bool registered = true;
        std::optional<QString> refusal;
    };

    Recorder* find(ShortcutTarget target);
    const Recorder* find(ShortcutTarget target) const;
    void refresh();

    Services services_;
    std::vector<ShortcutTarget> targets_;
    std::vector<Recorder> recorders_;
    std::optional<ShortcutTarget> recording_;
};

} // namespace brovik
