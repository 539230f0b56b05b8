#include "platform/x11/X11HotkeySystem.h"

#include "core/support/Logging.h"

#include <QCoreApplication>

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
}

X11HotkeySystem::~X11HotkeySystem() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const auto& [ref, registration] : registrations_)
        ungrab(registration.keycodes, registration.state, registration.lockVariants);
    xcb_flush(connection_);
}

std::optional<X11HotkeySystem::Ref> X11HotkeySystem::registerHotkey(quint32 keyCode, quint32 modifiers,
                                                                    quint32 signature, quint32 identifier) {
    const std::optional<quint32> keysym = keysymForKeyCode(keyCode);
    if (!keysym)
        return std::nullopt;
    const KeySymbols symbols(connection_);
    const ModifierBits bits = queryModifierBits(connection_, symbols);
    Registration registration;
    registration.keycodes = symbols.keycodes(*keysym);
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

    struct Grab {
        xcb_keycode_t keycode;
        quint16 variant;
        xcb_void_cookie_t cookie;
    };
    std::vector<Grab> grabs;
    for (const xcb_keycode_t keycode : registration.keycodes) {
        for (const quint16 variant : registration.lockVariants) {
            // owner_events false: the events go to the root window even while one of
            // our own windows has the focus.
            grabs.push_back({keycode, variant,
                             xcb_grab_key_checked(connection_, 0, root_, registration.state | variant,
                                                  keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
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
            xcb_ungrab_key(connection_, grab.keycode, root_, registration.state | grab.variant);
        xcb_flush(connection_);
        return std::nullopt;
    }
    const Ref ref = nextRef();
    registrations_.emplace(ref, std::move(registration));
    return ref;
}

void X11HotkeySystem::unregisterHotkey(Ref hotkey) {
    const auto it = registrations_.find(hotkey);
    if (it == registrations_.end())
        return;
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
