/*
 * Shows a frozen screen picture with a loupe at the pointer and reports the colour of a left
 * click. Moves, entries and accepted presses, from the view or from its window's event filter, go
 * through follow, which stores the pointer's place and the picture pixel below it. Painting and
 * picking both read that stored pixel, so the outlined pixel is the picked one.
 */
#include "app/shell/ColorSamplerView.h"

#include "core/support/ScreenArea.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brovik {

namespace {

// 11 pixels at 10 each make a square of 110, without the label.
constexpr int loupeSide = ColorSamplerView::loupePixels * ColorSamplerView::loupeZoom;
// Far below a pixel, far above the rounding of a point's division by the scale.
constexpr double pixelTolerance = 1e-6;

} // namespace

ColorSamplerView::ColorSamplerView(QImage picture, QWidget* parent)
    : QWidget(parent)
    , picture_(std::move(picture)) {
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to cover each area it is asked to
    // draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
}

QPoint ColorSamplerView::pixelAt(QPointF position, QSize viewSize, QSize pictureSize) {
    // Avoids a division by zero and a clamp whose upper bound would be -1.
    if (viewSize.isEmpty() || pictureSize.isEmpty())
        return {};
    const double sx = double(pictureSize.width()) / viewSize.width();
    const double sy = double(pictureSize.height()) / viewSize.height();
    // With a view 960 wide and a picture 1920 wide, 10.4999999 scales to 20.9999998, which the
    // tolerance lifts to pixel 21. The view's far edge, 960, scales to 1920 and is clamped to
    // 1919.
    const int x = std::clamp(int(std::floor(position.x() * sx + pixelTolerance)), 0, pictureSize.width() - 1);
    const int y =
        std::clamp(int(std::floor(position.y() * sy + pixelTolerance)), 0, pictureSize.height() - 1);
    return {x, y};
}

QPoint ColorSamplerView::pixelUnderPointer(QPointF position) const {
    // Called through a copy, so the function stays alive even if it replaces devicePointer while
    // it runs.
    if (const auto read = devicePointer) {
        if (const std::optional<QPoint> device = read()) {
            // Kept inside the picture: the pointer may have moved on since the event.
            return {std::clamp(device->x(), 0, std::max(picture_.width() - 1, 0)),
                    std::clamp(device->y(), 0, std::max(picture_.height() - 1, 0))};
        }
    }
    return pixelAt(position, size(), picture_.size());
}

void ColorSamplerView::watchWindow() {
    // Call this once the view sits in its final window, since the filter goes on the window of
    // that moment. A view that is its own window gets these events in its own handlers.
    if (QWidget* own = window(); own != this)
        own->installEventFilter(this);
}

bool ColorSamplerView::eventFilter(QObject* watched, QEvent* event) {
    // Also drops events from a former window that still has the filter after the view has moved to
    // another.
    if (watched != window() || watched == this)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The result can lie outside the view, such as -1 or past its width; finding the pixel
        // clamps it to the picture.
        const QPointF position = mapFrom(window(), mouse->position());
        if (event->type() == QEvent::MouseMove) {
            follow(position);
            // Moves are only observed and go on to the window, while an accepted press stops here.
            return false;
        }
        press(mouse, position);
        return mouse->isAccepted();
    }
    default:
        return false;
    }
}

std::optional<QColor> ColorSamplerView::colorAround(QPoint pixel, const Screen& own,
                                                    const QList<Screen>& others) {
    if (own.picture.rect().contains(pixel))
        return own.picture.pixelColor(pixel);
    if (own.picture.isNull() || own.geometry.isEmpty())
        return std::nullopt;
    // The pixel's centre in the toolkit's coordinates, then the pixel there on the screen holding it.
    const double sx = double(own.picture.width()) / own.geometry.width();
    const double sy = double(own.picture.height()) / own.geometry.height();
    // Half a pixel is added because a corner could fall exactly on the border between two screens.
    // On a screen at x 0, 960 wide with 1920 pixels, pixel 1920 lands at 960.25; a neighbour
    // starting at 960 with one pixel per point answers with its column 0.
    const QPointF centre(own.geometry.x() + (pixel.x() + 0.5) / sx,
                         own.geometry.y() + (pixel.y() + 0.5) / sy);
    for (const Screen& other : others) {
        if (other.picture.isNull() || !screenContains(QRectF(other.geometry), centre))
            continue;
        return other.picture.pixelColor(
            pixelAt(centre - QPointF(other.geometry.topLeft()), other.geometry.size(), other.picture.size()));
    }
    return std::nullopt;
}

void ColorSamplerView::setSurroundings(QRect geometry, QList<Screen> others) {
    geometry_ = geometry;
    others_ = std::move(others);
}

// Each axis flips by itself. In a view of 1920 by 1080 with the pointer at (1800, 500), the right
// edge would be 1800 + 24 + 110 = 1934, so x becomes 1800 - 24 - 110 = 1666, while y stays at 524.
QRect ColorSamplerView::loupeRect(QPoint position, QSize viewSize) {
    const QSize size(loupeSide, loupeSide + labelHeight);
    int x = position.x() + loupeOffset;
    int y = position.y() + loupeOffset;
    if (x + size.width() > viewSize.width())
        x = position.x() - loupeOffset - size.width();
    if (y + size.height() > viewSize.height())
        y = position.y() - loupeOffset - size.height();
    return QRect(QPoint(x, y), size);
}

