/*
 * Sends key events to the X server through XTest and waits for the server after each one. press()
 * and release() both end in sync(), and chord() is built on them, so the events arrive one at a
 * time and in order.
 */
#include "tests/support/PhysicalKeys.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace brovik::testing {

PhysicalKeys::PhysicalKeys()
    : connection_(xcb_connect(nullptr, nullptr)) {}

PhysicalKeys::~PhysicalKeys() {
    xcb_disconnect(connection_);
}

void PhysicalKeys::press(xcb_keycode_t keycode) {
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void PhysicalKeys::release(xcb_keycode_t keycode) {
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void PhysicalKeys::chord(std::initializer_list<xcb_keycode_t> keys, std::chrono::milliseconds hold) {
    for (const xcb_keycode_t key : keys)
        press(key);
    std::this_thread::sleep_for(hold);
    // The chord {control, v} goes down as control, v and comes up as v, control.
    const std::vector<xcb_keycode_t> reversed(std::rbegin(keys), std::rend(keys));
    for (const xcb_keycode_t key : reversed)
        release(key);
}

void PhysicalKeys::sync() {
    // The server handles the requests of one connection in order, so the reply to this harmless
    // question proves that the earlier key events were handled.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

} // namespace brovik::testing
