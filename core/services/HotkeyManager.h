#pragma once

#include "core/services/HotkeySystem.h"

#include <QString>

#include <functional>
#include <optional>

namespace brovik {

class AppSettings;

// One global hot key: registers a key combination with the desktop and calls its
// handler once per press (a held, repeating key fires once; release and press again
// to fire again).
//
// Combinations keep their stored numeric form: key codes are the virtual key codes
// of the ANSI keyboard (V = 9) and modifier masks use the bits below. On X11 the
// command bit means Super, option Alt, shift Shift and control Control.
class HotkeyManager {
public:
    struct Combination {
        quint32 keyCode = 0;
        quint32 modifiers = 0;
        bool operator==(const Combination&) const = default;
    };

    static constexpr quint32 commandModifier = 0x100;
    static constexpr quint32 shiftModifier = 0x200;
    static constexpr quint32 optionModifier = 0x800;
    static constexpr quint32 controlModifier = 0x1000;
    // "BRVK", first character in the most significant byte: marks the application's own hot keys.
    static constexpr quint32 signature = 0x4252564B;

    // The main bar's hot key (identifier 1): its combination is read from the settings
    // ("hotkeyKeyCode", "hotkeyModifiers") at every registration. The settings must
    // outlive the manager.
    HotkeyManager(HotkeySystem& system, AppSettings& settings, std::function<void()> handler);
    // A fixed combination.
    HotkeyManager(HotkeySystem& system, quint32 keyCode, quint32 modifiers, quint32 identifier,
                  std::function<void()> handler);
    // A combination asked for afresh at every registration.
    HotkeyManager(HotkeySystem& system, std::function<Combination()> combination, quint32 identifier,
                  std::function<void()> handler);
    ~HotkeyManager();

    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // (Re)registers the hot key; true when it is active afterwards. A failed
    // registration leaves nothing installed.
    bool registerHotkey();
    void unregisterHotkey();

    bool isRegistered() const { return hotKeyRef_.has_value(); }
    quint32 identifier() const { return identifier_; }

    // The display text of a combination in the desktop's shortcut form, modifiers in
    // the order Super, Alt, Shift, Ctrl: "Super+Shift+V", "Ctrl+Space", "key53".
    static QString description(quint32 keyCode, quint32 modifiers);

private:
    bool handleEvent(const HotkeyEvent& event);

    HotkeySystem& system_;
    std::function<Combination()> combination_;
    quint32 identifier_;
    std::function<void()> handler_;
    std::optional<HotkeySystem::Ref> hotKeyRef_;
    std::optional<HotkeySystem::Ref> eventHandlerRef_;
    bool keyIsDown_ = false;
};

} // namespace brovik
