#pragma once

#include <QFrame>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace brovik {

class MarkupControlsModel;

// The zoom control of the bottom bar: a slider over log2 of the zoom, the
// percentage and a button that fits the image to the window again.
class ImageZoomControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageZoomControl(MarkupControlsModel& model, QWidget* parent = nullptr);
    void refresh();
    QSlider* slider() const { return slider_; }
    QLabel* percentLabel() const { return percent_; }

private:
    MarkupControlsModel& model_;
    QSlider* slider_;
    QLabel* percent_;
};

// The window opacity button and its popover (25 % to 100 % in 5 % steps).
class WindowOpacityControl : public QWidget {
    Q_OBJECT
public:
    explicit WindowOpacityControl(QWidget* parent = nullptr);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

signals:
    void opacityChanged(double opacity);

private:
    void refresh();

    double opacity_ = 1;
    QToolButton* button_;
    QFrame* popover_;
    QSlider* slider_;
    QLabel* percent_;
};

// The crop's size in pixels and, while anything can be undone, "Edited".
class ImageCanvasStatus : public QWidget {
    Q_OBJECT
public:
    explicit ImageCanvasStatus(MarkupControlsModel& model, QWidget* parent = nullptr);
    void refresh();
    QLabel* sizeLabel() const { return size_; }
    QWidget* editedBadge() const { return edited_; }

private:
    MarkupControlsModel& model_;
    QLabel* size_;
    QWidget* edited_;
};

} // namespace brovik
