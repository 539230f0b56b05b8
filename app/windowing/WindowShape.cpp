/*
 * Cuts a window to a shape with a mask while no compositor is running, and removes the mask while
 * one is. A keeper object, made as a child of the window and found again by its name, watches the
 * window's events and recomputes the mask from a callback. It is deleted with the window, so the
 * window pointers it holds do not outlive it.
 */
#include "app/windowing/WindowShape.h"

#include "platform/x11/X11Compositor.h"

#include <QBitmap>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace brovik::WindowShape {

namespace {

const char* const keeperName = "brovikWindowShape";

class ShapeKeeper : public QObject {
public:
    ShapeKeeper(QWidget* window, std::function<QRegion()> shape, std::function<bool()> compositing)
        : QObject(window)
        , window_(window)
        , shape_(std::move(shape))
        , compositing_(compositing ? std::move(compositing)
                                   : std::function<bool()>(&x11::compositorRunning)) {
        setObjectName(QLatin1String(keeperName));
        window->installEventFilter(this);
    }

    // Asks about the compositor every time, so a change is noticed at the next watched event or
    // refresh. An empty region leaves the present mask alone, and an unchanged one is not set
    // again.
    void apply() {
        if (compositing_()) {
            if (!window_->mask().isEmpty())
                window_->clearMask();
            return;
        }
        const QRegion region = shape_();
        if (!region.isEmpty() && region != window_->mask())
            window_->setMask(region);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Resize:
            case QEvent::LayoutRequest:
                apply();
                break;
            default:
                break;
            }
        }
        // The event is passed on, so the window still handles it.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    std::function<QRegion()> shape_;
    std::function<bool()> compositing_;
};

} // namespace

QRegion filled(const QPainterPath& path, const QSize& size) {
    if (size.isEmpty())
        return {};
    // One bit a pixel: what the path covers becomes the region, without soft edges, and parts
    // outside the size are cut off.
    QBitmap bitmap(size);
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawPath(path);
    painter.end();
    return QRegion(bitmap);
}

QRegion rounded(const QRect& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(rect.size())), radius, radius);
    // The path is drawn at the origin, where the bitmap starts, and the region is moved to the
    // rectangle afterwards.
    return filled(path, rect.size()).translated(rect.topLeft());
}

void keep(QWidget* window, std::function<QRegion()> shape, std::function<bool()> compositing) {
    if (!window)
        return;
    // The old keeper goes first, so that two never compete over one mask. The new one applies
    // nothing yet; a window already on screen needs a refresh or its next event.
    delete window->findChild<QObject*>(QLatin1String(keeperName), Qt::FindDirectChildrenOnly);
    new ShapeKeeper(window, std::move(shape), std::move(compositing));
}

void keepRounded(QWidget* window, double radius, std::function<bool()> compositing) {
    keep(
        window, [window, radius] { return rounded(window->rect(), radius); }, std::move(compositing));
}

void refresh(QWidget* window) {
    if (QObject* keeper =
            window ? window->findChild<QObject*>(QLatin1String(keeperName), Qt::FindDirectChildrenOnly)
                   : nullptr)
        static_cast<ShapeKeeper*>(keeper)->apply();
}

} // namespace brovik::WindowShape
