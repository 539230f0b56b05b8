#pragma once

#include <QPoint>
#include <QWidget>

namespace brovik {

// A floating panel of a capture (the status HUD, the scrolling capture panel): a
// frameless window above everything that never takes the focus, drawn as a rounded
// shape with a thin border (its mask, so it needs no translucency), and dragged
// anywhere by its background.
class CaptureFloatingPanel : public QWidget {
    Q_OBJECT
public:
    explicit CaptureFloatingPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint dragOffset_;
};

} // namespace brovik
