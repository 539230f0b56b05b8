/*
 * Draws the clip-group selector and the pencil button that leads to the manager. The selector
 * keeps a copy of its title and colour, which refresh() reads at construction and whenever the
 * selected tab or the reload token changes. Painting uses that copy plus the live drop picker
 * flag, and a click only calls the bar state, whose change signal drives the rest.
 */
#include "app/bar/groups/GroupSelector.h"

#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarStore.h"
#include "app/bar/panel/BarSymbols.h"

#include <QPainter>

namespace brovik {

GroupSelector::GroupSelector(BarState& state, const BarStore& store, ClippingStore& clippings,
                             QWidget* parent)
    : QAbstractButton(parent)
    , state_(state)
    , store_(store)
    , clippings_(clippings) {
    setObjectName(QStringLiteral("GroupSelector"));
    // Without a focus policy, a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Select clip group"));
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (state_.showsGroupMenu())
            state_.setShowsGroupMenu(false);
        else
            state_.openGroupMenu(store_);
    });
    connect(&state_, &BarState::changed, this, [this](BarState::Field field) {
        switch (field) {
        case BarState::Field::selectedTab:
        case BarState::Field::reloadToken:
            refresh();
            break;
        // The outline is read from the state while painting, so a repaint is enough and the label
        // need not be read again.
        case BarState::Field::showsGroupDropPicker:
            update();
            break;
        default:
            break;
        }
    });
    refresh();
}

void GroupSelector::refresh() {
    const GroupTabs::Item label =
        GroupTabs::selectorLabel(GroupTabs::groups(clippings_), state_.selectedTab());
    title_ = label.title;
    colour_ = label.colour;
    setText(title_);
    update();
}

QSize GroupSelector::sizeHint() const {
    return {160, 32};
}

void GroupSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point inwards, so that the one point pen, centred on its path, is not cut at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(primaryColour(this, 0.18), 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(box, 9, 9);

    // x moves right past what has been drawn: the title starts at 9 + 12 + 6 = 27 after a swatch
    // and at 9 + 13 + 6 = 28 after the clock symbol.
    double x = 9;
    const double middle = height() / 2.0;
    if (colour_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*colour_);
        painter.drawRoundedRect(QRectF(x, middle - 6, 12, 12), 3, 3);
        x += 12 + 6;
    } else {
        paintBarSymbol(painter, BarSymbol::clockArrow, QRectF(x, middle - 6.5, 13, 13),
                       primaryColour(this, 0.85));
        x += 13 + 6;
    }
    QFont name = font();
    name.setPixelSize(13);
    name.setWeight(QFont::Medium);
    painter.setFont(name);
    painter.setPen(palette().color(QPalette::WindowText));
    const double chevron = 9;
    // At a width of 160 with a swatch, the title gets 160 - 27 - 9 - 9 - 6 = 109 points before it
    // is elided. The maximum keeps a very narrow selector from a negative width.
    const QRectF text(x, 0, std::max(0.0, width() - x - 9 - chevron - 6), height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(name).elidedText(title_, Qt::ElideRight, text.width()));
    paintBarSymbol(painter, BarSymbol::chevronDown,
                   QRectF(width() - 9 - chevron, middle - chevron / 2, chevron, chevron),
                   primaryColour(this, 0.55));

    if (state_.showsGroupDropPicker()) {
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

EditGroupsButton::EditGroupsButton(BarState& state, bool side, QWidget* parent)
    : QToolButton(parent)
    , side_(side) {
    setObjectName(QStringLiteral("EditClipGroups"));
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setFixedSize(28, side ? 32 : 34);
    setToolTip(QStringLiteral("Edit Clip Groups"));
    setAccessibleName(QStringLiteral("Edit Clip Groups"));
    // The state is captured by reference, so it has to outlive the button. No group is passed
    // here, while the tab menu's Rename passes the one to edit.
    connect(this, &QToolButton::clicked, this, [&state] { state.showPinboardManager(false, std::nullopt); });
}

void EditGroupsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double side = side_ ? 18 : 14;
    // In the 28 x 32 frame, the 18 point glyph starts at (5, 7).
    const QRectF glyph(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    paintBarSymbol(painter, BarSymbol::squareAndPencil, glyph, primaryColour(this, isDown() ? 1 : 0.75));
}

} // namespace brovik
