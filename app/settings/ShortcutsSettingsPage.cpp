/*
 * Builds the shortcuts page and ties together its recorder model, its key listener and its
 * widgets. A click goes to the model, the model starts or stops the listener through the two
 * services added here, and the listener hands key presses back to the model. Each changed() from
 * the model then runs update(), which writes the complete state into the widgets, so they keep no
 * state of their own to reconcile. Hiding or destroying the page ends a recording without storing
 * anything.
 */
#include "app/settings/ShortcutsSettingsPage.h"

#include "app/settings/SettingsSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace brovik {

namespace {

// Adds the listener to services that otherwise come from the caller. Only a reference is kept, so
// the listener may still be unconstructed here, but it must exist whenever a recording starts or
// stops.
ShortcutRecorderModel::Services listening(ShortcutRecorderModel::Services services,
                                          ShortcutKeyListener& listener) {
    services.startListening = [&listener] { listener.start(); };
    services.stopListening = [&listener] { listener.stop(); };
    return services;
}

QString defaultText(quint32 keyCode, quint32 modifiers) {
    return HotkeyManager::description(keyCode, modifiers);
}

} // namespace

// The model and the listener refer to each other. That works because each constructor merely keeps
// what it is given: neither calls the other until a recording starts. The page itself is the
// widget that grabs the keyboard.
ShortcutsSettingsPage::ShortcutsSettingsPage(ShortcutRecorderModel::Services services,
                                             std::function<void(bool)> suspendHotkeys, QWidget* parent)
    : SettingsPage(parent)
    , model_(listening(std::move(services), listener_),
             {ShortcutTarget::bar, ShortcutTarget::captureArea, ShortcutTarget::repeatArea,
              ShortcutTarget::colorPicker})
    , listener_(this, &model_, std::move(suspendHotkeys)) {
    // Short names that match how the modifiers are spoken of on the page: the stored command
    // modifier is Super, and the option modifier is Alt.
    constexpr quint32 super = HotkeyManager::commandModifier;
    constexpr quint32 shift = HotkeyManager::shiftModifier;
    constexpr quint32 alt = HotkeyManager::optionModifier;

    auto* keyboard = new SettingsSection(QStringLiteral("Keyboard shortcut"), QStringLiteral("command"));
    bar_ = new ShortcutRecorderControl(model_, ShortcutTarget::bar);
    keyboard->add(new SettingsRow(QStringLiteral("Open clipboard bar"),
                                  QStringLiteral("Use Pandelworth from any app."), bar_));
    add(keyboard);

    auto* capture = new SettingsSection(QStringLiteral("Screen capture"), QStringLiteral("viewfinder"));
    captureSwitch_ = new SettingsToggleRow(QStringLiteral("Capture area shortcut"),
                                           QStringLiteral("Save a screenshot directly into Pandelworth."));
    captureSwitch_->toggle()->setAccessibleName(QStringLiteral("Enabled"));
    capture->add(captureSwitch_);
    capture_ = new ShortcutRecorderControl(model_, ShortcutTarget::captureArea);
    // The default is spelled out for the user's reference only; the recorder beside it shows the
    // stored combination. The repeat-area default below uses the same key with Alt added.
    capture->add(new SettingsRow(QStringLiteral("Capture area"),
                                 QStringLiteral("Default: %1").arg(defaultText(19, super | shift)),
                                 capture_));
    repeatSwitch_ = new SettingsToggleRow(
        QStringLiteral("Repeat last area shortcut"),
        QStringLiteral("Capture the same area again. Default: %1").arg(defaultText(19, super | alt | shift)));
    repeatSwitch_->toggle()->setAccessibleName(QStringLiteral("Enabled"));
    capture->add(repeatSwitch_);
    repeat_ = new ShortcutRecorderControl(model_, ShortcutTarget::repeatArea);
    capture->add(new SettingsRow(QStringLiteral("Repeat last area"), std::nullopt, repeat_));
    // Has no Retry button, in line with hasRetry(), which is false for the repeat area.
    repeatWarning_ = shortcutWarningLabel(ShortcutRecorderModel::warningText(ShortcutTarget::repeatArea));
    capture->add(repeatWarning_);
    add(capture);

    auto* carousel =
        new SettingsSection(QStringLiteral("In the carousel"), QStringLiteral("doc.on.clipboard"));
    auto* carouselNote =
        settingsNote(QStringLiteral("Ctrl+C copies the selected card. Ctrl+Shift+C copies text without "
                                    "line breaks. Return pastes. Selected text keeps its usual Ctrl+C "
                                    "action."));
    // Inset as a row is, inside the box.
    carouselNote->setContentsMargins(2, 13, 16, 13);
    carousel->add(carouselNote);
    add(carousel);

    colorSection_ = new ColorPickerShortcutSection(model_);
    add(colorSection_);

    // Text and Retry button share one widget, so update() shows or hides them together.
    captureWarning_ = new QWidget;
    auto* captureWarningLayout = new QHBoxLayout(captureWarning_);
    captureWarningLayout->setContentsMargins(0, 0, 0, 0);
    captureWarningLayout->addWidget(
        shortcutWarningLabel(ShortcutRecorderModel::warningText(ShortcutTarget::captureArea)), 1);
    captureRetry_ = new QPushButton(QStringLiteral("Retry"));
    captureWarningLayout->addWidget(captureRetry_);
    add(captureWarning_);

    // One hint serves the page; update() replaces its text as recordings start and end.
    hint_ = settingsNote(ShortcutRecorderModel::idleHint());
    add(hint_);

    barWarning_ = shortcutWarningLabel(ShortcutRecorderModel::warningText(ShortcutTarget::bar));
    auto* barWarningLine = new QWidget;
    auto* barWarningLayout = new QHBoxLayout(barWarningLine);
    barWarningLayout->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel;
    symbol->setPixmap(settingsSymbol(QStringLiteral("exclamationmark.triangle")).pixmap(16, 16));
    barWarningLayout->addWidget(symbol);
    // Adding the label to this layout makes barWarningLine its parent. update() depends on that:
    // it reaches the line through parentWidget(), as the line is not kept in a member.
    barWarningLayout->addWidget(barWarning_, 1);
    add(barWarningLine);

    connect(captureSwitch_, &SettingsToggleRow::toggled, this,
            [this](bool on) { model_.setEnabled(ShortcutTarget::captureArea, on); });
    connect(repeatSwitch_, &SettingsToggleRow::toggled, this,
            [this](bool on) { model_.setEnabled(ShortcutTarget::repeatArea, on); });
    connect(captureRetry_, &QPushButton::clicked, this,
            [this] { model_.retry(ShortcutTarget::captureArea); });
    // Connected before load(), whose changed() then fills the widgets for the first time. In the
    // other order the page would keep its initial look until the next change.
    connect(&model_, &ShortcutRecorderModel::changed, this, &ShortcutsSettingsPage::update);
    model_.load();
}

