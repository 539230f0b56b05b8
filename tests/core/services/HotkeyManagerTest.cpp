/*
 * Runs HotkeyManager against a hot-key system held in memory. A manager registers its combination
 * with the fake and installs an event handler; the tests then send press and release events and
 * look at the callback counter, the registered hot keys and the number of handlers. Together they
 * pin down that handler and hot key come and go as a pair, through repeated registration, failure,
 * unregistering and destruction.
 */
#include "core/services/HotkeyManager.h"

#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>

using namespace brovik;

namespace {

// An in-memory hot-key facility: remembers the registered hot keys and lets the
// test press and release them.
class FakeHotkeySystem : public HotkeySystem {
public:
    struct Hotkey {
        quint32 keyCode, modifiers, signature, identifier;
    };

    // Refuses only combinations listed in taken. A combination registered twice gets two refs and
    // two entries, so a hot key that a manager forgot to give back shows up in the size of the
    // map.
    std::optional<Ref> registerHotkey(quint32 keyCode, quint32 modifiers, quint32 signature,
                                      quint32 identifier) override {
        if (taken.contains({keyCode, modifiers}))
            return std::nullopt;
        const Ref ref = nextRef();
        hotkeys[ref] = {keyCode, modifiers, signature, identifier};
        return ref;
    }
    void unregisterHotkey(Ref hotkey) override { hotkeys.erase(hotkey); }

    // Sends the event without looking at the hotkeys map, so it reaches the installed handlers
    // even when nothing is registered. The result tells whether one of them accepted it.
    bool press(quint32 identifier, quint32 signature = HotkeyManager::signature) {
        return dispatch({HotkeyEvent::Kind::pressed, signature, identifier});
    }
    bool release(quint32 identifier, quint32 signature = HotkeyManager::signature) {
        return dispatch({HotkeyEvent::Kind::released, signature, identifier});
    }

