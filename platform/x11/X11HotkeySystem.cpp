#include "platform/x11/X11HotkeySystem.h"

#include "core/services/HotkeyManager.h"
#include "core/support/Logging.h"
#include "platform/x11/X11Keymap.h"
#include "platform/x11/X11PasteKeystroke.h"

#include <QCoreApplication>

#include "platform/x11/XcbXkb.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace brovik::x11 {

namespace {

constexpr quint8 badAccess = 10;
// How often the keyboard is looked at while a hot key is held.
constexpr int heldPollMilliseconds = 50;

std::vector<quint16> lockVariants(const ModifierBits& bits) {
    std::vector<quint16> variants{0, bits.capsLock};
    if (bits.numLock) {
        variants.push_back(bits.numLock);
        variants.push_back(static_cast<quint16>(bits.numLock | bits.capsLock));
    }
    return variants;
}

} // namespace

std::unique_ptr<X11HotkeySystem> X11HotkeySystem::create() {
    const std::optional<Connection> x11 = applicationConnection();
    if (!x11)
        return nullptr;
    return std::make_unique<X11HotkeySystem>(x11->connection, x11->root);
}

X11HotkeySystem::X11HotkeySystem(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection)
    , root_(root) {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
    heldPoll_.setInterval(heldPollMilliseconds);
    QObject::connect(&heldPoll_, &QTimer::timeout, [this] { pollHeldKeys(); });
    keyboardChange_.setSingleShot(true);
    keyboardChange_.setInterval(0);
    // Handlers hear of a change once the toolkit has seen it too.
    QObject::connect(&keyboardChange_, &QTimer::timeout, [this] { keyboardChanged(); });
    watchKeyboard();
}

void X11HotkeySystem::watchKeyboard() {
    // Reading the keymap once sets up XKB on the connection.
    if (!X11Keymap::read(connection_))
        return;
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection_, &xcb_xkb_id);
    if (!xkb || !xkb->present)
        return;
    xkbEventBase_ = xkb->first_event;
    // The layouts, their mapping and the group in use (the same selection the toolkit makes).
    constexpr quint16 events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                               XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr quint16 mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                 XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                 XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_KEY_BEHAVIORS |
                                 XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts, mapParts,
                          nullptr);
    xcb_flush(connection_);
}

std::vector<xcb_keycode_t> X11HotkeySystem::keycodesFor(quint32 keyCode, const X11Keymap* keymap) const {
    const std::optional<quint32> keysym = keysymForKeyCode(keyCode);
    if (!keysym)
        return {};
    if (!keymap)
        return KeySymbols(connection_).keycodes(*keysym);
    // Every key that types the symbol in any of the user's layouts; on layouts that
    // have it nowhere (Russian alone, say), the key in its place on a PC keyboard.
    std::vector<xcb_keycode_t> keycodes = keymap->keycodes(*keysym);
    // The spare key the paste keystroke maps to V for a moment is not the user's.
    if (const std::optional<xcb_keycode_t> spare = pasteKeystrokeSpareKeycode())
        std::erase(keycodes, *spare);
    if (keycodes.empty()) {
        if (const char* name = keyNameForKeyCode(keyCode)) {
            if (const std::optional<xcb_keycode_t> key = keymap->keyNamed(name))
                keycodes.push_back(*key);
        }
    }
    return keycodes;
}

void X11HotkeySystem::followKeyboard() {
    const KeySymbols symbols(connection_);
    const ModifierBits bits = queryModifierBits(connection_, symbols);
    const std::unique_ptr<X11Keymap> keymap = X11Keymap::read(connection_);
    for (auto& [ref, registration] : registrations_) {
        const std::vector<xcb_keycode_t> keycodes = keycodesFor(registration.keyCode, keymap.get());
        const quint16 state = x11Modifiers(registration.modifiers, bits);
        const std::vector<quint16> variants = lockVariants(bits);
        if (keycodes == registration.keycodes && state == registration.state &&
            variants == registration.lockVariants)
            continue;
        if (!isSuspended())
            ungrab(registration.keycodes, registration.state, registration.lockVariants);
        registration.keycodes.clear();
        if (keycodes.empty() || !grab(keycodes, state, variants)) {
            qCWarning(lcBrovik, "Brovik: a hot key (%s) is unavailable on the new keyboard layout",
                      qPrintable(HotkeyManager::description(registration.keyCode, registration.modifiers)));
            continue;
        }
        if (isSuspended())
            ungrab(keycodes, state, variants);
        registration.keycodes = keycodes;
        registration.state = state;
        registration.significant = bits.significant();
        registration.lockVariants = variants;
    }
    xcb_flush(connection_);
}

