#include "app/settings/ColorSettingsPage.h"

#include "core/services/HotkeyManager.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace brovik {

ColorSettingsPage::ColorSettingsPage(AppSettings& settings, ColorHistoryStore& colorHistory, QWidget* parent)
    : SettingsPage(parent)
    , model_(settings, colorHistory) {
    auto* picker = new SettingsSection(QStringLiteral("Colour picker"), QStringLiteral("eyedropper"));
    format_ = new QComboBox;
    format_->setAccessibleName(QStringLiteral("Default format"));
    format_->setFixedWidth(220);
    format_->addItems(ColorSettingsModel::formatTitles());
    picker->add(new SettingsRow(QStringLiteral("Default format"),
                                QStringLiteral("Copied automatically when you pick a colour."), format_));
    add(picker);

    auto* shortcut =
        new SettingsSection(QStringLiteral("Colour picker shortcut"), QStringLiteral("eyedropper"));
    shortcut_ = new QLabel;
    shortcut_->setAccessibleName(QStringLiteral("Pick colour"));
    shortcut->add(new SettingsRow(QStringLiteral("Pick colour"),
                                  QStringLiteral("Default: %1")
                                      .arg(HotkeyManager::description(8, HotkeyManager::commandModifier |
                                                                             HotkeyManager::optionModifier)),
                                  shortcut_));
    add(shortcut);

    auto* recent =
        new SettingsSection(QStringLiteral("Recent colours"), QStringLiteral("clock.arrow.circlepath"));
    limit_ = new QSpinBox;
    limit_->setAccessibleName(QStringLiteral("Keep recent colours"));
    limit_->setRange(ColorSettingsModel::minimumLimit, ColorSettingsModel::maximumLimit);
    limit_->setSingleStep(ColorSettingsModel::limitStep);
    limit_->setKeyboardTracking(false);
    recent->add(new SettingsRow(QStringLiteral("Keep recent colours"),
                                QStringLiteral("Available in the menu with all seven copy formats."),
                                limit_));
    clear_ = new QPushButton(QStringLiteral("Clear Colours"));
    recent->add(new SettingsRow(QStringLiteral("Clear recent colours"),
                                QStringLiteral("Copied entries stay in clipboard history."), clear_));
    add(recent);

    add(settingsNote(
        QStringLiteral("The magnifier opens at your pointer. Click to copy a colour or press Escape "
                       "to cancel. Recent colours are saved on this computer.")));

    connect(format_, &QComboBox::activated, &model_, &ColorSettingsModel::chooseFormat);
    connect(limit_, &QSpinBox::valueChanged, &model_, &ColorSettingsModel::setHistoryLimit);
    connect(clear_, &QPushButton::clicked, &model_, &ColorSettingsModel::clearColours);
    connect(&model_, &ColorSettingsModel::changed, this, &ColorSettingsPage::update);
    update();
}

void ColorSettingsPage::update() {
    format_->setCurrentIndex(int(model_.format()));
    {
        const QSignalBlocker blocker(limit_);
        limit_->setValue(model_.historyLimit());
    }
    shortcut_->setText(model_.shortcutText());
}

} // namespace brovik