QString ColorSamplerView::colorText(const QColor& color) {
    // Each channel is padded to two digits and alpha is left out: 10, 171, 0 reads "#0AAB00".
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

void ColorSamplerView::follow(QPointF position) {
    // Kept before it is overwritten, because the old loupe's area must be repainted too or its
    // image would remain.
    const std::optional<QPointF> before = pointer_;
    pointer_ = position;
    focus_ = pixelUnderPointer(position);
    // Only the loupe's old and new places are drawn again.
    if (before)
        update(loupeRect(before->toPoint(), size()).adjusted(-2, -2, 2, 2));
    // The margin takes in the dark frame, which is drawn one pixel outside the glass. The position
    // is rounded with toPoint as in paintEvent, so both compute the same rectangle.
    update(loupeRect(position.toPoint(), size()).adjusted(-2, -2, 2, 2));
}

void ColorSamplerView::mouseMoveEvent(QMouseEvent* event) {
    follow(event->position());
}

void ColorSamplerView::enterEvent(QEnterEvent* event) {
    // Shows the loupe on entry, without waiting for a first move.
    follow(event->position());
    QWidget::enterEvent(event);
}

void ColorSamplerView::leaveEvent(QEvent* event) {
    // Must come before the reset, since the stored position tells where the loupe was drawn.
    if (pointer_)
        update(loupeRect(pointer_->toPoint(), size()).adjusted(-2, -2, 2, 2));
    pointer_.reset();
    focus_.reset();
    QWidget::leaveEvent(event);
}

void ColorSamplerView::mousePressEvent(QMouseEvent* event) {
    press(event, event->position());
}

void ColorSamplerView::press(QMouseEvent* event, QPointF position) {
    if (event->button() != Qt::LeftButton || picture_.isNull()) {
        // An ignored press goes on to the parent widget; a null picture has no pixel to pick.
        event->ignore();
        return;
    }
    event->accept();
    // The pixel the loupe centres on for this position: one mapping for both.
    follow(position);
    // follow has just set focus_, so it holds a value even if no move came before the press.
    const QPoint pixel = *focus_;
    if (const auto pick = onPick)
        pick(picture_.pixelColor(pixel));
}

void ColorSamplerView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    // At equal sizes only the dirty part is copied, pixel for pixel. Otherwise the whole picture
    // is scaled, unsmoothed so that neighbouring colours do not blend.
    if (picture_.size() == size()) {
        painter.drawImage(dirty.topLeft(), picture_, dirty);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect(), picture_);
    }
    // The flag is set before the callback runs, so a repaint it triggers does not report again.
    // This stands before the return below because the first paint may come with no pointer over
    // the view.
    if (!std::exchange(painted_, true)) {
        if (const auto firstPaint = onFirstPaint)
            firstPaint();
    }
    if (!pointer_ || !focus_ || picture_.isNull())
        return;

    const QRect loupe = loupeRect(pointer_->toPoint(), size());
    const QRect glass(loupe.topLeft(), QSize(loupeSide, loupeSide));
    // 5, so the loupe spans focus - 5 to focus + 5 and the focus is its middle square.
    const int half = loupePixels / 2;
    // The pixels around the focus, one square each, the neighbouring screen's beyond
    // this one's edge; where no screen is, it stays dark.
    painter.fillRect(glass, Qt::black);
    // Without surroundings the screen is taken to start at the origin with the view's size.
    const Screen own{geometry_.isEmpty() ? QRect(QPoint(), size()) : geometry_, picture_};
    for (int row = 0; row < loupePixels; ++row) {
        for (int column = 0; column < loupePixels; ++column) {
            // May lie off the picture: for focus (0, 0) the first square asks for (-5, -5).
            const QPoint pixel(focus_->x() - half + column, focus_->y() - half + row);
            const std::optional<QColor> color = colorAround(pixel, own, others_);
            if (!color)
                continue;
            painter.fillRect(
                QRect(glass.left() + column * loupeZoom, glass.top() + row * loupeZoom, loupeZoom, loupeZoom),
                *color);
        }
    }
    painter.setPen(QPen(QColor(128, 128, 128, 110), 1));
    for (int i = 1; i < loupePixels; ++i) {
        painter.drawLine(glass.left() + i * loupeZoom, glass.top(), glass.left() + i * loupeZoom,
                         glass.bottom());
        painter.drawLine(glass.left(), glass.top() + i * loupeZoom, glass.right(),
                         glass.top() + i * loupeZoom);
    }
    const QColor focused = picture_.pixelColor(*focus_);
    const QRect centre(glass.left() + half * loupeZoom, glass.top() + half * loupeZoom, loupeZoom, loupeZoom);
    // Black on a light pixel and white on a dark one keeps the outline visible.
    painter.setPen(QPen(focused.lightnessF() > 0.5 ? Qt::black : Qt::white, 2));
    painter.drawRect(centre.adjusted(0, 0, -1, -1));
    // A light and a dark edge, so the loupe stands out on any picture.
    painter.setPen(QPen(Qt::white, 1));
    // A one-pixel outline covers one column and row more than its rectangle, hence the -1; the
    // dark frame below then runs just around this one.
    painter.drawRect(glass.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.drawRect(glass.adjusted(-1, -1, 0, 0));

    const QRect label(loupe.left(), glass.bottom() + 1, loupe.width(), labelHeight);
    painter.fillRect(label, QColor(30, 30, 30));
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, colorText(focused));
}

} // namespace brovik
