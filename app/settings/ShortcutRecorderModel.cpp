/*
 * Keeps a copy of each shortcut's label, switch and registration, and moves at most one of them at
 * a time into a recording state. A key press offered during a recording either cancels it, is
 * refused with a reason, or ends it and is stored and registered. The outside work goes through
 * the functions in Services, so the model itself knows neither the keyboard nor the settings.
 * After a change the copies are read again from those functions and changed() is emitted, which
 * tells views to read everything anew.
 */
#include "app/settings/ShortcutRecorderModel.h"

#include "core/model/AppSettings.h"
#include "core/support/Logging.h"

#include <algorithm>

namespace brovik {

// The functions keep a reference to the settings, so the settings must outlive every copy of the
// returned services. startListening and stopListening stay empty here; the model checks these two
// before calling them, while the others are called unchecked and must be set.
ShortcutRecorderModel::Services ShortcutRecorderModel::settingsServices(AppSettings& settings) {
    Services services;
    services.combination = [&settings](ShortcutTarget target) -> HotkeyManager::Combination {
        switch (target) {
        case ShortcutTarget::bar:
            return {settings.hotkeyKeyCode(), settings.hotkeyModifiers()};
        case ShortcutTarget::captureArea:
            return {settings.captureAreaKeyCode(), settings.captureAreaModifiers()};
        case ShortcutTarget::repeatArea:
            return {settings.repeatAreaKeyCode(), settings.repeatAreaModifiers()};
        case ShortcutTarget::colorPicker:
            return {settings.colorPickerKeyCode(), settings.colorPickerModifiers()};
        }
        // Reached only by a value outside the four enumerators.
        return {};
    };
    services.store = [&settings](ShortcutTarget target, HotkeyManager::Combination combination) {
        switch (target) {
        case ShortcutTarget::bar:
            settings.setHotkeyKeyCode(combination.keyCode);
            settings.setHotkeyModifiers(combination.modifiers);
            break;
        case ShortcutTarget::captureArea:
            settings.setCaptureAreaKeyCode(combination.keyCode);
            settings.setCaptureAreaModifiers(combination.modifiers);
            break;
        case ShortcutTarget::repeatArea:
            settings.setRepeatAreaKeyCode(combination.keyCode);
            settings.setRepeatAreaModifiers(combination.modifiers);
            break;
        case ShortcutTarget::colorPicker:
            settings.setColorPickerKeyCode(combination.keyCode);
            settings.setColorPickerModifiers(combination.modifiers);
            break;
        }
    };
    services.enabled = [&settings](ShortcutTarget target) {
        switch (target) {
        case ShortcutTarget::bar:
            return true;
        case ShortcutTarget::captureArea:
            return settings.captureAreaShortcutEnabled();
        case ShortcutTarget::repeatArea:
            return settings.repeatAreaShortcutEnabled();
        case ShortcutTarget::colorPicker:
            return settings.colorPickerShortcutEnabled();
        }
        return true;
    };
    services.setEnabled = [&settings](ShortcutTarget target, bool enabled) {
        switch (target) {
        case ShortcutTarget::bar:
            // The bar has no switch in the settings, so a request to turn it off is dropped, in
            // step with enabled(), which answers true for it.
            break;
        case ShortcutTarget::captureArea:
            settings.setCaptureAreaShortcutEnabled(enabled);
            break;
        case ShortcutTarget::repeatArea:
            settings.setRepeatAreaShortcutEnabled(enabled);
            break;
        case ShortcutTarget::colorPicker:
            settings.setColorPickerShortcutEnabled(enabled);
            break;
        }
    };
    services.registerAgain = [](ShortcutTarget) { return true; };
    services.registered = [](ShortcutTarget) { return true; };
    return services;
}

// No service is called here, so the objects behind the services may still be under construction.
// Until load() runs, the labels are empty and each recorder counts as enabled and registered.
ShortcutRecorderModel::ShortcutRecorderModel(Services services, std::vector<ShortcutTarget> targets,
                                             QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , targets_(std::move(targets)) {
    for (const ShortcutTarget target : targets_)
        recorders_.push_back({target, {}, true, true, std::nullopt});
}

// The listener is stopped directly and not through stop(), so that no changed() goes out during
// destruction.
ShortcutRecorderModel::~ShortcutRecorderModel() {
    // No key listener outlives the recorders.
    if (recording_ && services_.stopListening)
        services_.stopListening();
}

// Returns null for a shortcut this page does not have. The pointer stays valid because recorders_
// is filled in the constructor and does not grow afterwards.
ShortcutRecorderModel::Recorder* ShortcutRecorderModel::find(ShortcutTarget target) {
    const auto it = std::ranges::find(recorders_, target, &Recorder::target);
    return it == recorders_.end() ? nullptr : &*it;
}

const ShortcutRecorderModel::Recorder* ShortcutRecorderModel::find(ShortcutTarget target) const {
    const auto it = std::ranges::find(recorders_, target, &Recorder::target);
    return it == recorders_.end() ? nullptr : &*it;
}

// Reads the services into the recorders but emits nothing: callers emit changed() once the whole
// picture is up to date. Refusals and the current recording are left alone.
void ShortcutRecorderModel::refresh() {
    for (Recorder& recorder : recorders_) {
        const HotkeyManager::Combination combination = services_.combination(recorder.target);
        recorder.label = HotkeyManager::description(combination.keyCode, combination.modifiers);
        // The bar is enabled whatever the service says; the service is not even asked.
        recorder.enabled = recorder.target == ShortcutTarget::bar || services_.enabled(recorder.target);
        recorder.registered = services_.registered(recorder.target);
    }
}

void ShortcutRecorderModel::load() {
    refresh();
    emit changed();
}

// An unknown or switched-off shortcut is ignored, and a recording under way elsewhere then
// continues.
void ShortcutRecorderModel::start(ShortcutTarget target) {
    const Recorder* recorder = find(target);
    if (!recorder || !recorder->enabled)
        return;
    // Ends the previous recording first, which also clears its refusal and releases the listener.
    // When there was one, changed() is emitted twice: once for the end and once for the new start.
    stop();
    recording_ = target;
    if (services_.startListening)
        services_.startListening();
    emit changed();
}

// Does nothing when no recording runs, so page hiding and destruction can call it freely.
void ShortcutRecorderModel::stop() {
    if (!recording_)
        return;
    // Cleared before the listener is stopped, so a call that comes back here meanwhile returns at
    // once.
    recording_.reset();
    // A refusal speaks of the recording that ended.
    for (Recorder& recorder : recorders_)
        recorder.refusal.reset();
    if (services_.stopListening)
        services_.stopListening();
    emit changed();
}

void ShortcutRecorderModel::toggle(ShortcutTarget target) {
    if (isRecording(target))
        stop();
    else
        start(target);
}

// Without a recording each key is let through. Escape is tested before the modifiers are looked
// at, so it can never be stored, even as Ctrl+Escape.
bool ShortcutRecorderModel::keyPressed(quint32 keyCode, quint32 modifiers, KeyKind kind) {
    if (!recording_)
        return false;
    if (keyCode == escapeKeyCode) {
        stop();
        return true;
    }
    // Bits other than the four recorded modifiers are dropped, so they end up neither in the
    // stored mask nor in the label.
    const quint32 mask = modifiers & recordedModifiers;
    // A copy is needed because stop() below empties recording_.
    const ShortcutTarget target = *recording_;
    // Shift is removed before the test, since Shift with a letter is still typing. Shift+A leaves
    // 0 and is refused; Ctrl+Shift+A leaves the Ctrl bit and is accepted; Shift+F5 leaves 0 but is
    // accepted as a function key.
    if ((mask & ~HotkeyManager::shiftModifier) == 0 && kind != KeyKind::function) {
        // Held by the shortcut, the key would no longer type in any program.
        if (Recorder* recorder = find(target)) {
            recorder->refusal = QStringLiteral("%1 is needed for typing: add Ctrl, Alt or Super (function "
                                               "keys work alone).")
                                    .arg(HotkeyManager::description(keyCode, mask));
            emit changed();
        }
        // The recording stays open, so the next key press is judged afresh and a further refusal
        // replaces this text.
        return false;
    }
    // Listening ends first, so that the shortcut is registered with the keyboard
    // back in its usual state.
    stop();
    // Stored before registering, because registerAgain works from the settings and would otherwise
    // register the old combination.
    services_.store(target, {keyCode, mask});
    if (!services_.registerAgain(target))
        qCWarning(lcBrovik,
                  "Brovik: the shortcut %s is stored, but it cannot be registered (another program "
                  "holds it)",
                  qPrintable(HotkeyManager::description(keyCode, mask)));
    // Comes after the registration so that the flag read back belongs to the new combination. The
    // changed() sent by stop() above still showed the old label; the one below shows the new one.
    refresh();
    emit changed();
    return true;
}

std::optional<QString> ShortcutRecorderModel::refusal(ShortcutTarget target) const {
    const Recorder* recorder = find(target);
    return recorder ? recorder->refusal : std::nullopt;
}

// Ignores the bar, which cannot be switched off, and shortcuts this page does not have.
void ShortcutRecorderModel::setEnabled(ShortcutTarget target, bool enabled) {
    if (target == ShortcutTarget::bar || !find(target))
        return;
    // A switched-off recorder cannot be cancelled with its button.
    if (!enabled && isRecording(target))
        stop();
    services_.setEnabled(target, enabled);
    // Called for switching off as well as on. Its result is not used here, since refresh() reads
    // the registration back.
    services_.registerAgain(target);
    refresh();
    emit changed();
}

// Stores nothing: the same combination is tried again, and the warning goes if registered() now
// answers true.
void ShortcutRecorderModel::retry(ShortcutTarget target) {
    if (!find(target))
        return;
    services_.registerAgain(target);
    refresh();
    emit changed();
}

QString ShortcutRecorderModel::label(ShortcutTarget target) const {
    const Recorder* recorder = find(target);
    return recorder ? recorder->label : QString();
}

QString ShortcutRecorderModel::combinationText(ShortcutTarget target) const {
    return isRecording(target) ? pressKeysText() : label(target);
}

QString ShortcutRecorderModel::buttonTitle(ShortcutTarget target) const {
    return isRecording(target) ? QStringLiteral("Cancel") : QStringLiteral("Change…");
}

bool ShortcutRecorderModel::isEnabled(ShortcutTarget target) const {
    const Recorder* recorder = find(target);
    return recorder && recorder->enabled;
}

// An unknown shortcut counts as registered here and as disabled in isEnabled(), so showsWarning()
// is false for it.
bool ShortcutRecorderModel::isRegistered(ShortcutTarget target) const {
    const Recorder* recorder = find(target);
    return !recorder || recorder->registered;
}

// A switched-off shortcut never warns, even if its last registration failed.
bool ShortcutRecorderModel::showsWarning(ShortcutTarget target) const {
    return isEnabled(target) && !isRegistered(target);
}

// Matches the warnings that have a Retry button beside them; the bar and repeat-area warnings are
// text alone.
bool ShortcutRecorderModel::hasRetry(ShortcutTarget target) {
    return target == ShortcutTarget::captureArea || target == ShortcutTarget::colorPicker;
}

QString ShortcutRecorderModel::warningText(ShortcutTarget target) {
    switch (target) {
    case ShortcutTarget::bar:
        return QStringLiteral("This shortcut is already in use. Choose another combination.");
    case ShortcutTarget::captureArea:
        return QStringLiteral("Capture shortcut unavailable. Disable it in the other screenshot app using "
                              "it, or choose another combination.");
    case ShortcutTarget::repeatArea:
        return QStringLiteral("Repeat-area shortcut unavailable. Choose another combination.");
    case ShortcutTarget::colorPicker:
        return QStringLiteral("Quit Quellitor or choose another combination.");
    }
    return {};
}

QString ShortcutRecorderModel::hint() const {
    // While nothing records, the empty optional equals neither target and the idle hint is chosen.
    // The capture-area recorder keeps the idle hint too, and the colour picker's section shows a
    // recording hint of its own.
    const bool pageRecording = recording_ == ShortcutTarget::bar || recording_ == ShortcutTarget::repeatArea;
    return pageRecording ? recordingHint() : idleHint();
}

bool ShortcutRecorderModel::barTextDimmed() const {
    return recording_ == ShortcutTarget::bar || recording_ == ShortcutTarget::repeatArea;
}

QString ShortcutRecorderModel::pressKeysText() {
    return QStringLiteral("Press keys…");
}

QString ShortcutRecorderModel::recordingHint() {
    return QStringLiteral("Press a key with Super, Shift, Alt or Ctrl. Escape cancels.");
}

QString ShortcutRecorderModel::idleHint() {
    return QStringLiteral("Choose a shortcut with Super, Shift, Alt or Ctrl.");
}

} // namespace brovik
