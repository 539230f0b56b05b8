/*
 * Builds the page's three sections and ties their widgets to a colour model and a shortcut model.
 * User input goes from a widget into the model, whose changed() signal brings it back through
 * update(), so the widgets show what the model accepted. The shortcut model and its key listener
 * refer to each other, which makes the order of their construction and of their end matter.
 */
#include "app/settings/ColorSettingsPage.h"

#include "core/services/HotkeyManager.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace brovik {

namespace {

// The limit's stepper: steps of 5 on multiples of 5, from any typed value.
class LimitBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    void stepBy(int steps) override { setValue(ColorSettingsModel::steppedLimit(value(), steps)); }
};

// Takes the caller's services, or those of the settings when no combination function is given, and
// in both cases replaces the start and stop functions. The listener is only captured by reference:
// this runs before listener_ is constructed, so nothing here may call it.
ShortcutRecorderModel::Services listening(AppSettings& settings, ShortcutRecorderModel::Services services,
                                          ShortcutKeyListener& listener) {
    if (!services.combination)
        services = ShortcutRecorderModel::settingsServices(settings);
    services.startListening = [&listener] { listener.start(); };
    services.stopListening = [&listener] { listener.stop(); };
    return services;
}

} // namespace

ColorSettingsPage::ColorSettingsPage(AppSettings& settings, ColorHistoryStore& colorHistory,
                                     ShortcutRecorderModel::Services shortcuts,
                                     std::function<void(bool)> suspendHotkeys, QWidget* parent)
    : SettingsPage(parent)
    , model_(settings, colorHistory)
    , shortcutModel_(listening(settings, std::move(shortcuts), listener_), {ShortcutTarget::colorPicker})
    , listener_(this, &shortcutModel_, std::move(suspendHotkeys)) {
    auto* picker = new SettingsSection(QStringLiteral("Colour picker"), QStringLiteral("eyedropper"));
    format_ = new QComboBox;
    format_->setAccessibleName(QStringLiteral("Default format"));
    format_->setFixedWidth(220);
    format_->addItems(ColorSettingsModel::formatTitles());
    picker->add(new SettingsRow(QStringLiteral("Default format"),
                                QStringLiteral("Copied automatically when you pick a colour."), format_));
    add(picker);

    shortcut_ = new ColorPickerShortcutSection(shortcutModel_);
    add(shortcut_);

    auto* recent =
        new SettingsSection(QStringLiteral("Recent colours"), QStringLiteral("clock.arrow.circlepath"));
    limit_ = new LimitBox;
    limit_->setAccessibleName(QStringLiteral("Keep recent colours"));
    limit_->setRange(ColorSettingsModel::minimumLimit, ColorSettingsModel::maximumLimit);
    limit_->setSingleStep(ColorSettingsModel::limitStep);
    // With keyboard tracking on, typing 50 would first report 5 and trim the history to five
    // colours.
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

    // activated fires for the user's choice, not for setCurrentIndex(), so update() does not come
    // back as a new choice.
    connect(format_, &QComboBox::activated, &model_, &ColorSettingsModel::chooseFormat);
    connect(limit_, &QSpinBox::valueChanged, &model_, &ColorSettingsModel::setHistoryLimit);
    connect(clear_, &QPushButton::clicked, &model_, &ColorSettingsModel::clearColours);
    connect(&model_, &ColorSettingsModel::changed, this, &ColorSettingsPage::update);
    connect(&shortcutModel_, &ShortcutRecorderModel::changed, shortcut_, &ColorPickerShortcutSection::update);
    shortcutModel_.load();
    update();
}

ColorSettingsPage::~ColorSettingsPage() {
    // The recording ends while its listener is still there.
    shortcutModel_.hide();
}

// A recording must not go on while the page is out of sight.
void ColorSettingsPage::hideEvent(QHideEvent* event) {
    SettingsPage::hideEvent(event);
    shortcutModel_.hide();
}

void ColorSettingsPage::update() {
    // The format's number serves as the row, so it must match the format's place in allCases().
    format_->setCurrentIndex(int(model_.format()));
    {
        // In the constructor the box still stands at 5 while the model holds 20; unblocked,
        // setting it would store 20 and trim the history before load() has read the real limit.
        const QSignalBlocker blocker(limit_);
        limit_->setValue(model_.historyLimit());
    }
}

} // namespace brovik
