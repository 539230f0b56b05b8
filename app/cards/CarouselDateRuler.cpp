/*
 * Paints the ruler from the model's ticks and position, and hands pointer, wheel and accessibility
 * input to the model without deciding anything about it here. The model and the view share the
 * widget's size: resizeEvent stores it in the model, and the scale used for both painting and
 * dragging is derived from it. The constructor does not subscribe to the model's `changed`, so the
 * owner of the two has to route it to refresh(). The calendar is a separate widget whose opening
 * and closing are reported to the model, because they affect hover.
 */
#include "app/cards/CarouselDateRuler.h"

#include "app/cards/CarouselDatePicker.h"
#include "app/windowing/MenuIcons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace brovik {

namespace {

// The ruler as assistive technology sees it: a slider from now (0) to the
// oldest listed day (1) whose value reads as the shown day and whose steps
// move one day.
class RulerAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit RulerAccessible(CarouselDateRuler* ruler)
        : QAccessibleWidget(ruler, QAccessible::Slider) {}

    // The cast is needed because the value interface is a second base class with its own address;
    // returning plain `this` as a void pointer would give callers the wrong object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // A slider's bare value would read as a number such as 0.4, so the value text is the shown day
    // instead.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return model().accessibleValue();
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return model().fraction(); }
    void setCurrentValue(const QVariant&) override {} // moved by its steps only
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    // One day as a part of the scale, 1/30 for a span of 30 days; the lower bound of 1 avoids
    // dividing by zero when there is no span.
    QVariant minimumStepSize() const override { return 1.0 / std::max(model().timeline.daySpan(), 1); }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    // Increasing moves to older days, since position 1 is the oldest.
    void doAction(const QString& name) override {
        if (name == increaseAction())
            model().step(+1);
        else if (name == decreaseAction())
            model().step(-1);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor accepts nothing but a CarouselDateRuler.
    CarouselDateRulerModel& model() const { return static_cast<CarouselDateRuler*>(widget())->model(); }
};

// Qt asks installed factories about other classes too; a null answer lets it go on to the next
// one. The returned interface belongs to Qt's accessibility cache.
QAccessibleInterface* rulerAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(CarouselDateRuler::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new RulerAccessible(static_cast<CarouselDateRuler*>(object));
    return nullptr;
}

QToolButton* flatButton(QWidget* parent, int pixelSize) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont font = button->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    return button;
}

} // namespace

CarouselDateRuler::CarouselDateRuler(CarouselDateRulerModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model) {
    // A static local's initialiser runs once per process, so the factory is installed once however
    // many rulers are created.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(rulerAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("CarouselDateRuler"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Browse history by date"));
    setToolTip(QStringLiteral("Scroll or drag to browse dates"));
    // The zone is read from the model at each call, so a replaced timeline counts at once. At
    // 23:30 UTC, a timeline two hours ahead is already on the next day.
    today = [this] { return QDateTime::currentDateTime().toTimeZone(model_.timeline.timeZone()).date(); };

    latestButton_ = flatButton(this, 12);
    latestButton_->setText(QStringLiteral("Skip to now"));
    latestButton_->setIcon(symbolIcon(QStringLiteral("arrow.uturn.backward")));
    latestButton_->setIconSize(QSize(12, 12));
    latestButton_->setToolTip(QStringLiteral("Skip to now"));
    latestButton_->setAccessibleName(QStringLiteral("Skip to now"));
    QPalette accent = latestButton_->palette();
    accent.setColor(QPalette::ButtonText, palette().color(QPalette::Highlight));
    latestButton_->setPalette(accent);
    connect(latestButton_, &QToolButton::clicked, this, [this] { model_.chooseLatest(); });

    dateButton_ = flatButton(this, 13);
    dateButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    dateButton_->setToolTip(QStringLiteral("Choose a date"));
    dateButton_->setAccessibleName(QStringLiteral("Choose a date"));
    connect(dateButton_, &QToolButton::clicked, this, &CarouselDateRuler::showCalendar);
    refresh();
}

// Qt drops this object's connections only in the base class destructor. A `closed` signal arriving
// between this body and that point would run the handler on members already destroyed.
CarouselDateRuler::~CarouselDateRuler() {
    if (picker_)
        picker_->disconnect(this);
}

void CarouselDateRuler::refresh() {
    dateButton_->setText(model_.dateTitle());
    layoutButtons();
    update();
    // The event is built only while assistive technology is in use, as refresh() may run for every
    // step of a drag.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, model_.fraction());
        QAccessible::updateAccessibility(&event);
    }
}

// MARK: Calendar

CarouselDatePicker* CarouselDateRuler::calendar() const {
    return picker_;
}

