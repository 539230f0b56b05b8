#pragma once

#include <QDate>
#include <QRect>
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

    // Where the calendar of `size` goes beside the date button `anchor`, all in
    // screen coordinates: right of the ruler's panel `avoid` level with the
    // button, else left of it, else above or below it, the first place that lies
    // inside `available` and leaves the panel (its scale and "Skip to now") in
    // view. When none does, the first, moved inside `available`.
    static QRect placement(const QRect& anchor, const QRect& avoid, const QSize& size,
                           const QRect& available);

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
