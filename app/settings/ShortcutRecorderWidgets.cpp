/*
 * Connects the recorder model to the toolkit: one part turns key events into stored key codes and
 * masks, the others draw the recorders and pass clicks on. While listening, an application-wide
 * event filter translates each key press and offers it to the model, whose answer decides whether
 * the event goes further. The controls do not subscribe to the model's changed(); their owner must
 * call update() after a change. Starting and stopping the listener must stay paired, because they
 * also suspend and resume the global hot keys.
 */
#include "app/settings/ShortcutRecorderWidgets.h"

#include "platform/x11/X11KeyTable.h"
#include "platform/x11/X11RecordedKey.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovik {

namespace {

// Pressing Ctrl on the way to Ctrl+K sends a key event of its own. It must give no key code, or
// that first press would be judged as the whole combination.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

// Neither pointer is owned. The grabber may be destroyed earlier, as its QPointer then turns null;
// the model is a plain pointer and must live as long as keys are being offered to it.
ShortcutKeyListener::ShortcutKeyListener(QWidget* grabber, ShortcutRecorderModel* model,
                                         std::function<void(bool)> suspendHotkeys, QObject* parent)
    : QObject(parent)
    , grabber_(grabber)
    , model_(model)
    , suspendHotkeys_(std::move(suspendHotkeys)) {}

// Gives back the keyboard, the filter and the hot keys if listening is still on.
ShortcutKeyListener::~ShortcutKeyListener() {
    stop();
}

// A second call does nothing, so the hot keys are suspended once for each listening period. They
// are suspended before the keyboard is taken.
void ShortcutKeyListener::start() {
    if (listening_)
        return;
    listening_ = true;
    if (suspendHotkeys_)
        suspendHotkeys_(true);
    qApp->installEventFilter(this);
    // Qt lets only a visible widget grab the keyboard. Without the grab the filter still sees the
    // keys delivered to this application's own windows.
    if (grabber_ && grabber_->isVisible())
        grabber_->grabKeyboard();
}

void ShortcutKeyListener::stop() {
    if (!listening_)
        return;
    listening_ = false;
    // Released only if this widget still holds the grab, since another widget may have taken it in
    // the meantime.
    if (grabber_ && QWidget::keyboardGrabber() == grabber_)
        grabber_->releaseKeyboard();
    qApp->removeEventFilter(this);
    if (suspendHotkeys_)
        suspendHotkeys_(false);
}

// Tries the native key first and the toolkit's key second. The result is none for a modifier alone
// and for a key that neither way can name, and the filter then leaves the event alone.
std::optional<quint32> ShortcutKeyListener::storedKeyCode(const QKeyEvent& event) {
    if (isModifierKey(event.key()))
        return std::nullopt;
    // X11 key codes fit in eight bits. Zero means the event carries no scan code, and a value of
    // 256 or more would be cut to a different key by the cast.
    if (event.nativeScanCode() > 0 && event.nativeScanCode() < 256) {
        if (const std::optional<quint32> code = x11::recordedKeyCode(xcb_keycode_t(event.nativeScanCode())))
            return code;
    }
    // Without X11 (or a key X11 does not know): the toolkit's key as a keysym
    // (the Latin-1 keys are their keysyms; letters in lower case).
    const int key = event.key();
    if (key == Qt::Key_Escape)
        return ShortcutRecorderModel::escapeKeyCode;
    // The range is printable ASCII without the space. Qt reports the A key as 0x41 with or without
    // Shift; lowering it gives 0x61, the keysym of a.
    if (key == Qt::Key_Space || (key >= 0x21 && key <= 0x7e))
        return x11::keyCodeOrKeysymCode(quint32(QChar::toLower(char32_t(key))));
    return std::nullopt;
}

// Toolkit modifiers outside these four, such as the keypad flag, are left out. Meta with Shift
// gives commandModifier | shiftModifier.
quint32 ShortcutKeyListener::storedModifiers(Qt::KeyboardModifiers modifiers) {
    quint32 mask = 0;
    if (modifiers & Qt::MetaModifier)
        mask |= HotkeyManager::commandModifier;
    if (modifiers & Qt::ShiftModifier)
        mask |= HotkeyManager::shiftModifier;
    if (modifiers & Qt::AltModifier)
        mask |= HotkeyManager::optionModifier;
    if (modifiers & Qt::ControlModifier)
        mask |= HotkeyManager::controlModifier;
    return mask;
}

bool ShortcutKeyListener::eventFilter(QObject* watched, QEvent* event) {
    if (!listening_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);
    // A key press reaches the window first and then the focus widget and its
    // parents: it is looked at once, at the window. The shortcut check goes to the
    // focus widget alone.
    if (event->type() == QEvent::KeyPress && !watched->isWindowType())
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<quint32> code = storedKeyCode(*key);
    if (!code)
        return false;
    const quint32 modifiers = storedModifiers(key->modifiers());
    if (event->type() == QEvent::ShortcutOverride) {
        // A key the recorder takes is no shortcut of the window (Ctrl+Tab, say).
        if (*code == ShortcutRecorderModel::escapeKeyCode || modifiers != 0) {
            // Accepting a ShortcutOverride tells Qt to deliver the key as an ordinary KeyPress and
            // not to trigger a window shortcut. Nothing is recorded yet; the KeyPress that follows
            // reaches the model below.
            event->accept();
            return true;
        }
        return false;
    }
    // Qt numbers F1 to F35 without gaps, so a range test is enough.
    const bool functionKey = key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35;
    // True swallows the event; false lets a refused key travel on to the focus widget. The model
    // may end the recording inside this call and so remove this very filter, which Qt permits
    // while a filter is running.
    return model_->keyPressed(*code, modifiers,
                              functionKey ? ShortcutRecorderModel::KeyKind::function
                                          : ShortcutRecorderModel::KeyKind::typing);
}

// Lays out the combination and its button in one line with the refusal text below. The members are
// created before the update() at the end, which writes to all of them.
ShortcutRecorderControl::ShortcutRecorderControl(ShortcutRecorderModel& model, ShortcutTarget target,
                                                 QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , target_(target) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    column->addLayout(layout);
    // Why a key was refused, under the combination, within the control's width.
    refusal_ = shortcutWarningLabel(QString());
    refusal_->setFixedWidth(refusalWidth);
    refusal_->setVisible(false);
    column->addWidget(refusal_, 0, Qt::AlignRight);
    combination_ = new QLabel;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Medium);
    combination_->setFont(font);
    if (target == ShortcutTarget::bar) {
        combination_->setContentsMargins(10, 6, 10, 6);
        QColor fill = palette().color(QPalette::WindowText);
        // The alpha is 0.15 × 0.25 = 0.0375, a faint tint of the text colour. The HexArgb form is
        // needed below because the default colour name would drop the alpha.
        fill.setAlphaF(0.15f * 0.25f);
        combination_->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 6px; }").arg(fill.name(QColor::HexArgb)));
    }
    button_ = new QPushButton;
    layout->addWidget(combination_, 0, Qt::AlignVCenter);
    layout->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &QPushButton::clicked, this, [this] { model_.toggle(target_); });
    update();
}

