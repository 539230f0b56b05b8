#pragma once

#include "app/settings/ColorSettingsModel.h"
#include "app/settings/SettingsKit.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brovik {

// The Colours page over its model.
class ColorSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    ColorSettingsPage(AppSettings& settings, ColorHistoryStore& colorHistory, QWidget* parent = nullptr);

    ColorSettingsModel& model() { return model_; }
    void load() override { model_.load(); }

    QComboBox* formatPicker() const { return format_; }
    QSpinBox* limitStepper() const { return limit_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* shortcutLabel() const { return shortcut_; }

private:
    void update();

    ColorSettingsModel model_;
    QComboBox* format_;
    QLabel* shortcut_;
    QSpinBox* limit_;
    QPushButton* clear_;
};

} // namespace brovik