// An earlier calendar is closed before the new one is reported, since calendarClosed() clears the
// flag that calendarOpened() sets.
void CarouselDateRuler::showCalendar() {
    closeCalendar();
    model_.calendarOpened();
    auto* picker = new CarouselDatePicker(model_.calendarDate(today()), today(), this);
    picker_ = picker;
    // The QPointer is tested before `this` is used, for a choice reported after the ruler has
    // gone.
    picker->choose = [this, guard = QPointer<CarouselDateRuler>(this)](const QDate& date) {
        if (!guard)
            return;
        if (model_.onDate)
            model_.onDate(date);
        closeCalendar();
    };
    connect(picker, &CarouselDatePicker::closed, this, [this, picker] {
        // A late signal from an earlier picker must not clear the pointer to a newer one.
        if (picker_ == picker)
            picker_ = nullptr;
        model_.calendarClosed();
    });
    // Beside the date button, inside the screen, leaving the ruler and "Skip to
    // now" in view.
    const QRect anchor(dateButton_->mapToGlobal(QPoint(0, 0)), dateButton_->size());
    const QRect panel(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    const QScreen* screen = this->screen();
    // Without a screen, a rectangle of the picker's own size at the date button's corner stands in
    // for the available area.
    picker->move(CarouselDatePicker::placement(anchor, panel, picker->size(),
                                               screen ? screen->availableGeometry()
                                                      : QRect(anchor.topLeft(), picker->size()))
                     .topLeft());
    picker->show();
}

// Does nothing harmful when no calendar is open: the QPointer reads as null once the picker is
// deleted. Closing may already run the `closed` handler; the assignment covers the case where it
// does not.
void CarouselDateRuler::closeCalendar() {
    if (picker_)
        picker_->close();
    picker_ = nullptr;
}

// MARK: Layout and drawing

void CarouselDateRuler::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    model_.size = QSizeF(size());
    layoutButtons();
}

// The lower bounds of 0 keep widths from going negative in a narrow ruler. In the vertical layout
// the rows end at y 38 and 69, above the press area that starts at 80. In a horizontal one 560
// wide with a 100 wide latest button, the date button spans 16 to 428 and the other starts at 444.
void CarouselDateRuler::layoutButtons() {
    const int w = width();
    const int lw = std::max(0, std::min(latestButton_->sizeHint().width(), w - 32));
    if (model_.vertical) {
        dateButton_->setGeometry(16, 43, std::max(0, w - 30), 26);
        latestButton_->setGeometry(16, 10, lw, 28);
    } else {
        dateButton_->setGeometry(16, 11, std::max(w - lw - 48, 0), 26);
        latestButton_->setGeometry(w - 16 - lw, 10, lw, 28);
    }
}

void CarouselDateRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool vertical = model_.vertical;
    const double h = height();
    // For a height of 100 the ticks start at y 62 and their labels at 82.
    const double tickLine = h - CarouselDateRulerModel::horizontalTickBottom;
    QColor label = palette().color(QPalette::WindowText);
    QFont small = font();
    small.setPixelSize(10);
    small.setWeight(QFont::Normal);
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    for (const auto& tick : model_.ticks()) {
        const double p = model_.positionOf(tick.fraction);
        QColor colour = label;
        colour.setAlphaF(tick.major ? 0.48f : 0.16f);
        if (vertical)
            painter.fillRect(QRectF(18, p, tick.major ? 20 : 10, 1), colour);
        else
            painter.fillRect(QRectF(p, tickLine, 1, tick.major ? 16 : 7), colour);
        if (tick.label.isEmpty())
            continue;
        painter.setPen(palette().color(QPalette::PlaceholderText));
        const double width = metrics.horizontalAdvance(tick.label);
        // Horizontal labels are centred on their tick; vertical ones start 6 above it, which puts
        // the small text about level with the line.
        const QPointF at = vertical ? QPointF(50, p - 6) : QPointF(p - width / 2, tickLine + 20);
        painter.drawText(QRectF(at, QSizeF(width + 1, metrics.height())), Qt::AlignLeft | Qt::AlignTop,
                         tick.label);
    }

    // The marker is painted after the ticks so that it covers them, and both of its shapes are
    // centred on the position.
    const double p = model_.positionOf(model_.fraction());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    if (vertical) {
        painter.drawRoundedRect(QRectF(16, p - 2, 26, 4), 2, 2);
        painter.drawEllipse(QRectF(14, p - 4, 8, 8));
    } else {
        painter.drawRoundedRect(QRectF(p - 2, tickLine - 6, 4, 24), 2, 2);
        painter.drawEllipse(QRectF(p - 4, tickLine - 7, 8, 8));
    }
}

// MARK: Pointer

void CarouselDateRuler::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    model_.pointerEntered();
}

void CarouselDateRuler::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    model_.pointerExited();
}

// The model's answer is not needed: when no drag starts, it ignores the moves and the release that
// follow. Qt keeps sending those here while the button is held, even outside the widget.
void CarouselDateRuler::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    model_.press(event->position());
}

void CarouselDateRuler::mouseMoveEvent(QMouseEvent* event) {
    model_.move(event->position());
}

void CarouselDateRuler::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        model_.release(event->position());
}

void CarouselDateRuler::wheelEvent(QWheelEvent* event) {
    // Trackpads report points; wheels report notches of 120, each a line.
    const bool precise = !event->pixelDelta().isNull();
    // One notch of 120 becomes 1 line, a third of a day at 3 lines per day; 40 trackpad points
    // make a whole day.
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    model_.wheel(delta, precise);
    // Accepting the event keeps it from also scrolling a parent widget.
    event->accept();
}

} // namespace brovik
