/*
 * Builds a row of tab buttons from the store's groups and keeps it in step with the bar state. A
 * new reload token makes the whole row again, while a change of the selected tab or the drop
 * target only sets flags on the existing buttons. Clicks and menu commands never touch the buttons
 * directly: they go to the bar state, to BarViewContent or to the owner's delete callback, and the
 * strip catches up through the state's signal. The menu marks its colours from the group list read
 * at the last rebuild.
 */
#include "app/bar/groups/GroupTabStrip.h"

#include "app/bar/groups/GroupSelector.h"
#include "app/bar/panel/BarSymbols.h"
#include "app/bar/panel/BarViewContent.h"
#include "core/model/ClippingStore.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace brovik {

namespace {

constexpr double swatchSide = 12;
constexpr double labelSpacing = 7;
constexpr double sidePadding = 10;

// Shared by sizeHint() and paintEvent(), so the width measured belongs to the weight drawn.
QFont titleFont(const QFont& base, bool current) {
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    return font;
}

} // namespace

GroupTabButton::GroupTabButton(GroupTabs::Item item, QWidget* parent)
    : QAbstractButton(parent)
    , item_(std::move(item)) {
    setText(item_.title);
    setAccessibleName(item_.title);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GroupTabButton::setCurrent(bool current) {
    if (current_ == current)
        return;
    current_ = current;
    // The current tab's heavier weight can change the title's width, so the layout has to ask for
    // the size hint again. An outline takes no room, so setOutlined() only repaints.
    updateGeometry();
    update();
}

void GroupTabButton::setOutlined(bool outlined) {
    if (outlined_ == outlined)
        return;
    outlined_ = outlined;
    update();
}

QSize GroupTabButton::sizeHint() const {
    // A title 40.2 points wide with a swatch needs 20 + 40.2 + 12 + 7 = 79.2, rounded up to 80 so
    // that the title is not cut short.
    double width =
        2 * sidePadding + QFontMetricsF(titleFont(font(), current_)).horizontalAdvance(item_.title);
    if (item_.colour)
        width += swatchSide + labelSpacing;
    return {int(std::ceil(width)), 34};
}

void GroupTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (current_) {
        QColor wash = palette().color(QPalette::WindowText);
        wash.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(box, 10, 10);
    }
    double x = sidePadding;
    if (item_.colour) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*item_.colour);
        painter.drawRoundedRect(QRectF(x, (height() - swatchSide) / 2, swatchSide, swatchSide), 3, 3);
        x += swatchSide + labelSpacing;
    }
    painter.setFont(titleFont(font(), current_));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(x, 0, width() - x - sidePadding + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     item_.title);
    if (outlined_) {
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    }
}

