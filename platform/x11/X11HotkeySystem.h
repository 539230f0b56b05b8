#pragma once

#include "core/services/HotkeySystem.h"
#include "platform/x11/X11Keyboard.h"

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <map>
#include <memory>

namespace brovik::x11 {

class X11Keymap;

// Global hot keys on X11: each hot key is a passive grab of its key (every keycode
// that produces its keysym in any of the keyboard's layouts, or, where none does, the
// key in its place on a PC keyboard) with its modifiers on the root window, in four variants
// so that it works with NumLock and CapsLock on or off. Key events on the root
// window reach the installed handlers through a native event filter. A grab that
// another client holds (BadAccess) fails the whole registration, and the variants
// already grabbed are released again. A held key's auto-repeat (release-press pairs
// with one timestamp) is not passed on as releases and presses.
//
// A hot key's release is passed on however it ends: a window that grabs the keyboard
// while the key is down (the capture overlay a hot key opens, say) receives the
// release instead of the root window, and another program's grab keeps it from us
// altogether; so the release of a held hot key is taken from any of our windows, and
// while one is held the keyboard's state is polled until its key is up.
//
// When the keyboard changes (another layout set, the mapping changed, another group
// in use), every hot key's keys are looked up again and grabbed anew where they moved,
// right as the change's event is handled (so before any key event behind it), and
// the keyboard-change handler is told afterwards, so that failed registrations can be
// retried.
//
// While suspended (a shortcut is being recorded) every grab is released and nothing
// fires; a registration then grabs only to learn whether the combination is free and
// lets go at once. Resuming grabs every hot key again.
//
// One instance per application connection; it must outlive every HotkeyManager using it.
class X11HotkeySystem final : public brovik::HotkeySystem, public QAbstractNativeEventFilter {
public:
    // Over the application's own X11 connection; none when the application does not run on X11.
    static std::unique_ptr<X11HotkeySystem> create();

    // Does not take ownership of the connection. Installs the native event filter.
    X11HotkeySystem(xcb_connection_t* connection, xcb_window_t root);
    ~X11HotkeySystem() override;

    std::optional<Ref> registerHotkey(quint32 keyCode, quint32 modifiers, quint32 signature,
                                      quint32 identifier) override;
    void unregisterHotkey(Ref hotkey) override;
    // While suspended, the registered hot keys keep their registrations but hold
    // nothing, so their keys reach the focused window (a shortcut being recorded);
    // registering still tells whether a combination is free. Resuming takes every
    // hot key's keys again.
    void setSuspended(bool suspended);
    bool isSuspended() const { return suspended_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // One X11 event; true when it was a hot-key event (and so consumed).
    bool handleEvent(const xcb_generic_event_t* event);

private:
    struct Registration {
        quint32 keyCode = 0; // as stored
        quint32 modifiers = 0;
        std::vector<xcb_keycode_t> keycodes;
        quint16 state = 0;       // the modifiers that must be held
        quint16 significant = 0; // the bits the state is compared on
        std::vector<quint16> lockVariants;
        quint32 signature = 0;
        quint32 identifier = 0;
    };

    struct PendingRelease {
        xcb_keycode_t keycode;
        xcb_timestamp_t time;
        Ref hotkey;
    };

    void watchKeyboard();
    // The keys of a stored key code on the keyboard's keymap (the core mapping without XKB).
    std::vector<xcb_keycode_t> keycodesFor(quint32 keyCode, const X11Keymap* keymap) const;
    // Grabs every variant of every key, or none when one is refused.
    bool grab(const std::vector<xcb_keycode_t>& keycodes, quint16 state,
              const std::vector<quint16>& variants);
    void followKeyboard();
    void flushPendingRelease();
    void release(xcb_keycode_t keycode);
    // Passes on the release of every held hot key whose key is up now.
    void pollHeldKeys();
    void ungrab(const std::vector<xcb_keycode_t>& keycodes, quint16 state,
                const std::vector<quint16>& variants);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::map<Ref, Registration> registrations_;
    // The hot key each currently held key fired, by keycode, until its release.
    std::map<xcb_keycode_t, Ref> held_;
    // The release of a hot key, held back until the next key event shows whether it
    // was one half of an auto-repeat pair.
    std::optional<PendingRelease> pendingRelease_;
    // The last key release seen, on any of our windows.
    struct KeyTime {
        xcb_keycode_t keycode;
        xcb_timestamp_t time;
    };
    std::optional<KeyTime> lastRelease_;
    // Runs while a hot key is held or its release is held back.
    QTimer heldPoll_;
    quint8 xkbEventBase_ = 0;
    QTimer keyboardChange_;
    bool suspended_ = false;
};

} // namespace brovik::x11
