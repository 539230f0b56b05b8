// The shortcut recorders without a display: what a key press during a recording
// does, one recorder at a time, switches and Retry, a combination another program
// holds, and the texts shown.
#include "app/settings/ShortcutRecorderModel.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

using namespace brovik;

namespace {

// Each modifier is a bit of its own, so they combine with | in any order; all four together make
// 6912, the value expected for the K case below.
constexpr quint32 super = HotkeyManager::commandModifier;
constexpr quint32 shift = HotkeyManager::shiftModifier;
constexpr quint32 alt = HotkeyManager::optionModifier;
constexpr quint32 ctrl = HotkeyManager::controlModifier;

// Every recorder over in-memory settings; registering fails for the combinations
// another program holds, and the key listener counts how often it is on.
struct Recorders {
    // Starts from the real services over the settings and replaces only registration and
    // listening, so storing and reading shortcuts run through the application's own code.
    explicit Recorders(std::vector<ShortcutTarget> targets = {
                           ShortcutTarget::bar, ShortcutTarget::captureArea, ShortcutTarget::repeatArea,
                           ShortcutTarget::colorPicker}) {
        ShortcutRecorderModel::Services services = ShortcutRecorderModel::settingsServices(settings);
        services.registerAgain = [this](ShortcutTarget target) {
            ++registrations;
            // The combination is read back from the settings, not passed in, so the model has to
            // store a new one before it asks for registration.
            const HotkeyManager::Combination combination =
                ShortcutRecorderModel::settingsServices(settings).combination(target);
            const bool on = ShortcutRecorderModel::settingsServices(settings).enabled(target);
            // A switched-off shortcut counts as registered, as there is nothing to fail; one that
            // is on fails only if its exact pair of key and modifiers is held elsewhere.
            registered[target] = !on || !heldElsewhere.contains({combination.keyCode, combination.modifiers});
            return registered[target];
        };
        services.registered = [this](ShortcutTarget target) {
            // A target that was never tried counts as registered, so no warning shows before a
            // first attempt. Testing contains() first also keeps operator[] from adding an entry.
            return !registered.contains(target) || registered[target];
        };
        services.startListening = [this] {
            ++listeners;
            // The highest count is kept because a listener that overlapped another only for a
            // moment would not show in the final count.
            maxListeners = std::max(maxListeners, listeners);
        };
        services.stopListening = [this] { --listeners; };
        model = std::make_unique<ShortcutRecorderModel>(std::move(services), std::move(targets));
        model->load();
    }

    // Reads the settings directly, so a check of what was stored does not depend on what the model
    // displays.
    HotkeyManager::Combination stored(ShortcutTarget target) {
        return ShortcutRecorderModel::settingsServices(settings).combination(target);
    }

    UserDefaults defaults;
    AppSettings settings{defaults};
    // Pairs of key code and modifiers that another program is taken to hold.
    std::set<std::pair<quint32, quint32>> heldElsewhere;
    std::map<ShortcutTarget, bool> registered;
    int registrations = 0;
    int listeners = 0;
    int maxListeners = 0;
    // Declared last, so it is destroyed first: a model that goes while recording still calls
    // stopListening, which changes `listeners`.
    std::unique_ptr<ShortcutRecorderModel> model;
};

} // namespace

