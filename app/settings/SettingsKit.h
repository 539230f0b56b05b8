#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace brovik {

// The layout pieces every settings page is built from: a scrolling page of
// sections, a titled, boxed section of rows, a row (title, optional detail,
// trailing control), a row whose control is a switch, and the separator drawn
// between two rows of a section. Main thread only.

// The scrolling page: its sections and notes stacked from the top, 22 apart,
// 24 from every edge, on the window's background.
class SettingsPage : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // Appends a section, a note or any other widget; the page takes it.
    void add(QWidget* content);
    QVBoxLayout* contentLayout() const { return layout_; }
    // The page appears (its tab is chosen, or the window opens on it): pages
    // read their values again here.
    virtual void load() {}

private:
    QVBoxLayout* layout_;
};

// A titled group: the header (symbol and title) over a rounded box of rows that touch.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    QString title() const { return title_; }
    // Appends a row (or a separator, or any other line); the section takes it.
    void add(QWidget* row);
    // Appends a separator, then `row`: the usual way to add every row after the first.
    void addWithSeparator(QWidget* row);
    QWidget* box() const { return box_; }

private:
    QString title_;
    QWidget* box_;
    QVBoxLayout* rows_;
};

// The line between two rows, inset 2 from the leading edge.
class SettingsSeparator : public QFrame {
    Q_OBJECT
public:
    explicit SettingsSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row: the title (medium weight) and, when given, the detail (smaller, secondary)
// in a column that takes the width the control leaves and wraps long text; the
// control at its own width at the trailing side.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const std::optional<QString>& detail, QWidget* control,
                QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    // None when the row has no detail.
    QLabel* detailLabel() const { return detail_; }
    QWidget* control() const { return control_; }

private:
    QLabel* title_;
    QLabel* detail_ = nullptr;
    QWidget* control_;
};

// A small on/off switch: a rounded track with a knob, toggled by a click or Space.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row whose control is a switch; the switch carries the title as its accessible name.
class SettingsToggleRow : public SettingsRow {
    Q_OBJECT
public:
    SettingsToggleRow(const QString& title, const std::optional<QString>& detail, QWidget* parent = nullptr);

    SettingsSwitch* toggle() const { return switch_; }
    bool isOn() const { return switch_->isChecked(); }
    // Sets the switch without emitting toggled().
    void setOn(bool on);

signals:
    void toggled(bool on);

private:
    SettingsSwitch* switch_;
};

// A note below the sections: smaller text in the secondary colour, wrapped.
QLabel* settingsNote(const QString& text, QWidget* parent = nullptr);

} // namespace brovik