// Hides QWidget::update(): this one reads the model into the widgets and is no repaint request.
void ShortcutRecorderControl::update() {
    const std::optional<QString> refusal = model_.refusal(target_);
    refusal_->setText(refusal.value_or(QString()));
    refusal_->setVisible(refusal.has_value());
    combination_->setText(model_.combinationText(target_));
    combination_->setAccessibleName(model_.combinationText(target_));
    button_->setText(model_.buttonTitle(target_));
    // The colour comes from this control's own palette and not from the label's, which may already
    // be dimmed; that is how the normal colour returns when the recording ends.
    if (target_ == ShortcutTarget::bar) {
        QPalette palette = combination_->palette();
        palette.setColor(
            QPalette::WindowText,
            this->palette().color(model_.barTextDimmed() ? QPalette::PlaceholderText : QPalette::WindowText));
        combination_->setPalette(palette);
    }
    // The colour picker's combination stays undimmed when switched off, as only its button is
    // disabled. For the others the whole control is disabled, text included.
    if (target_ == ShortcutTarget::colorPicker)
        button_->setEnabled(model_.isEnabled(target_));
    else
        setEnabled(model_.isEnabled(target_));
}

// Changes only the text colour role of the palette. A label made without a parent gets one when it
// is placed in a layout.
QLabel* shortcutWarningLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
    label->setPalette(palette);
    return label;
}

ColorPickerShortcutSection::ColorPickerShortcutSection(ShortcutRecorderModel& model, QWidget* parent)
    : SettingsSection(QStringLiteral("Colour picker shortcut"), QStringLiteral("eyedropper"), parent)
    , model_(model) {
    auto* control = new QWidget;
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    recorder_ = new ShortcutRecorderControl(model, ShortcutTarget::colorPicker);
    switch_ = new SettingsSwitch;
    switch_->setAccessibleName(QStringLiteral("Enable colour picker shortcut"));
    layout->addWidget(recorder_);
    layout->addWidget(switch_);
    add(new SettingsRow(QStringLiteral("Pick colour"),
                        QStringLiteral("Default: %1")
                            .arg(HotkeyManager::description(8, HotkeyManager::commandModifier |
                                                                   HotkeyManager::optionModifier)),
                        control));
    retry_ = new QPushButton(QStringLiteral("Retry"));
    warning_ = new SettingsRow(QStringLiteral("Shortcut unavailable"),
                               ShortcutRecorderModel::warningText(ShortcutTarget::colorPicker), retry_);
    add(warning_);
    hint_ = settingsNote(ShortcutRecorderModel::recordingHint());
    hint_->setContentsMargins(0, 0, 0, 12);
    add(hint_);

    connect(switch_, &SettingsSwitch::toggled, this,
            [this](bool on) { model_.setEnabled(ShortcutTarget::colorPicker, on); });
    connect(retry_, &QPushButton::clicked, this, [this] { model_.retry(ShortcutTarget::colorPicker); });
    // Shows whatever the model holds now, which before its load() means an empty label.
    update();
}

void ColorPickerShortcutSection::update() {
    recorder_->update();
    {
        // Without the blocker, setting the switch from the model could come back through toggled
        // as a user's change, then be stored and registered again. The inner scope ends the
        // blocking straight after.
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(model_.isEnabled(ShortcutTarget::colorPicker));
    }
    // The Retry button sits in this row, so it can be reached only while the shortcut is on but
    // not registered.
    warning_->setVisible(model_.showsWarning(ShortcutTarget::colorPicker));
    hint_->setVisible(model_.isRecording(ShortcutTarget::colorPicker));
}

} // namespace brovik