TEST(ShortcutRecorder, KeyPressesDuringARecordingOfTheBar) {
    struct Case {
        const char* name;
        quint32 keyCode;
        quint32 modifiers;
        // What keyPressed() returns: true means the recorder used the key, false that the press
        // goes on to whoever else wants it.
        bool taken;
        // A press that is not accepted leaves the recording open, so the user can try again;
        // storing and cancelling both end it.
        bool stillRecording;
        HotkeyManager::Combination stored;
        QString label;
    };
    // The bar's shortcut when nothing is stored yet, shown as Super+Shift+V.
    const HotkeyManager::Combination unchanged{9, super | shift};
    // Labels list the modifiers in a fixed order, Super, Alt, Shift, Ctrl, so Ctrl+Shift+V reads
    // "Shift+Ctrl+V". Unknown flags are masked off before the press is judged: ctrl | 0x10000 is
    // stored as plain ctrl, and 0x10000 | 0x400 leaves no modifier at all.
    const Case cases[] = {
        {"V alone passes through", 9, 0, false, true, unchanged, QStringLiteral("Super+Shift+V")},
        {"Shift+V is refused: it types", 9, shift, false, true, unchanged, QStringLiteral("Super+Shift+V")},
        {"Ctrl+Shift+V is stored",
         9,
         ctrl | shift,
         true,
         false,
         {9, ctrl | shift},
         QStringLiteral("Shift+Ctrl+V")},
        {"all four modifiers with K",
         40,
         super | alt | shift | ctrl,
         true,
         false,
         {40, 6912},
         QStringLiteral("Super+Alt+Shift+Ctrl+K")},
        {"Super+Alt+B", 11, super | alt, true, false, {11, super | alt}, QStringLiteral("Super+Alt+B")},
        {"a key outside the name table",
         122,
         super,
         true,
         false,
         {122, super},
         QStringLiteral("Super+key122")},
        {"Escape cancels", 53, 0, true, false, unchanged, QStringLiteral("Super+Shift+V")},
        {"Super+Escape cancels too", 53, super, true, false, unchanged, QStringLiteral("Super+Shift+V")},
        // Caps Lock, the numeric pad and the like are not modifiers of a shortcut.
        {"other flags alone pass through", 9, 0x10000 | 0x400, false, true, unchanged,
         QStringLiteral("Super+Shift+V")},
        {"other flags are left out", 9, ctrl | 0x10000, true, false, {9, ctrl}, QStringLiteral("Ctrl+V")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorders recorders;
        recorders.model->start(ShortcutTarget::bar);
        // The field shows the prompt while recording, whereas label() goes on giving the stored
        // combination.
        EXPECT_EQ(recorders.model->combinationText(ShortcutTarget::bar), QStringLiteral("Press keys…"));
        // No kind of key is given, so the default applies, under which V needs more than Shift.
        EXPECT_EQ(recorders.model->keyPressed(c.keyCode, c.modifiers), c.taken);
        EXPECT_EQ(recorders.model->isRecording(ShortcutTarget::bar), c.stillRecording);
        EXPECT_EQ(recorders.stored(ShortcutTarget::bar), c.stored);
        EXPECT_EQ(recorders.model->label(ShortcutTarget::bar), c.label);
        // The listener has to stay on exactly as long as the recording does.
        EXPECT_EQ(recorders.listeners, c.stillRecording ? 1 : 0);
        // Registered again only when something was stored.
        EXPECT_EQ(recorders.registrations, c.stored == unchanged ? 0 : 1);
    }
}

// A key that types, held with nothing but Shift, would be taken from every
// program's typing ("aVb" would type "ab"): the recorder refuses it and says
// why, and goes on recording; a function key types nothing and may stand alone.
TEST(ShortcutRecorder, RefusesTypingKeysWithoutCtrlAltOrSuperAndSaysWhy) {
    using Kind = ShortcutRecorderModel::KeyKind;
    struct Case {
        const char* name;
        quint32 keyCode;
        quint32 modifiers;
        Kind kind;
        bool stored;
    };
    // Keys that type need Ctrl, Alt or Super: Shift+V is refused and Alt+V stored. Function keys
    // are stored with Shift or with nothing.
    const Case cases[] = {
        {"Shift+V", 9, shift, Kind::typing, false}, {"V", 9, 0, Kind::typing, false},
        {"F5", 96, 0, Kind::function, true},        {"Shift+F5", 96, shift, Kind::function, true},
        {"Alt+V", 9, alt, Kind::typing, true},
    };
    for (const ShortcutTarget target : {ShortcutTarget::repeatArea, ShortcutTarget::colorPicker}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " for target " + std::to_string(int(target)));
            Recorders recorders;
            const HotkeyManager::Combination before = recorders.stored(target);
            recorders.model->start(target);
            EXPECT_EQ(recorders.model->keyPressed(c.keyCode, c.modifiers, c.kind), c.stored);
            if (c.stored) {
                EXPECT_EQ(recorders.stored(target), (HotkeyManager::Combination{c.keyCode, c.modifiers}));
                EXPECT_FALSE(recorders.model->refusal(target));
                // What follows concerns refusals only.
                continue;
            }
            EXPECT_EQ(recorders.stored(target), before);
            EXPECT_TRUE(recorders.model->isRecording(target));
            const std::optional<QString> refusal = recorders.model->refusal(target);
            ASSERT_TRUE(refusal);
            // The message names the combination just pressed, not the stored one.
            EXPECT_TRUE(refusal->startsWith(HotkeyManager::description(c.keyCode, c.modifiers)));
            EXPECT_TRUE(refusal->contains(QStringLiteral("Ctrl, Alt or Super")));
            // Only the recorder that refused says so, until the recording ends.
            EXPECT_FALSE(recorders.model->refusal(ShortcutTarget::bar));
            // Ending the recording clears the message too, so it does not stay beside a shortcut
            // that is in order.
            recorders.model->stop();
            EXPECT_FALSE(recorders.model->refusal(target));
        }
    }
}

