#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace brovik {

// One event of a registered global hot key. `signature` and `identifier` are the
// pair the hot key was registered with.
struct HotkeyEvent {
    enum class Kind { pressed, released };
    Kind kind = Kind::pressed;
    quint32 signature = 0;
    quint32 identifier = 0;
};

// The desktop's global hot-key facility as HotkeyManager uses it: event handlers
// that are offered every hot-key event in turn, newest first, until one handles it;
// and hot keys, each a key code and modifier mask (in the stored numeric form, see
// HotkeyManager) registered under a signature and identifier.
// The X11 implementation lives in platform/; tests use an in-memory one.
class HotkeySystem {
public:
    using Ref = quint64;
    // Answers true when it handled the event, which then goes to no other handler.
    using EventHandler = std::function<bool(const HotkeyEvent&)>;

    virtual ~HotkeySystem() = default;

    virtual std::optional<Ref> installHandler(EventHandler handler);
    virtual void removeHandler(Ref handler);

    // A reference to the active hot key, or none when the combination cannot be
    // registered (not on this keyboard, or held by someone else).
    virtual std::optional<Ref> registerHotkey(quint32 keyCode, quint32 modifiers, quint32 signature,
                                              quint32 identifier) = 0;
    virtual void unregisterHotkey(Ref hotkey) = 0;

    std::size_t handlerCount() const { return handlers_.size(); }

    // Called after the keyboard changed (another layout, a new mapping): the hot keys
    // registered follow by themselves, and a registration that failed may succeed now.
    void setKeyboardChangeHandler(std::function<void()> handler) { keyboardChanged_ = std::move(handler); }

protected:
    void keyboardChanged() {
        if (const auto handler = keyboardChanged_)
            handler();
    }
    // Offers the event to the installed handlers, newest first; true when one handled it.
    // Handlers may install or remove handlers (their own included) while they run.
    bool dispatch(const HotkeyEvent& event);
    Ref nextRef() { return ++lastRef_; }

private:
    struct Installed {
        Ref ref;
        EventHandler handler;
    };
    std::vector<Installed> handlers_;
    Ref lastRef_ = 0;
    std::function<void()> keyboardChanged_;
};

} // namespace brovik
