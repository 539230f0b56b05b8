/*
 * Declares a settings page that owns its model by value and holds raw pointers to the widgets that
 * show it. Opening the page goes through load(), which only forwards to the model. The read
 * accessors hand out the page's own widgets, not copies, so a caller that changes one changes the
 * live page.
 */
#pragma once

#include "app/settings/GeneralSettingsModel.h"
#include "app/settings/SettingsKit.h"

// Forward declarations are enough because this header only stores and returns pointers; code that
// calls into these widgets must include the Qt headers itself.
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brovik {

// The General page over its model.
class GeneralSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit GeneralSettingsPage(GeneralSettingsModel::Environment environment, QWidget* parent = nullptr);

    // The reference points at a member, so it is valid only as long as the page.
    GeneralSettingsModel& model() { return model_; }
    void load() override { model_.load(); }

    SettingsToggleRow* openAtLoginRow() const { return openAtLogin_; }
    SettingsToggleRow* trayIconRow() const { return trayIcon_; }
    SettingsToggleRow* taskbarRow() const { return taskbar_; }
    QLabel* loginErrorLabel() const { return loginError_; }
    QLabel* noIconHintLabel() const { return noIconHint_; }
    QComboBox* positionPicker() const { return position_; }
    QComboBox* previewPicker() const { return preview_; }
    SettingsToggleRow* carouselAfterCaptureRow() const { return carouselAfterCapture_; }
    SettingsToggleRow* plainTextRow() const { return plainText_; }
    SettingsToggleRow* automaticChecksRow() const { return automaticChecks_; }
    // Whether "Check for updates automatically" is offered: not while the
    // updater has nowhere to look for updates (the version row stays).
    void setAutomaticChecksOffered(bool offered);
    QComboBox* toolPicker() const { return tool_; }
    QSpinBox* strokeWidthStepper() const { return strokeWidth_; }
    SettingsRow* saveFolderRow() const { return saveFolder_; }
    QPushButton* resetFolderButton() const { return resetFolder_; }
    QPushButton* chooseFolderButton() const { return chooseFolder_; }
    QWidget* updatesSection() const { return updates_; }
    QWidget* pasteAccessSection() const { return pasteAccess_; }

protected:
    // Qt delivers every event of the widget here first, so whatever is not fully handled has to go
    // on to the base class, which dispatches painting, input and the rest.
    bool event(QEvent* event) override;

private:
    // Hides the inherited QWidget::update() overloads by name: inside this class a plain update()
    // call is this method, not a repaint request.
    void update();

    // Declared before the widget pointers, so it is already constructed when they are initialised.
    GeneralSettingsModel model_;
    SettingsToggleRow* openAtLogin_;
    SettingsToggleRow* trayIcon_;
    SettingsToggleRow* taskbar_;
    QLabel* loginError_;
    QLabel* noIconHint_;
    QWidget* updates_;
    SettingsToggleRow* automaticChecks_;
    SettingsSeparator* updatesSeparator_;
    // Starts true, so the row counts as offered until setAutomaticChecksOffered() is told
    // otherwise.
    bool automaticChecksOffered_ = true;
    SettingsRow* version_;
    QPushButton* checkNow_;
    QComboBox* position_;
    SettingsToggleRow* directPaste_;
    SettingsToggleRow* plainText_;
    QComboBox* preview_;
    SettingsToggleRow* carouselAfterCapture_;
    QComboBox* tool_;
    QSpinBox* strokeWidth_;
    SettingsRow* saveFolder_;
    QPushButton* resetFolder_;
    QPushButton* chooseFolder_;
    QWidget* pasteAccess_;
};

} // namespace brovik