TEST(ShortcutRecorder, EachRecorderStoresItsOwnShortcut) {
    for (const ShortcutTarget target : {ShortcutTarget::bar, ShortcutTarget::captureArea,
                                        ShortcutTarget::repeatArea, ShortcutTarget::colorPicker}) {
        SCOPED_TRACE(int(target));
        Recorders recorders;
        // Taken before the recording, so that the loop below notices a change to any recorder
        // other than the one in use.
        std::map<ShortcutTarget, HotkeyManager::Combination> before;
        for (const ShortcutTarget other : recorders.model->targets())
            before[other] = recorders.stored(other);
        recorders.model->start(target);
        // Key 31 is shown as O, and with these modifiers the label puts Alt before Ctrl.
        EXPECT_TRUE(recorders.model->keyPressed(31, ctrl | alt));
        for (const ShortcutTarget other : recorders.model->targets())
            EXPECT_EQ(recorders.stored(other),
                      (other == target ? HotkeyManager::Combination{31, ctrl | alt} : before[other]));
        EXPECT_EQ(recorders.model->label(target), QStringLiteral("Alt+Ctrl+O"));
    }
}

TEST(ShortcutRecorder, OneRecorderRecordsAtATimeWithOneListener) {
    Recorders recorders;
    recorders.model->start(ShortcutTarget::bar);
    // Starting a second recorder cancels the first without storing, which puts its combination and
    // button title back.
    recorders.model->start(ShortcutTarget::captureArea);
    EXPECT_FALSE(recorders.model->isRecording(ShortcutTarget::bar));
    EXPECT_EQ(recorders.model->combinationText(ShortcutTarget::bar), QStringLiteral("Super+Shift+V"));
    EXPECT_EQ(recorders.model->buttonTitle(ShortcutTarget::bar), QStringLiteral("Change…"));
    EXPECT_EQ(recorders.model->buttonTitle(ShortcutTarget::captureArea), QStringLiteral("Cancel"));
    // The colour picker's recorder stops the page's, and the reverse.
    recorders.model->start(ShortcutTarget::colorPicker);
    EXPECT_EQ(recorders.model->recording(), ShortcutTarget::colorPicker);
    // toggle() on a recorder that is not recording starts it, even while another one records.
    recorders.model->toggle(ShortcutTarget::repeatArea);
    EXPECT_EQ(recorders.model->recording(), ShortcutTarget::repeatArea);
    // Four recordings were started in turn, yet two listeners were never on together. Turning the
    // new one on before the old one off would give 2 here.
    EXPECT_EQ(recorders.maxListeners, 1);
    EXPECT_EQ(recorders.listeners, 1);
    // The second press of the button cancels.
    recorders.model->toggle(ShortcutTarget::repeatArea);
    EXPECT_EQ(recorders.model->recording(), std::nullopt);
    EXPECT_EQ(recorders.listeners, 0);
    // Nothing records now: key presses go on as usual.
    EXPECT_FALSE(recorders.model->keyPressed(9, super));
    // Switching between recorders and cancelling must not register anything, as no combination
    // changed.
    EXPECT_EQ(recorders.registrations, 0);
}

