#pragma once

#include "app/settings/SettingsKit.h"
#include "app/settings/ShortcutRecorderModel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace brovik {

// Hands the key presses that reach the application's windows to a recording
// model while it listens. Listening takes the keyboard for `grabber`'s window, so
// that a combination another program holds reaches the recorder too, and has the
// application's own global hot keys suspended, so that theirs does as well; both
// end when listening stops. Modifier keys pressed alone are not offered.
class ShortcutKeyListener : public QObject {
    Q_OBJECT
public:
    ShortcutKeyListener(QWidget* grabber, ShortcutRecorderModel* model,
                        std::function<void(bool)> suspendHotkeys, QObject* parent = nullptr);
    ~ShortcutKeyListener() override;

    void start();
    void stop();
    bool isListening() const { return listening_; }

    // The stored key code of a key event: through the X11 keymap when it comes from
    // X11, else from the toolkit's key; none for a modifier key.
    static std::optional<quint32> storedKeyCode(const QKeyEvent& event);
    // The stored mask of the toolkit's modifiers (Meta is Super).
    static quint32 storedModifiers(Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> grabber_;
    ShortcutRecorderModel* model_;
    std::function<void(bool)> suspendHotkeys_;
    bool listening_ = false;
};

// One recorder: the combination's text and its "Change…"/"Cancel" button.
class ShortcutRecorderControl : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorderControl(ShortcutRecorderModel& model, ShortcutTarget target, QWidget* parent = nullptr);

    QLabel* combination() const { return combination_; }
    QPushButton* button() const { return button_; }
    // Why the last key pressed was refused; hidden while there is nothing to say.
    QLabel* refusal() const { return refusal_; }
    void update();

    static constexpr int refusalWidth = 230;

private:
    ShortcutRecorderModel& model_;
    ShortcutTarget target_;
    QLabel* combination_;
    QPushButton* button_;
    QLabel* refusal_;
};

// The colour picker's shortcut section: its recorder with the switch, the warning
// with Retry while the shortcut is on and unavailable, and the hint while it records.
class ColorPickerShortcutSection : public SettingsSection {
    Q_OBJECT
public:
    explicit ColorPickerShortcutSection(ShortcutRecorderModel& model, QWidget* parent = nullptr);

    ShortcutRecorderControl* recorder() const { return recorder_; }
    SettingsSwitch* toggle() const { return switch_; }
    SettingsRow* warning() const { return warning_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* hint() const { return hint_; }
    void update();

private:
    ShortcutRecorderModel& model_;
    ShortcutRecorderControl* recorder_;
    SettingsSwitch* switch_;
    SettingsRow* warning_;
    QPushButton* retry_;
    QLabel* hint_;
};

// The orange text of an unavailable shortcut.
QLabel* shortcutWarningLabel(const QString& text, QWidget* parent = nullptr);

} // namespace brovik
