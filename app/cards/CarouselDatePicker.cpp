/*
 * Builds the popup calendar and passes the picked day to the choose callback. Neither button
 * closes the popup: that is left to the callback or to the popup's own behaviour, and hiding it in
 * whichever way emits closed. placement is independent of any instance and works purely on
 * rectangles.
 */
#include "app/cards/CarouselDatePicker.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brovik {

CarouselDatePicker::CarouselDatePicker(const QDate& date, const QDate& today, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , today_(today) {
    // Closing deletes the widget, so a holder must not use a plain pointer to it afterwards; a
    // mere hide does not delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("CarouselDatePicker"));
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    calendar_ = new QCalendarWidget(this);
    calendar_->setAccessibleName(QStringLiteral("Jump to date"));
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Only days that can hold clippings: none lies ahead of today.
    if (today.isValid())
        calendar_->setMaximumDate(today);
    // Comes after the maximum, so the selection is held to the permitted range.
    calendar_->setSelectedDate(date);
    column->addWidget(calendar_, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    weekAgo_ = new QPushButton(QStringLiteral("7 days ago"), this);
    go_ = new QPushButton(QStringLiteral("Go"), this);
    row->addWidget(weekAgo_);
    row->addStretch(1);
    row->addWidget(go_);
    column->addLayout(row);

    // choose is looked up at each click, so it can be assigned after construction; while it is
    // empty, clicks do nothing.
    connect(weekAgo_, &QPushButton::clicked, this, [this] {
        if (choose)
            choose(today_.addDays(-7));
    });
    connect(go_, &QPushButton::clicked, this, [this] {
        if (choose)
            choose(calendar_->selectedDate());
    });
    adjustSize();
}

QRect CarouselDatePicker::placement(const QRect& anchor, const QRect& avoid, const QSize& size,
                                    const QRect& available) {
    // QRect::right() is the last column inside, hence the + 1: with available columns 0 to 999 and
    // width 280, left is at most 720. A frame too large for the area lines up with its left or top
    // edge.
    const auto within = [&](QRect frame) {
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() + 1 - frame.width())));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() + 1 - frame.height())));
        return frame;
    };
    // Moving a candidate inside can push it over avoid, so overlap is tested afterwards. If avoid
    // spans 700 to 899, the right-hand place moves from 900 to 720 and overlaps, and the left-hand
    // one at 420 is tried next.
    const QRect candidates[] = {
        within(QRect(QPoint(avoid.right() + 1, anchor.top()), size)),
        within(QRect(QPoint(avoid.left() - size.width(), anchor.top()), size)),
        within(QRect(QPoint(anchor.left(), avoid.top() - size.height()), size)),
        within(QRect(QPoint(anchor.left(), avoid.bottom() + 1), size)),
    };
    for (const QRect& frame : candidates)
        if (available.contains(frame) && !frame.intersects(avoid))
            return frame;
    return candidates[0];
}

QDate CarouselDatePicker::date() const {
    return calendar_->selectedDate();
}

void CarouselDatePicker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

} // namespace brovik
