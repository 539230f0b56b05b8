/*
 * Builds the menu from the current groups and keeps it in step with the bar state, which holds the
 * highlighted index and the open tab. Entering a row with the pointer writes its index to the
 * state; the state's signal comes back to the menu, which repaints the rows and scrolls the list
 * to match. A click hands the index to chooseGroupMenuRow. When the open tab or the reload token
 * changes, the rows are made anew, so a row takes its index and check mark once, in its
 * constructor.
 */
#include "app/bar/groups/ClippingGroupMenu.h"

#include "app/bar/groups/GroupMenuGeometry.h"
#include "app/bar/panel/BarStore.h"
#include "app/bar/panel/BarSymbols.h"
#include "app/bar/panel/FloatingList.h"

#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace brovik {

namespace {

constexpr int rowHeight = 30;

} // namespace

GroupMenuRow::GroupMenuRow(std::optional<GroupTabs::Item> item, int index, BarState& state, QWidget* parent)
    : QAbstractButton(parent)
    , item_(std::move(item))
    , index_(index)
    , state_(state) {
    // Clicks leave the keyboard focus where it is.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(item_ ? item_->title : QStringLiteral("Edit Clip Groups…"));
    setAccessibleName(text());
    if (item_) {
        // The open tab reads as the selected item.
        setCheckable(true);
        setChecked(item_->tab() == state_.selectedTab());
    }
}

QSize GroupMenuRow::sizeHint() const {
    return {160, rowHeight};
}

void GroupMenuRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (state_.groupMenuIndex() != index_)
        state_.setGroupMenuIndex(index_);
}

void GroupMenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (state_.groupMenuIndex() == index_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(primaryColour(this, 0.07));
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    const double middle = height() / 2.0;
    double x = 5;
    if (!item_) {
        paintBarSymbol(painter, BarSymbol::squareAndPencil, QRectF(x, middle - 6, 12, 12),
                       primaryColour(this, 0.85));
    } else if (item_->colour) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*item_->colour);
        painter.drawEllipse(QRectF(x, middle - 6, 12, 12));
    } else {
        paintBarSymbol(painter, BarSymbol::clockArrow, QRectF(x, middle - 6, 12, 12),
                       primaryColour(this, 0.55));
    }
    x += 12 + 8;
    const bool checked = item_ && isChecked();
    const double checkSide = 12;
    // The check mark takes 16 pixels from the name: at width 160 the name runs from 25 to 139 when
    // checked, otherwise to 155.
    const double right = width() - 5 - (checked ? checkSide + 4 : 0);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF name(x, 0, std::max(0.0, right - x), height());
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(name.width())));
    if (checked)
        paintBarSymbol(painter, BarSymbol::checkmark,
                       QRectF(width() - 5 - checkSide, middle - 6, checkSide, 12),
                       palette().color(QPalette::Active, QPalette::Highlight));
}

ClippingGroupMenu::ClippingGroupMenu(BarState& state, const BarStore& barStore, const ClippingStore& store,
                                     QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , barStore_(barStore)
    , store_(store) {
    setObjectName(QStringLiteral("ClippingGroupMenu"));
    setCursor(Qt::ArrowCursor);
    QFont menuFont = font();
    menuFont.setPixelSize(13);
    setFont(menuFont);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 5, 5, 5);
    column->setSpacing(0);
    QLabel* header = FloatingList::header(QStringLiteral("Clip groups"), this);
    header->setFixedHeight(rowHeight);
    header->setContentsMargins(10, 0, 10, 0);
    column->addWidget(header);

    list_ = FloatingList::list(this, true);
    column->addWidget(list_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(127,127,127,90);"));
    auto* dividerRow = new QVBoxLayout;
    dividerRow->setContentsMargins(6, 4, 6, 4);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);

    // Holds the manager row outside the scroll area, so it stays in place however far the list
    // scrolls.
    managerSlot_ = new QWidget(this);
    auto* managerLayout = new QVBoxLayout(managerSlot_);
    managerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(managerSlot_);

    connect(&state_, &BarState::changed, this, [this](BarState::Field field) {
        switch (field) {
        case BarState::Field::groupMenuIndex:
            highlightChanged();
            break;
        case BarState::Field::selectedTab:
        case BarState::Field::reloadToken:
            rebuild();
            break;
        default:
            break;
        }
    });
    rebuild();
}

void ClippingGroupMenu::rebuild() {
    // Covers the manager row too, which sits outside the list that replaceRows fills. deleteLater,
    // because a rebuild can be set off by a row's own click while that row is still sending its
    // signal; hidden at once, since the deletion waits for the event loop.
    for (GroupMenuRow* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    QVBoxLayout* stack = FloatingList::replaceRows(list_, 0, QMargins());
    const QList<GroupTabs::Item> items = GroupTabs::items(GroupTabs::groups(store_));
    for (int i = 0; i < items.size(); ++i) {
        auto* row = new GroupMenuRow(items[i], i, state_);
        // The index is captured by value: it is the row's position in this build, and a rebuild
        // replaces the row and its connection together.
        connect(row, &QAbstractButton::clicked, this, [this, i] { state_.chooseGroupMenuRow(i, barStore_); });
        stack->addWidget(row);
        rows_ << row;
    }
    stack->addStretch(1);

    // One past the last list row: with 4 items the list has 0 to 3 and the manager row is 4, which
    // is also its place in rows_.
    const int managerIndex = int(items.size());
    auto* manager = new GroupMenuRow(std::nullopt, managerIndex, state_, managerSlot_);
    connect(manager, &QAbstractButton::clicked, this,
            [this, managerIndex] { state_.chooseGroupMenuRow(managerIndex, barStore_); });
    managerSlot_->layout()->addWidget(manager);
    rows_ << manager;
}

void ClippingGroupMenu::highlightChanged() {
    // Both the row that lost the highlight and the one that got it must repaint, and the old index
    // isn't kept, so all are updated.
    for (GroupMenuRow* row : rows_)
        row->update();
    // Leaves out the manager row, which is not in the list. While that row is highlighted the
    // index equals `listed`, so menuScrollRow is asked which list row to show.
    const int listed = int(rows_.size()) - 1;
    if (listed <= 0)
        return;
    const int row = GroupMenuGeometry::menuScrollRow(state_.groupMenuIndex(), listed);
    list_->ensureWidgetVisible(rows_[row], 0, 0);
}

void ClippingGroupMenu::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once laid out, the list shows the highlighted row.
    QTimer::singleShot(0, this, [this] { highlightChanged(); });
}

void ClippingGroupMenu::paintEvent(QPaintEvent*) {
    FloatingList::paintPanel(this, 10, 0.15);
}

} // namespace brovik
