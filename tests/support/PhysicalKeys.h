#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <initializer_list>

namespace brovik::testing {

// A keyboard driven by physical key codes through XTest, on a connection of its
// own: the keys go through the server's current layout exactly as a user's would
// (unlike `xdotool key`, which maps a spare key code to the wanted symbol).
// Needs $DISPLAY. The key codes are the evdev ones of a PC keyboard.
class PhysicalKeys {
public:
    static constexpr xcb_keycode_t escape = 9, two = 11, returnKey = 36, control = 37, c = 54, v = 55,
                                   shift = 50, alt = 64, super = 133;

    PhysicalKeys();
    ~PhysicalKeys();
    PhysicalKeys(const PhysicalKeys&) = delete;
    PhysicalKeys& operator=(const PhysicalKeys&) = delete;

    void press(xcb_keycode_t keycode);
    void release(xcb_keycode_t keycode);
    // Presses the modifiers in order and then the key, holds them for `hold`,
    // and releases them in reverse order.
    void chord(std::initializer_list<xcb_keycode_t> keys,
               std::chrono::milliseconds hold = std::chrono::milliseconds(30));
    // Waits until the server has handled every key sent so far.
    void sync();

private:
    xcb_connection_t* connection_;
};

} // namespace brovik::testing
