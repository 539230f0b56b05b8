/*
 * Keeps a copy of the chosen colour format and the history limit, and writes a change through to
 * the settings before it emits changed(). load() refreshes the copy without storing or trimming
 * anything, while a new limit also cuts the colour history at once.
 */
#include "app/settings/ColorSettingsModel.h"

#include "core/model/AppSettings.h"
#include "core/services/ColorHistoryStore.h"
#include "core/services/HotkeyManager.h"

#include <algorithm>

namespace brovik {

ColorSettingsModel::ColorSettingsModel(AppSettings& settings, ColorHistoryStore& colorHistory,
                                       QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , colorHistory_(colorHistory) {}

void ColorSettingsModel::load() {
    format_ = settings_.colorPickerFormat();
    historyLimit_ = int(settings_.colorHistoryLimit());
    emit changed();
}

QStringList ColorSettingsModel::formatTitles() {
    QStringList titles;
    for (const ColorFormat& format : ColorFormat::allCases())
        titles << format.rawValue();
    return titles;
}

void ColorSettingsModel::chooseFormat(int index) {
    const auto& formats = ColorFormat::allCases();
    // An index of -1, Qt's value for no row, is ignored like one past the end.
    if (index < 0 || index >= int(formats.size()))
        return;
    format_ = formats[size_t(index)];
    settings_.setColorPickerFormat(format_);
    emit changed();
}

void ColorSettingsModel::setHistoryLimit(int limit) {
    // Clamped first, so that the settings, the history and the page all get the same limit: 3
    // becomes 5 and 80 becomes 50.
    historyLimit_ = std::clamp(limit, minimumLimit, maximumLimit);
    settings_.setColorHistoryLimit(historyLimit_);
    colorHistory_.trim(historyLimit_);
    emit changed();
}

void ColorSettingsModel::stepHistoryLimit(int steps) {
    setHistoryLimit(historyLimit_ + steps * limitStep);
}

void ColorSettingsModel::clearColours() {
    colorHistory_.clear();
}

QString ColorSettingsModel::shortcutText() const {
    if (!settings_.colorPickerShortcutEnabled())
        return QStringLiteral("Off");
    return HotkeyManager::description(settings_.colorPickerKeyCode(), settings_.colorPickerModifiers());
}

// From 7, one step up gives (7 / 5 + 1) * 5 = 10 and one step down gives (11 / 5 - 1) * 5 = 5;
// from 10 they give 15 and 5.
int ColorSettingsModel::steppedLimit(int value, int steps) {
    // The multiple at or below the value going up, at or above it going down.
    const int base = steps > 0 ? value / limitStep : (value + limitStep - 1) / limitStep;
    return std::clamp((base + steps) * limitStep, minimumLimit, maximumLimit);
}

} // namespace brovik
