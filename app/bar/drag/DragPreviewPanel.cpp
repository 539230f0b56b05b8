/*
 * Paints the small window that travels with a dragged card. The title and pin state are pushed in
 * by setContent, while the drop target is read from the bar state at each paint, so a change of
 * target needs no more than a repaint. The texts, symbol and position come from
 * ScreenPinDragPreview.
 */
#include "app/bar/drag/DragPreviewPanel.h"

#include "app/bar/panel/BarSymbols.h"
#include "app/bar/panel/FloatingList.h"
#include "app/windowing/WindowShape.h"

#include <QPainter>

namespace brovik {

// The window must not disturb the drag it accompanies: the flags and attributes keep it from
// taking focus, from activating when shown and from catching the pointer that is looking for a
// drop target below it.
DragPreviewPanel::DragPreviewPanel(BarState& state, const ClippingStore& store, QWidget* transientParent)
    : QWidget(transientParent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                   Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    , state_(state)
    , store_(store) {
    setObjectName(QStringLiteral("DragPreview"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(ScreenPinDragPreview::size.toSize());
    WindowShape::keepRounded(this, 12);
    // Other state changes do not alter what is painted, so they cause no repaint.
    connect(&state_, &BarState::changed, this, [this](BarState::Field field) {
        if (field == BarState::Field::clippingDropTarget)
            update();
    });
}

void DragPreviewPanel::setContent(const QString& title, bool canPin) {
    title_ = title;
    canPin_ = canPin;
    update();
}

// Built anew on each call, so a group renamed during the drag shows its current name at the next
// paint.
ScreenPinDragPreview DragPreviewPanel::content() const {
    return {title_, canPin_,
            ScreenPinDragPreview::dropZoneTitleOf(state_.clippingDropTarget(), GroupTabs::groups(store_))};
}

void DragPreviewPanel::follow(const QPointF& screenPoint) {
    move(ScreenPinDragPreview::frameAt(screenPoint).topLeft().toPoint());
}

void DragPreviewPanel::paintEvent(QPaintEvent*) {
    const ScreenPinDragPreview shown = content();
    FloatingList::paintPanel(this, 12, 0.12);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    constexpr double padding = 14;
    constexpr double symbolSide = 22;
    const QColor tint =
        shown.accented() ? palette().color(QPalette::Active, QPalette::Highlight) : primaryColour(this, 0.55);
    const double middle = height() / 2.0;
    paintBarSymbol(painter,
                   shown.symbol() == ScreenPinDragPreview::Symbol::folderBadgePlus
                       ? BarSymbol::folderBadgePlus
                       : BarSymbol::pencilTipCrop,
                   QRectF(padding, middle - symbolSide / 2, symbolSide, symbolSide), tint);

    // The text starts at 14 + 22 + 12 = 48, which leaves 250 - 48 - 14 = 188 for its width.
    const double x = padding + symbolSide + 12;
    const double width = std::max(0.0, this->width() - x - padding);
    QFont titleFont = font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::DemiBold);
    QFont hintFont = font();
    hintFont.setPixelSize(11);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF hintMetrics(hintFont);
    // The block is centred as one title line, a gap of 4 and one hint line.
    const double textHeight = titleMetrics.height() + 4 + hintMetrics.height();
    const double top = middle - textHeight / 2;
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(x, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(shown.title.simplified(), Qt::ElideRight, width));
    painter.setFont(hintFont);
    painter.setPen(primaryColour(this, 0.55));
    // The rectangle has room for two hint lines; a wrapped second line extends below the centred
    // block instead of moving the title up.
    painter.drawText(QRectF(x, top + titleMetrics.height() + 4, width, hintMetrics.height() * 2),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown.hint());
}

} // namespace brovik
