#pragma once

#include <QDate>
#include <QWidget>

#include <functional>

class QCalendarWidget;
class QPushButton;

namespace brovik {

// The date ruler's calendar: a popup with a month calendar ("Jump to date"),
// "7 days ago" and "Go". Choosing calls `choose`; the popup closes like any
// popup when the user clicks elsewhere or presses Escape.
class CarouselDatePicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 280;

    // `today`: the current day in the ruler's calendar.
    CarouselDatePicker(const QDate& date, const QDate& today, QWidget* parent = nullptr);

    std::function<void(const QDate&)> choose;

    QDate date() const;
    QCalendarWidget* calendar() const { return calendar_; }
    QPushButton* weekAgoButton() const { return weekAgo_; }
    QPushButton* goButton() const { return go_; }

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QCalendarWidget* calendar_ = nullptr;
    QPushButton* weekAgo_ = nullptr;
    QPushButton* go_ = nullptr;
    QDate today_;
};

} // namespace brovik