GroupTabStrip::GroupTabStrip(BarState& state, ClippingStore& store, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , store_(store) {
    setObjectName(QStringLiteral("GroupTabStrip"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(12);
    connect(&state_, &BarState::changed, this, &GroupTabStrip::stateChanged);
    // This first rebuild emits tabsChanged() before a caller can connect to it, so an owner has to
    // ask for the first frames itself.
    rebuild();
}

void GroupTabStrip::stateChanged(BarState::Field field) {
    switch (field) {
    case BarState::Field::reloadToken:
        rebuild();
        break;
    case BarState::Field::selectedTab:
    case BarState::Field::clippingDropTarget:
        updateTabs();
        break;
    default:
        break;
    }
}

void GroupTabStrip::rebuild() {
    groups_ = GroupTabs::groups(store_);
    // takeAt() hands over the layout item but not its widget, which stays a child of the strip. So
    // the item is deleted at once and the widget separately; the stretch at the end has no widget.
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide(); // it may be the sender of the click that got here
            widget->deleteLater();
        }
        delete item;
    }
    tabs_.clear();
    for (const GroupTabs::Item& item : GroupTabs::items(groups_)) {
        auto* tab = new GroupTabButton(item, this);
        connect(tab, &QAbstractButton::clicked, this, [this, tab] {
            // The tab is set first, then the selection returns to index 0, also when the clicked
            // tab was already open.
            state_.setSelectedTab(tab->item().tab());
            state_.setSelectedIndex(0);
        });
        // The history tab has no group and so gets no menu, which also keeps the dereference of
        // the group in the handler valid.
        if (item.group) {
            tab->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(tab, &QWidget::customContextMenuRequested, this, [this, tab](const QPoint& at) {
                // popup() returns at once, so the menu deletes itself on closing. Its parent is
                // the strip and not the tab, so a rebuild while it is open does not destroy it
                // along with the tab.
                QMenu* menu = menuFor(*tab->item().group, this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(tab->mapToGlobal(at));
            });
        }
        tabs_.append(tab);
        row_->addWidget(tab);
    }
    // In the row but not in tabs_: a rebuild replaces this button with the rest, yet it gets no
    // outline and no drop frame.
    row_->addWidget(new EditGroupsButton(state_, false, this));
    row_->addStretch(1);
    // New buttons start out neither current nor outlined, so the state is applied before
    // tabsChanged() tells listeners about them.
    updateTabs();
    emit tabsChanged();
}

void GroupTabStrip::updateTabs() {
    for (GroupTabButton* tab : std::as_const(tabs_)) {
        tab->setCurrent(tab->item().tab() == state_.selectedTab());
        tab->setOutlined(GroupTabs::outlined(tab->item(), state_.clippingDropTarget()));
    }
}

QMenu* GroupTabStrip::menuFor(const ObjectID& group, QWidget* parent) {
    qint64 colour = 0;
    for (const GroupTabs::Group& known : std::as_const(groups_)) {
        if (known.id == group)
            colour = known.colorARGB;
    }
    auto* menu = new QMenu(parent);
    // The actions below capture the group's id by value, because a rebuild may delete the tab it
    // came from while the menu is open.
    connect(menu->addAction(QStringLiteral("Rename…")), &QAction::triggered, this,
            [this, group] { state_.showPinboardManager(false, group); });
    QMenu* colours = menu->addMenu(QStringLiteral("Colour"));
    for (const qint64 choice : GroupTabs::palette()) {
        QAction* action = colours->addAction(
            colourDotIcon(GroupTabs::colour(choice), GroupTabs::paletteChecked(choice, colour)),
            GroupTabs::paletteTitle(choice));
        action->setData(GroupTabs::paletteChecked(choice, colour)); // marked, for tests
        connect(action, &QAction::triggered, this,
                [this, group, choice] { BarViewContent::recolourGroup(store_, state_, group, choice); });
    }
    connect(menu->addAction(QStringLiteral("Move Left")), &QAction::triggered, this,
            [this, group] { BarViewContent::moveGroup(store_, state_, group, -1); });
    connect(menu->addAction(QStringLiteral("Move Right")), &QAction::triggered, this,
            [this, group] { BarViewContent::moveGroup(store_, state_, group, +1); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete Clip Group…"));
    connect(remove, &QAction::triggered, this, [this, group] {
        // Without a callback the item does nothing; the strip does not delete groups by itself.
        if (onDeletePinboard)
            onDeletePinboard(group);
    });
    return menu;
}

ClippingDropFrames GroupTabStrip::dropFrames(const QWidget* space) const {
    ClippingDropFrames frames;
    for (const GroupTabButton* tab : tabs_) {
        // isVisible() is also false while a parent is hidden, so a strip that is not on screen
        // offers no drop frames at all.
        if (!tab->isVisible())
            continue;
        // mapTo() needs `space` to be an ancestor of the tab.
        const QPoint topLeft = tab->mapTo(space, QPoint(0, 0));
        frames.insert(tab->item().dropZone(), QRectF(topLeft, QSizeF(tab->size())));
    }
    return frames;
}

} // namespace brovik