    std::map<Ref, Hotkey> hotkeys;
    // Key code and modifiers of combinations that registration must refuse; tests fill it to force
    // a failure.
    std::set<std::pair<quint32, quint32>> taken;
};

TEST(HotkeyManagerDescription, NamesModifiersInSuperAltShiftCtrlOrderThenTheKey) {
    // The modifiers are a bit mask: 0x100 is Super, 0x200 Shift, 0x800 Alt and 0x1000 Ctrl. For
    // example 2816 is 0x800 + 0x200 + 0x100, which reads "Super+Alt+Shift". A key code without a
    // name falls back to "key" and its number, as 53 does.
    const std::tuple<quint32, quint32, const char*> cases[] = {
        {9, 768, "Super+Shift+V"}, {19, 2816, "Super+Alt+Shift+2"},
        {8, 2304, "Super+Alt+C"},  {49, 0x1000, "Ctrl+Space"},
        {53, 0, "key53"},          {0, 0x1000 | 0x200 | 0x800 | 0x100, "Super+Alt+Shift+Ctrl+A"},
        {29, 0x400, "0"}, // a bit without a name adds nothing
        {22, 0x100, "Super+6"},    {23, 0x100, "Super+5"},
    };
    for (const auto& [keyCode, modifiers, expected] : cases)
        EXPECT_EQ(HotkeyManager::description(keyCode, modifiers), QString::fromUtf8(expected))
            << keyCode << " " << modifiers;
}

TEST(HotkeyManager, FiresOncePerPressWhileTheKeyRepeats) {
    FakeHotkeySystem system;
    int fired = 0;
    HotkeyManager manager(system, 9, 768, 1, [&] { ++fired; });
    ASSERT_TRUE(manager.registerHotkey());

    EXPECT_TRUE(system.press(1));
    EXPECT_TRUE(system.press(1)); // repeat: handled, not fired
    EXPECT_TRUE(system.press(1));
    EXPECT_EQ(fired, 1);
    // The release ends the held state; without it the next press would count as another repeat.
    EXPECT_TRUE(system.release(1));
    EXPECT_TRUE(system.press(1));
    EXPECT_EQ(fired, 2);
}

TEST(HotkeyManager, RegisteringAgainLeavesOneHandlerAndOneHotkeyAndForgetsAHeldKey) {
    FakeHotkeySystem system;
    int fired = 0;
    HotkeyManager manager(system, 9, 768, 1, [&] { ++fired; });
    ASSERT_TRUE(manager.registerHotkey());
    system.press(1);
    // Registers again with no unregister in between and with the key still held, so the manager
    // itself has to drop the old handler, the old hot key and the held state.
    ASSERT_TRUE(manager.registerHotkey());

    EXPECT_EQ(system.handlerCount(), 1u);
    ASSERT_EQ(system.hotkeys.size(), 1u);
    const auto& hotkey = system.hotkeys.begin()->second;
    EXPECT_EQ(hotkey.keyCode, 9u);
    EXPECT_EQ(hotkey.modifiers, 768u);
    EXPECT_EQ(hotkey.signature, 0x4252564Bu);
    EXPECT_EQ(hotkey.identifier, 1u);
    system.press(1); // the earlier press is forgotten: fires again without a release
    EXPECT_EQ(fired, 2);
}

TEST(HotkeyManager, EachManagerHandlesOnlyItsOwnIdentifierAndSignature) {
    FakeHotkeySystem system;
    int firstFired = 0, secondFired = 0;
    HotkeyManager first(system, 9, 768, 1, [&] { ++firstFired; });
    HotkeyManager second(system, 19, 768, 2, [&] { ++secondFired; });
    ASSERT_TRUE(first.registerHotkey());
    ASSERT_TRUE(second.registerHotkey());

    EXPECT_TRUE(system.press(1)); // the newer handler (second) declines, the first takes it
    EXPECT_EQ(firstFired, 1);
    EXPECT_EQ(secondFired, 0);
    EXPECT_TRUE(system.press(2));
    EXPECT_EQ(secondFired, 1);

    // No manager has identifier 3, so both handlers decline and the event stays unhandled. The
    // next two events use known identifiers, and the foreign signature alone is enough to turn
    // them away.
    EXPECT_FALSE(system.press(3));
    EXPECT_FALSE(system.press(1, 0x41424344)); // another application's signature
    EXPECT_FALSE(system.release(2, 0x41424344));
    EXPECT_EQ(firstFired, 1);
    EXPECT_EQ(secondFired, 1);
}

TEST(HotkeyManager, AsksForTheCombinationAtEachRegistrationOnly) {
    FakeHotkeySystem system;
    HotkeyManager::Combination stored{9, 768};
    int asked = 0;
    // The combination comes from a callable that captures stored by reference, so a later change
    // to stored is seen the next time the manager asks.
    HotkeyManager manager(
        system,
        [&] {
            ++asked;
            return stored;
        },
        1, [] {});
    EXPECT_EQ(asked, 0); // building registers nothing
    EXPECT_TRUE(system.hotkeys.empty());

    ASSERT_TRUE(manager.registerHotkey());
    // Changing the source leaves the live hot key on key 9; the registration below picks up key 12
    // and replaces it.
    stored = {12, 0x1000};
    EXPECT_EQ(system.hotkeys.begin()->second.keyCode, 9u);
    ASSERT_TRUE(manager.registerHotkey());
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(system.hotkeys.size(), 1u);
    EXPECT_EQ(system.hotkeys.begin()->second.keyCode, 12u);
    EXPECT_EQ(system.hotkeys.begin()->second.modifiers, 0x1000u);
}

TEST(HotkeyManager, TheMainHotkeyReadsTheSettingsAtItsNextRegistration) {
    FakeHotkeySystem system;
    UserDefaults defaults;
    AppSettings settings(defaults);
    HotkeyManager manager(system, settings, [] {});
    EXPECT_EQ(manager.identifier(), 1u);
    ASSERT_TRUE(manager.registerHotkey());
    EXPECT_EQ(system.hotkeys.begin()->second.keyCode, 9u); // the defaults: V with command and shift
    EXPECT_EQ(system.hotkeys.begin()->second.modifiers, 768u);

    // Written directly to the defaults, past the settings object. The live hot key keeps key 9
    // until registerHotkey() runs again.
    defaults.set(QStringLiteral("hotkeyKeyCode"), 12);
    EXPECT_EQ(system.hotkeys.begin()->second.keyCode, 9u);
    ASSERT_TRUE(manager.registerHotkey());
    EXPECT_EQ(system.hotkeys.begin()->second.keyCode, 12u);
}

TEST(HotkeyManager, AFailedRegistrationLeavesNothingInstalled) {
    FakeHotkeySystem system;
    system.taken.insert({9, 768});
    int fired = 0;
    HotkeyManager manager(system, 9, 768, 1, [&] { ++fired; });

    EXPECT_FALSE(manager.registerHotkey());
    EXPECT_FALSE(manager.isRegistered());
    // The handler must be gone as well as the hot key; a leftover one would accept the press below
    // and fire for a combination that was refused.
    EXPECT_EQ(system.handlerCount(), 0u);
    EXPECT_TRUE(system.hotkeys.empty());
    EXPECT_FALSE(system.press(1));
    EXPECT_EQ(fired, 0);

    // A registration that worked and then fails on a retry takes the old one down too.
    system.taken.clear();
    ASSERT_TRUE(manager.registerHotkey());
    // The fake does not add a manager's own hot keys to taken, so the refusal is staged by hand
    // while the first registration is still live.
    system.taken.insert({9, 768});
    EXPECT_FALSE(manager.registerHotkey());
    EXPECT_EQ(system.handlerCount(), 0u);
    EXPECT_TRUE(system.hotkeys.empty());
}

TEST(HotkeyManager, UnregisteringAndDestroyingRemoveEverything) {
    FakeHotkeySystem system;
    int fired = 0;
    {
        HotkeyManager manager(system, 9, 768, 1, [&] { ++fired; });
        ASSERT_TRUE(manager.registerHotkey());
        manager.unregisterHotkey();
        EXPECT_EQ(system.handlerCount(), 0u);
        EXPECT_TRUE(system.hotkeys.empty());
        manager.unregisterHotkey(); // twice is harmless
        // Registered once more so that the end of the scope destroys a manager with a live handler
        // and hot key; the checks after it depend on the destructor's cleanup.
        ASSERT_TRUE(manager.registerHotkey());
    }
    EXPECT_EQ(system.handlerCount(), 0u);
    EXPECT_TRUE(system.hotkeys.empty());
    EXPECT_FALSE(system.press(1));
    EXPECT_EQ(fired, 0);
}

TEST(HotkeyManager, AHandlerMayDestroyItsOwnManager) {
    FakeHotkeySystem system;
    int fired = 0;
    std::unique_ptr<HotkeyManager> manager;
    // The callback destroys the manager while its event is still being delivered. After the
    // callback returns, the manager's code must not touch its members, and the system must cope
    // with a handler that disappears during dispatch. The press still counts as handled.
    manager = std::make_unique<HotkeyManager>(system, 9, 768, 1, [&] {
        ++fired;
        manager.reset();
    });
    ASSERT_TRUE(manager->registerHotkey());
    EXPECT_TRUE(system.press(1));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(system.handlerCount(), 0u);
    EXPECT_FALSE(system.press(1));
}

} // namespace