// If a recording is running, hide() emits changed() and update() runs once more. In the
// destructor's body the child widgets still exist, so it can write to them.
ShortcutsSettingsPage::~ShortcutsSettingsPage() {
    // The recording ends while its listener is still there.
    model_.hide();
}

// The colour picker's recorder belongs to its section and is fetched from there; the other three
// are held by the page.
ShortcutRecorderControl* ShortcutsSettingsPage::recorder(ShortcutTarget target) const {
    switch (target) {
    case ShortcutTarget::bar:
        return bar_;
    case ShortcutTarget::captureArea:
        return capture_;
    case ShortcutTarget::repeatArea:
        return repeat_;
    case ShortcutTarget::colorPicker:
        return colorSection_->recorder();
    }
    return nullptr;
}

// Writes everything on each change without checking what changed. It may run several times for one
// action: storing a key emits changed() when the recording ends and again after registering.
void ShortcutsSettingsPage::update() {
    bar_->update();
    capture_->update();
    repeat_->update();
    captureSwitch_->setOn(model_.isEnabled(ShortcutTarget::captureArea));
    repeatSwitch_->setOn(model_.isEnabled(ShortcutTarget::repeatArea));
    repeatWarning_->setVisible(model_.showsWarning(ShortcutTarget::repeatArea));
    colorSection_->update();
    captureWarning_->setVisible(model_.showsWarning(ShortcutTarget::captureArea));
    hint_->setText(model_.hint());
    // Hides the whole line, since hiding the label alone would leave the triangle symbol standing.
    barWarning_->parentWidget()->setVisible(model_.showsWarning(ShortcutTarget::bar));
}

// Runs when the page disappears, for instance as another tab is shown. Ending the recording here
// releases the keyboard and resumes the hot keys, which would otherwise stay suspended behind a
// page nobody sees.
void ShortcutsSettingsPage::hideEvent(QHideEvent* event) {
    SettingsPage::hideEvent(event);
    model_.hide();
}

} // namespace brovik
