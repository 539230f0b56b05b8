#pragma once

#include "app/settings/PrivacySettingsModel.h"
#include "app/settings/SettingsKit.h"

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace brovik {

class InstalledApplications;

// The Privacy page over its model: the excluded applications, each with its
// icon and name and a remove button.
class PrivacySettingsPage : public SettingsPage {
    Q_OBJECT
public:
    // The address the "Privacy Policy" link opens.
    static inline const QString privacyPolicyAddress = QStringLiteral("https://pandelworth.app/privacy");

    PrivacySettingsPage(AppSettings& settings, const InstalledApplications& applications,
                        PrivacySettingsModel::ChooseApplications choose, QWidget* parent = nullptr);

    PrivacySettingsModel& model() { return model_; }
    void load() override { model_.load(); }

    QPushButton* addButton() const { return add_; }
    // The lines below the "Add App…" row: the empty note, or one line per application.
    QWidget* lines() const { return lines_; }

private:
    void update();

    PrivacySettingsModel model_;
    const InstalledApplications& applications_;
    QPushButton* add_;
    QWidget* lines_;
    QVBoxLayout* linesLayout_;
};

} // namespace brovik