TEST(ShortcutRecorder, APageThatDisappearsStopsItsRecordingAndStoresNothing) {
    Recorders recorders;
    recorders.model->start(ShortcutTarget::captureArea);
    // Hiding has to end the recording, or the listener would go on taking key presses for a page
    // nobody sees.
    recorders.model->hide();
    EXPECT_EQ(recorders.listeners, 0);
    EXPECT_FALSE(recorders.model->keyPressed(11, super | alt));
    // Still the combination that capture area starts out with, key 19 with Super and Shift.
    EXPECT_EQ(recorders.stored(ShortcutTarget::captureArea), (HotkeyManager::Combination{19, super | shift}));
    // Shown again: the stored combinations, changed meanwhile elsewhere too.
    recorders.settings.setHotkeyKeyCode(11);
    // Only the key code was changed, to 11, so the text becomes Super+Shift+B with the modifiers
    // as they were. load() is what brings in a change made outside the model.
    recorders.model->load();
    EXPECT_EQ(recorders.model->combinationText(ShortcutTarget::bar), QStringLiteral("Super+Shift+B"));
    // Gone while recording: the listener goes with it.
    recorders.model->start(ShortcutTarget::bar);
    // No stop() or hide() comes first, so the destructor itself has to turn the listener off.
    recorders.model.reset();
    EXPECT_EQ(recorders.listeners, 0);
}

TEST(ShortcutRecorder, ACombinationHeldElsewhereIsStoredWithItsWarningAndRetry) {
    struct Case {
        ShortcutTarget target;
        // Whether the recorder offers a Retry button; capture area and the colour picker do.
        bool retry;
    };
    for (const Case& c : {Case{ShortcutTarget::bar, false}, Case{ShortcutTarget::captureArea, true},
                          Case{ShortcutTarget::repeatArea, false}, Case{ShortcutTarget::colorPicker, true}}) {
        SCOPED_TRACE(int(c.target));
        Recorders recorders;
        recorders.heldElsewhere.insert({11, super | alt});
        recorders.model->start(c.target);
        // The press is accepted and stored although registering fails. The failure shows as a
        // warning, and the choice is not undone.
        EXPECT_TRUE(recorders.model->keyPressed(11, super | alt));
        EXPECT_EQ(recorders.stored(c.target), (HotkeyManager::Combination{11, super | alt}));
        EXPECT_EQ(recorders.model->label(c.target), QStringLiteral("Super+Alt+B"));
        EXPECT_TRUE(recorders.model->showsWarning(c.target));
        EXPECT_EQ(ShortcutRecorderModel::hasRetry(c.target), c.retry);
        // The other program lets it go; Retry registers it.
        recorders.heldElsewhere.clear();
        // retry() works for the targets without a button as well, so each of the four can be
        // checked the same way.
        recorders.model->retry(c.target);
        EXPECT_FALSE(recorders.model->showsWarning(c.target));
    }
}

