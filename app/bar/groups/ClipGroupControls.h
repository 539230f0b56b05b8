#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QColorDialog;

namespace brovik {

class ClipGroupDragState;

// The colour swatch of a clip group: a rounded square (or a circle) of the
// group's packed colour that opens the colour dialog. The dialog is shared by
// every swatch of a window, stays on top of the bar without blocking it, and
// reports each colour picked to the swatch that opened it last. When it closes
// it goes back to how it stacked before and the bar gets the keyboard again.
class ClipGroupColourWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit ClipGroupColourWell(QWidget* parent = nullptr);
    ~ClipGroupColourWell() override;

    qint64 argb() const { return argb_; }
    void setArgb(qint64 argb);
    bool isCircular() const { return circular_; }
    void setCircular(bool circular);
    // Runs with the packed (always opaque) colour the user picks.
    std::function<void(qint64)> changed;

    // Opens the shared colour dialog for this swatch, in front of the bar.
    void showPicker();
    // Whether the shared dialog reports to this swatch.
    bool isActive() const;
    // Stops reporting to this swatch and gives the dialog back its old stacking.
    void deactivate();
    // Takes back a colour it had (Escape in the dialog) and reports it.
    void restore(qint64 argb);
    // The shared colour dialog of a window, if one was opened there.
    static QColorDialog* colourDialog(const QWidget* window);

    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pick(const QColor& colour);

    qint64 argb_ = 0xFF000000;
    bool circular_ = false;
};

// The inline rename field of a clip group. Once it is on screen it takes the
// keyboard with its text selected; each keystroke reaches `edited`, Return runs
// `save`. Escape is left to the bar, which closes the whole manager.
class ClipGroupRenameField : public QLineEdit {
    Q_OBJECT
public:
    explicit ClipGroupRenameField(QWidget* parent = nullptr);

    std::function<void(const QString&)> edited;
    std::function<void()> save;

    // Shows `text` unless the field already does (the caret stays put).
    void syncText(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
};

// The drag handle of a clip-group row: three short lines under an open-hand
// cursor. Pressing and moving at least 3 points starts a reorder drag inside
// this application, carrying the group's token in the private type.
class ClipGroupDragHandle : public QWidget {
    Q_OBJECT
public:
    ClipGroupDragHandle(ClipGroupDragState& drag, QWidget* parent = nullptr);
    ~ClipGroupDragHandle() override;

    QString token;
    // The handle's named accessibility actions "Move up" and "Move down".
    std::function<void()> moveUp;
    std::function<void()> moveDown;
    // The session this handle started, while its drag runs.
    const std::optional<QUuid>& session() const { return session_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void startDrag();

    QPointer<ClipGroupDragState> drag_;
    std::optional<QPointF> pressPoint_;
    std::optional<QUuid> session_;
};

} // namespace brovik
