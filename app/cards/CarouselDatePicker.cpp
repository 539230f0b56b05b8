#include "app/cards/CarouselDatePicker.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovik {

CarouselDatePicker::CarouselDatePicker(const QDate& date, const QDate& today, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , today_(today) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("CarouselDatePicker"));
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    calendar_ = new QCalendarWidget(this);
    calendar_->setAccessibleName(QStringLiteral("Jump to date"));
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setSelectedDate(date);
    column->addWidget(calendar_, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    weekAgo_ = new QPushButton(QStringLiteral("7 days ago"), this);
    go_ = new QPushButton(QStringLiteral("Go"), this);
    row->addWidget(weekAgo_);
    row->addStretch(1);
    row->addWidget(go_);
    column->addLayout(row);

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

QDate CarouselDatePicker::date() const {
    return calendar_->selectedDate();
}

void CarouselDatePicker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

} // namespace brovik