X11HotkeySystem::~X11HotkeySystem() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (!isSuspended()) {
        for (const auto& [ref, registration] : registrations_)
            ungrab(registration.keycodes, registration.state, registration.lockVariants);
    }
    xcb_flush(connection_);
}

void X11HotkeySystem::setSuspended(bool suspended) {
    if (suspended == isSuspended())
        return;
    suspended_ = suspended;
    if (suspended) {
        for (const auto& [ref, registration] : registrations_)
            ungrab(registration.keycodes, registration.state, registration.lockVariants);
        held_.clear();
        pendingRelease_.reset();
        xcb_flush(connection_);
        return;
    }
    for (auto& [ref, registration] : registrations_) {
        if (registration.keycodes.empty())
            continue;
        if (!grab(registration.keycodes, registration.state, registration.lockVariants)) {
            // Another program took the combination meanwhile: the hot key holds nothing
            // until the keyboard changes or it is registered again.
            qCWarning(lcBrovik, "Brovik: a hot key (%s) was taken by another program",
                      qPrintable(HotkeyManager::description(registration.keyCode, registration.modifiers)));
            registration.keycodes.clear();
        }
    }
    xcb_flush(connection_);
}

std::optional<X11HotkeySystem::Ref> X11HotkeySystem::registerHotkey(quint32 keyCode, quint32 modifiers,
                                                                    quint32 signature, quint32 identifier) {
    const KeySymbols symbols(connection_);
    const ModifierBits bits = queryModifierBits(connection_, symbols);
    Registration registration;
    registration.keyCode = keyCode;
    registration.modifiers = modifiers;
    registration.keycodes = keycodesFor(keyCode, X11Keymap::read(connection_).get());
    registration.state = x11Modifiers(modifiers, bits);
    registration.significant = bits.significant();
    registration.lockVariants = lockVariants(bits);
    registration.signature = signature;
    registration.identifier = identifier;
    if (registration.keycodes.empty())
        return std::nullopt;

    // The server lets this client grab a combination it already holds; another hot
    // key of ours on it counts as taken, as it would for any other client.
    for (const auto& entry : registrations_) {
        const Registration& other = entry.second;
        const bool sameKey = std::ranges::any_of(registration.keycodes, [&](xcb_keycode_t keycode) {
            return std::ranges::find(other.keycodes, keycode) != other.keycodes.end();
        });
        if (sameKey && other.state == registration.state)
            return std::nullopt;
    }

    if (!grab(registration.keycodes, registration.state, registration.lockVariants))
        return std::nullopt;
    if (isSuspended()) {
        ungrab(registration.keycodes, registration.state, registration.lockVariants);
        xcb_flush(connection_);
    }
    const Ref ref = nextRef();
    registrations_.emplace(ref, std::move(registration));
    return ref;
}