TEST(ShortcutRecorder, SwitchingAShortcutOffUnregistersItHidesItsWarningAndStopsItsRecording) {
    Recorders recorders;
    // This is capture area's own starting combination, so its next registration fails.
    recorders.heldElsewhere.insert({19, super | shift});
    // Used here to force a first attempt; until one is made the fixture reports the shortcut as
    // registered and no warning shows.
    recorders.model->retry(ShortcutTarget::captureArea);
    ASSERT_TRUE(recorders.model->showsWarning(ShortcutTarget::captureArea));
    recorders.model->start(ShortcutTarget::captureArea);
    // Switching off does three things at once: it stores the switch, hides the warning and ends
    // the recording with its listener.
    recorders.model->setEnabled(ShortcutTarget::captureArea, false);
    EXPECT_FALSE(recorders.settings.captureAreaShortcutEnabled());
    EXPECT_FALSE(recorders.model->isEnabled(ShortcutTarget::captureArea));
    EXPECT_FALSE(recorders.model->showsWarning(ShortcutTarget::captureArea));
    EXPECT_EQ(recorders.model->recording(), std::nullopt);
    EXPECT_EQ(recorders.listeners, 0);
    // A switched-off recorder does not start.
    recorders.model->start(ShortcutTarget::captureArea);
    EXPECT_EQ(recorders.model->recording(), std::nullopt);
    // On again: registered again, and the warning is back while the other program holds it.
    recorders.model->setEnabled(ShortcutTarget::captureArea, true);
    EXPECT_TRUE(recorders.settings.captureAreaShortcutEnabled());
    // Switching on tries to register again, and the combination is still in `heldElsewhere`, so
    // the attempt fails as before.
    EXPECT_TRUE(recorders.model->showsWarning(ShortcutTarget::captureArea));
}

TEST(ShortcutRecorder, TheHintAndTheBarsDimmedTextFollowWhichRecorderRecords) {
    struct Case {
        // Empty for the case in which nothing records.
        std::optional<ShortcutTarget> recording;
        QString hint;
        bool barDimmed;
    };
    // The hint and the dimming go together: both react to the bar's and the repeat area's
    // recorders and to neither of the others. Capture area leaves them alone although it belongs
    // to the same model.
    const Case cases[] = {
        {std::nullopt, ShortcutRecorderModel::idleHint(), false},
        {ShortcutTarget::bar, ShortcutRecorderModel::recordingHint(), true},
        {ShortcutTarget::repeatArea, ShortcutRecorderModel::recordingHint(), true},
        {ShortcutTarget::captureArea, ShortcutRecorderModel::idleHint(), false},
        // The colour section has a hint of its own.
        {ShortcutTarget::colorPicker, ShortcutRecorderModel::idleHint(), false},
    };
    for (const Case& c : cases) {
        Recorders recorders;
        if (c.recording)
            recorders.model->start(*c.recording);
        EXPECT_EQ(recorders.model->hint(), c.hint);
        EXPECT_EQ(recorders.model->barTextDimmed(), c.barDimmed);
        // The bar's recorder keeps its combination and "Change…" while another records.
        if (c.recording != ShortcutTarget::bar) {
            EXPECT_EQ(recorders.model->combinationText(ShortcutTarget::bar), QStringLiteral("Super+Shift+V"));
            EXPECT_EQ(recorders.model->buttonTitle(ShortcutTarget::bar), QStringLiteral("Change…"));
        }
    }
    // The exact wording is checked once here; the table above compares only which of the two hints
    // is shown.
    EXPECT_EQ(ShortcutRecorderModel::recordingHint(),
              QStringLiteral("Press a key with Super, Shift, Alt or Ctrl. Escape cancels."));
}

TEST(ShortcutRecorder, TheColourPagesRecorderHasItsOwnState) {
    // Two sets of settings and models, standing for two pages open side by side.
    Recorders page;
    // This model is given a single target, so it knows no other recorder.
    Recorders colours{{ShortcutTarget::colorPicker}};
    // A target the model was not given is ignored: nothing starts and no listener is turned on for
    // it.
    colours.model->start(ShortcutTarget::bar);
    EXPECT_EQ(colours.model->recording(), std::nullopt);
    colours.model->start(ShortcutTarget::colorPicker);
    EXPECT_TRUE(colours.model->isRecording(ShortcutTarget::colorPicker));
    // Recording is the state of one model, so the other page's recorder for the same shortcut
    // stays idle.
    EXPECT_FALSE(page.model->isRecording(ShortcutTarget::colorPicker));
    EXPECT_TRUE(colours.model->keyPressed(8, ctrl | shift));
    EXPECT_EQ(colours.model->label(ShortcutTarget::colorPicker), QStringLiteral("Shift+Ctrl+C"));
}
