#pragma once

#include "app/cards/CarouselDateRulerModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QToolButton;

namespace brovik {

class CarouselDatePicker;

// The date ruler's view: a scale of days from now to the oldest listed day
// with tick marks, day labels at the major ticks and an accent marker at the
// current position, the "Skip to now" button and the date button that opens
// the calendar. Drawn from the palette's roles. For accessibility it is a
// slider whose steps move one day. Everything it decides is in its model.
class CarouselDateRuler : public QWidget {
    Q_OBJECT
public:
    CarouselDateRuler(CarouselDateRulerModel& model, QWidget* parent = nullptr);
    ~CarouselDateRuler() override;

    // The current day in the ruler's calendar (the system clock by default).
    std::function<QDate()> today;

    // Takes the model's labels and repaints.
    void refresh();
    void showCalendar();
    void closeCalendar();
    // The open calendar, if any.
    CarouselDatePicker* calendar() const;
    QToolButton* dateButton() const { return dateButton_; }
    QToolButton* latestButton() const { return latestButton_; }
    CarouselDateRulerModel& model() const { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void layoutButtons();

    CarouselDateRulerModel& model_;
    QToolButton* latestButton_ = nullptr;
    QToolButton* dateButton_ = nullptr;
    QPointer<CarouselDatePicker> picker_;
};

} // namespace brovik