bool X11HotkeySystem::grab(const std::vector<xcb_keycode_t>& keycodes, quint16 state,
                           const std::vector<quint16>& variants) {
    struct Grab {
        xcb_keycode_t keycode;
        quint16 variant;
        xcb_void_cookie_t cookie;
    };
    std::vector<Grab> grabs;
    for (const xcb_keycode_t keycode : keycodes) {
        for (const quint16 variant : variants) {
            // owner_events false: the events go to the root window even while one of
            // our own windows has the focus.
            grabs.push_back({keycode, variant,
                             xcb_grab_key_checked(connection_, 0, root_, state | variant, keycode,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    bool failed = false;
    std::vector<Grab> granted;
    for (const Grab& grab : grabs) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, grab.cookie)) {
            failed = true;
            if (error->error_code != badAccess)
                qCWarning(lcBrovik, "Brovik: could not grab a hot key (X11 error %d)", error->error_code);
            std::free(error);
        } else {
            granted.push_back(grab);
        }
    }
    if (failed) {
        for (const Grab& grab : granted)
            xcb_ungrab_key(connection_, grab.keycode, root_, state | grab.variant);
        xcb_flush(connection_);
    }
    return !failed;
}

void X11HotkeySystem::unregisterHotkey(Ref hotkey) {
    const auto it = registrations_.find(hotkey);
    if (it == registrations_.end())
        return;
    if (!isSuspended())
        ungrab(it->second.keycodes, it->second.state, it->second.lockVariants);
    xcb_flush(connection_);
    registrations_.erase(it);
    std::erase_if(held_, [hotkey](const auto& entry) { return entry.second == hotkey; });
    if (pendingRelease_ && pendingRelease_->hotkey == hotkey)
        pendingRelease_.reset();
}

void X11HotkeySystem::flushPendingRelease() {
    const PendingRelease release = *std::exchange(pendingRelease_, std::nullopt);
    const auto registration = registrations_.find(release.hotkey);
    if (registration != registrations_.end())
        dispatch(
            {HotkeyEvent::Kind::released, registration->second.signature, registration->second.identifier});
}

void X11HotkeySystem::ungrab(const std::vector<xcb_keycode_t>& keycodes, quint16 state,
                             const std::vector<quint16>& variants) {
    for (const xcb_keycode_t keycode : keycodes) {
        for (const quint16 variant : variants)
            xcb_ungrab_key(connection_, keycode, root_, state | variant);
    }
}

bool X11HotkeySystem::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    return handleEvent(static_cast<const xcb_generic_event_t*>(message));
}

bool X11HotkeySystem::handleEvent(const xcb_generic_event_t* event) {
    const quint8 type = event->response_type & ~0x80;
    if (xkbEventBase_ && type == xkbEventBase_) {
        // A new layout, a changed mapping or another group in use: the hot keys' keys
        // are looked up and grabbed again at once, before any key event queued
        // behind the change is handled (a press of a hot key right after the change
        // is not lost); the handlers hear of it once the toolkit has seen it too.
        const quint8 xkbType = event->pad0;
        const bool groupChanged = xkbType == XCB_XKB_STATE_NOTIFY &&
                                  (reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event)->changed &
                                   XCB_XKB_STATE_PART_GROUP_STATE);
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY || groupChanged) {
            followKeyboard();
            keyboardChange_.start();
        }
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Presses count on the root window only (our passive grabs); releases of a held
    // hot key count wherever they arrive, and are left to the window they reached.
    const bool onRoot = key->event == root_;

    if (pendingRelease_) {
        // Auto-repeat without detectable repeat sends a release and a press with the
        // same timestamp: the key never went up.
        if (type == XCB_KEY_PRESS && key->detail == pendingRelease_->keycode &&
            key->time == pendingRelease_->time) {
            held_[key->detail] = pendingRelease_->hotkey;
            pendingRelease_.reset();
            return onRoot;
        }
        flushPendingRelease();
    }

    if (type == XCB_KEY_RELEASE) {
        lastRelease_ = KeyTime{key->detail, key->time};
        const auto held = held_.find(key->detail);
        if (held == held_.end())
            return false;
        // Whether it was a real release shows with the next key event.
        pendingRelease_ = PendingRelease{key->detail, key->time, held->second};
        held_.erase(held);
        return onRoot;
    }

    if (!onRoot)
        return false;
    // The press of an auto-repeat pair whose release the keyboard poll, ahead of the
    // events still queued, has already passed on: the key never went down again.
    if (lastRelease_ && lastRelease_->keycode == key->detail && lastRelease_->time == key->time)
        return std::ranges::any_of(registrations_, [&](const auto& entry) {
            return std::ranges::find(entry.second.keycodes, key->detail) != entry.second.keycodes.end();
        });
    for (const auto& [ref, registration] : registrations_) {
        if ((key->state & registration.significant) != registration.state)
            continue;
        if (std::ranges::find(registration.keycodes, key->detail) == registration.keycodes.end())
            continue;
        held_[key->detail] = ref;
        heldPoll_.start();
        // A copy of the event's identity: a handler may unregister this hot key.
        dispatch({HotkeyEvent::Kind::pressed, registration.signature, registration.identifier});
        return true;
    }
    return false;
}

void X11HotkeySystem::release(xcb_keycode_t keycode) {
    const auto held = held_.find(keycode);
    if (held == held_.end())
        return;
    const Ref hotkey = held->second;
    held_.erase(held);
    const auto registration = registrations_.find(hotkey);
    if (registration != registrations_.end())
        dispatch(
            {HotkeyEvent::Kind::released, registration->second.signature, registration->second.identifier});
}

void X11HotkeySystem::pollHeldKeys() {
    if (held_.empty() && !pendingRelease_) {
        heldPoll_.stop();
        return;
    }
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> reply(
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr), &std::free);
    if (!reply)
        return;
    PressedKeys pressed{};
    std::copy(std::begin(reply->keys), std::end(reply->keys), pressed.begin());
    // A release held back for a following press whose key is up now was real.
    if (pendingRelease_ && !isPressed(pressed, pendingRelease_->keycode))
        flushPendingRelease();
    std::vector<xcb_keycode_t> up;
    for (const auto& entry : held_) {
        if (!isPressed(pressed, entry.first))
            up.push_back(entry.first);
    }
    // One at a time: a handler may unregister hot keys.
    for (const xcb_keycode_t keycode : up)
        release(keycode);
}

} // namespace brovik::x11
