/*
 * Declares the history settings page, which owns its model by value, forwards load() to it and
 * exposes its widgets through pointers that stay the page's own.
 */
#pragma once

#include "app/settings/HistorySettingsModel.h"
#include "app/settings/SettingsKit.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace brovik {

// The History page over its model.
class HistorySettingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit HistorySettingsPage(HistorySettingsModel::Environment environment, QWidget* parent = nullptr);

    // Lets the owner of the page reach the model, for example to call archiveRunningChanged(); the
    // reference ends with the page.
    HistorySettingsModel& model() { return model_; }
    void load() override { model_.load(); }

    QComboBox* retentionPicker() const { return retention_; }
    // Shown while the stored retention names no period.
    QLabel* retentionProblemLabel() const { return retentionProblem_; }
    QLabel* storeSizeLabel() const { return storeSize_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* rebuildButton() const { return rebuild_; }
    QPushButton* backUpButton() const { return backUp_; }
    QPushButton* restoreButton() const { return restore_; }

private:
    // Being the only update() visible in this class, it can be named in connect() without choosing
    // among the QWidget overloads.
    void update();

    HistorySettingsModel model_;
    QComboBox* retention_;
    QLabel* retentionProblem_;
    QLabel* storeSize_;
    QPushButton* clear_;
    QPushButton* rebuild_;
    QPushButton* backUp_;
    QPushButton* restore_;
};

} // namespace brovik
