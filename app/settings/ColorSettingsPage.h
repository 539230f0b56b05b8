/*
 * Declares the page widget, which owns a colour model, a shortcut model and the key listener used
 * while a shortcut is recorded. Callers reach the models and the main widgets through accessors,
 * and load() has both models load again.
 */
#pragma once

#include "app/settings/ColorSettingsModel.h"
#include "app/settings/SettingsKit.h"
#include "app/settings/ShortcutRecorderWidgets.h"

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brovik {

// The Colours page over its model.
class ColorSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    // The colour picker's shortcut is recorded through `shortcuts` (the settings
    // alone when none are given); `suspendHotkeys(true)` while it records.
    ColorSettingsPage(AppSettings& settings, ColorHistoryStore& colorHistory,
                      ShortcutRecorderModel::Services shortcuts = {},
                      std::function<void(bool)> suspendHotkeys = {}, QWidget* parent = nullptr);
    ~ColorSettingsPage() override;

    ColorSettingsModel& model() { return model_; }
    ShortcutRecorderModel& shortcutModel() { return shortcutModel_; }
    void load() override {
        model_.load();
        shortcutModel_.load();
    }

    QComboBox* formatPicker() const { return format_; }
    QSpinBox* limitStepper() const { return limit_; }
    QPushButton* clearButton() const { return clear_; }
    ColorPickerShortcutSection* shortcutSection() const { return shortcut_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void update();

    ColorSettingsModel model_;
    ShortcutRecorderModel shortcutModel_;
    // Must stay below shortcutModel_: it is constructed with that model's address and is destroyed
    // before it. The model's start and stop functions refer back to it, hence the hide() call in
    // the destructor.
    ShortcutKeyListener listener_;
    QComboBox* format_;
    ColorPickerShortcutSection* shortcut_;
    QSpinBox* limit_;
    QPushButton* clear_;
};

} // namespace brovik
