#pragma once

#include "app/settings/SettingsKit.h"
#include "app/settings/ShortcutRecorderModel.h"
#include "app/settings/ShortcutRecorderWidgets.h"

#include <functional>

class QLabel;
class QPushButton;

namespace brovik {

// The Shortcuts page: a recorder for each of the application's global shortcuts
// (the bar, capturing an area, repeating the last area, the colour picker), the
// capture switches, the warnings of shortcuts that cannot be registered and the
// hint on how to record.
class ShortcutsSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    // `suspendHotkeys(true)` while a recorder records, false after.
    ShortcutsSettingsPage(ShortcutRecorderModel::Services services, std::function<void(bool)> suspendHotkeys,
                          QWidget* parent = nullptr);
    ~ShortcutsSettingsPage() override;

    ShortcutRecorderModel& model() { return model_; }
    void load() override { model_.load(); }

    ShortcutRecorderControl* recorder(ShortcutTarget target) const;
    SettingsToggleRow* captureSwitch() const { return captureSwitch_; }
    SettingsToggleRow* repeatSwitch() const { return repeatSwitch_; }
    ColorPickerShortcutSection* colorSection() const { return colorSection_; }
    QLabel* barWarning() const { return barWarning_; }
    QLabel* repeatWarning() const { return repeatWarning_; }
    QWidget* captureWarning() const { return captureWarning_; }
    QPushButton* captureRetry() const { return captureRetry_; }
    QLabel* hint() const { return hint_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void update();

    ShortcutRecorderModel model_;
    ShortcutKeyListener listener_;
    ShortcutRecorderControl* bar_;
    ShortcutRecorderControl* capture_;
    ShortcutRecorderControl* repeat_;
    SettingsToggleRow* captureSwitch_;
    SettingsToggleRow* repeatSwitch_;
    ColorPickerShortcutSection* colorSection_;
    QLabel* repeatWarning_;
    QWidget* captureWarning_;
    QPushButton* captureRetry_;
    QLabel* hint_;
    QLabel* barWarning_;
};

} // namespace brovik
