/*
 * Shows the groups as drop targets and turns the bar state's signals into repaints, rebuilds and
 * scrolling. A row keeps no highlight of its own: it compares its zone with the state's drop
 * target when it paints, so a new target needs just an update of the rows. The constructor
 * connects to the state first, then builds the rows and applies the current scroll direction.
 * framesChanged goes out after a rebuild and when the scroll bar moves, animated steps included,
 * so that a listener can call dropFrames again.
 */
#include "app/bar/groups/ClippingGroupDropPicker.h"

#include "app/bar/groups/GroupMenuGeometry.h"
#include "app/bar/panel/BarSymbols.h"
#include "app/bar/panel/FloatingList.h"

#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brovik {

namespace {

QRectF frameIn(const QWidget* widget, const QWidget* space) {
    return {QPointF(widget->mapTo(space, QPoint(0, 0))), QSizeF(widget->size())};
}

} // namespace

DropPickerRow::DropPickerRow(GroupTabs::Item item, BarState& state, QWidget* parent)
    : QWidget(parent)
    , item_(std::move(item))
    , state_(state) {
    setFixedHeight(32);
    setAccessibleName(item_.title);
}

bool DropPickerRow::isTarget() const {
    return state_.clippingDropTarget() == item_.dropZone();
}

void DropPickerRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Active, QPalette::Highlight);
    const bool target = isTarget();
    if (target) {
        QColor background = accent;
        background.setAlphaF(0.18f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    const double middle = height() / 2.0;
    double x = 8;
    if (item_.colour) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*item_.colour);
        painter.drawRoundedRect(QRectF(x, middle - 6, 12, 12), 3, 3);
    } else {
        paintBarSymbol(painter, BarSymbol::clockArrow, QRectF(x, middle - 6, 12, 12),
                       primaryColour(this, 0.85));
    }
    x += 12 + 8;
    const double plus = 14;
    // A target row gives up 22 more pixels for the plus: at width 200 the name runs from 28 to
    // 170, otherwise to 192.
    const double right = width() - 8 - (target ? plus + 8 : 0);
    QFont name = font();
    name.setPixelSize(12);
    painter.setFont(name);
    painter.setPen(palette().color(QPalette::WindowText));
    // A row narrower than its icon and margins would give a negative width; the name then gets
    // none.
    const QRectF text(x, 0, std::max(0.0, right - x), height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(name).elidedText(item_.title, Qt::ElideRight, text.width()));
    if (target)
        paintBarSymbol(painter, BarSymbol::plusCircleFill,
                       QRectF(width() - 8 - plus, middle - plus / 2, plus, plus), accent);
}

ClippingGroupDropPicker::ClippingGroupDropPicker(BarState& state, const ClippingStore& store, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , store_(store) {
    setObjectName(QStringLiteral("ClippingGroupDropPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1); // inside the outline
    column->setSpacing(4);
    QLabel* header = FloatingList::header(QStringLiteral("Drop into a clip group"), this);
    QFont headerFont = font();
    headerFont.setPixelSize(11);
    headerFont.setWeight(QFont::Medium);
    header->setFont(headerFont);
    header->setContentsMargins(10, 8, 10, 0);
    column->addWidget(header);

    list_ = FloatingList::list(this, false);
    column->addWidget(list_, 1);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ClippingGroupDropPicker::framesChanged);

    timer_.setInterval(GroupMenuGeometry::autoScrollMilliseconds);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ClippingGroupDropPicker::autoScrollStep);

    connect(&state_, &BarState::changed, this, [this](BarState::Field field) {
        switch (field) {
        case BarState::Field::clippingDropTarget:
            for (DropPickerRow* row : rows_)
                row->update();
            break;
        case BarState::Field::groupDropScrollDirection:
            directionChanged();
            break;
        case BarState::Field::reloadToken:
            rebuild();
            break;
        default:
            break;
        }
    });
    rebuild();
    // The signal tells only of later changes, so a direction set before the picker existed is
    // picked up here.
    directionChanged();
}

void ClippingGroupDropPicker::rebuild() {
    rows_.clear();
    QVBoxLayout* stack = FloatingList::replaceRows(list_, 2, QMargins(5, 0, 5, 5));
    for (const GroupTabs::Item& item : GroupTabs::items(GroupTabs::groups(store_))) {
        auto* row = new DropPickerRow(item, state_);
        stack->addWidget(row);
        rows_ << row;
    }
    stack->addStretch(1);
    emit framesChanged();
}

ClippingDropFrames ClippingGroupDropPicker::dropFrames(const QWidget* space) const {
    ClippingDropFrames frames;
    // The viewport, not the scrolled content, so this zone is just the visible area. Rows scrolled
    // out of it still report frames, which then lie outside this one.
    frames.insert(ClippingDropZone::groupMenu(), frameIn(list_->viewport(), space));
    for (const DropPickerRow* row : rows_)
        frames.insert(row->item().dropZone(), frameIn(row, space));
    return frames;
}

void ClippingGroupDropPicker::directionChanged() {
    // A new direction replaces the running scroll; 0 leaves the list still.
    timer_.stop();
    direction_ = state_.groupDropScrollDirection();
    if (direction_ == 0)
        return;
    // Run by hand, as the timer's first tick comes only after a whole interval.
    autoScrollStep();
    timer_.start();
}

void ClippingGroupDropPicker::autoScrollStep() {
    if (direction_ == 0 || !state_.showsGroupDropPicker()) {
        timer_.stop();
        return;
    }
    const QWidget* viewport = list_->viewport();
    QList<std::optional<QRectF>> frames;
    // One frame per row in the order of rows_, so step->row indexes rows_ directly. Measured from
    // the viewport, a row scrolled above its top has a negative y.
    for (const DropPickerRow* row : rows_)
        frames << std::optional<QRectF>(frameIn(row, viewport));
    const auto step = GroupMenuGeometry::autoScrollStep(frames, QRectF(viewport->rect()), direction_);
    if (!step)
        return; // nothing shows: look again on the next tick
    const QWidget* row = rows_[step->row];
    const int inContent = row->y();
    // The bar value that puts the row's top at the viewport's top, or its bottom at the viewport's
    // bottom. A row at 170, 32 high, in a viewport 100 high gives 170 or 170 + 32 - 100 = 102.
    const int target = step->alignTop ? inContent : inContent + row->height() - viewport->height();
    QScrollBar* bar = list_->verticalScrollBar();
    // Two running animations would both write the bar's value. A stopped one deletes itself, which
    // is why scrolling_ is a QPointer: it is null once the animation is gone.
    if (scrolling_)
        scrolling_->stop();
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(GroupMenuGeometry::scrollMilliseconds);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(bar->value());
    // Near the ends a row can't be aligned: the first row by its bottom would give 0 + 32 - 100 =
    // -68, which becomes the minimum.
    animation->setEndValue(std::clamp(target, bar->minimum(), bar->maximum()));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    scrolling_ = animation;
}

void ClippingGroupDropPicker::paintEvent(QPaintEvent*) {
    FloatingList::paintPanel(this, 11, 0.15);
}

} // namespace brovik
