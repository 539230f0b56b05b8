#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace brovik {

// The content of one screen's colour sampler overlay: the screen's frozen picture, and
// around the pointer a loupe that magnifies the pixels near it on a grid, the pixel
// under the pointer outlined, with that pixel's colour written below. A left click
// picks the pixel under the pointer: the very pixel the loupe centres on, at any
// scale. At the screen's edge the loupe shows the neighbouring screens' pixels.
class ColorSamplerView : public QWidget {
    Q_OBJECT
public:
    // Pixels on each side of the loupe, how large each is drawn, and the loupe's
    // distance from the pointer.
    static constexpr int loupePixels = 11;
    static constexpr int loupeZoom = 10;
    static constexpr int loupeOffset = 24;
    static constexpr int labelHeight = 22;

    // `picture` is the whole screen, possibly at more pixels than the view has points.
    explicit ColorSamplerView(QImage picture, QWidget* parent = nullptr);

    // A screen's frozen picture and where the screen is, in the toolkit's coordinates.
    struct Screen {
        QRect geometry;
        QImage picture;
    };
    // Where this view's screen is, and the other screens, for the loupe at the edges.
    void setSurroundings(QRect geometry, QList<Screen> others);

    // Where the pointer is on the view's window in the display's own pixels, read from
    // the display; none when it cannot be read, and then the toolkit's position is
    // used. The picture shows the window pixel for pixel (a screen's grab covered by
    // its overlay), so the pixel under the pointer is the picture's pixel there. The toolkit rounds its
    // scaled position: at 2 pixels per point it takes an odd pixel for the next one, and a screen's last
    // column or row for a point past the view (where the press goes to the window: the view follows the
    // pointer and picks there too, once it watches its window, see watchWindow).
    std::function<std::optional<QPoint>()> devicePointer;
    // Takes the pointer's moves and presses that reach the view's window outside the view.
    void watchWindow();

    // A pixel of the picture was clicked: its colour.
    std::function<void(const QColor&)> onPick;
    // The view has drawn its picture for the first time.
    std::function<void()> onFirstPaint;

    const QImage& picture() const { return picture_; }
    // The loupe's centre pixel, while the pointer is over the view.
    const std::optional<QPoint>& focusPixel() const { return focus_; }

    // The picture's pixel under a point of a view of `viewSize`, kept inside the picture.
    // The pointer stands on whole device pixels, so a position that the division into
    // points left a hair short of one (10.4999… for pixel 21 at scale 2) is that pixel.
    static QPoint pixelAt(QPointF position, QSize viewSize, QSize pictureSize);

    // The colour of a pixel of `own`'s picture, which may lie beyond it (a negative or
    // too large coordinate): then the colour of the other screen's pixel at that place,
    // or none where there is no screen.
    static std::optional<QColor> colorAround(QPoint pixel, const Screen& own, const QList<Screen>& others);
    // Where the loupe (with its label) goes for a pointer at `position`: below right
    // of it, on the other side where that would leave the view.
    static QRect loupeRect(QPoint position, QSize viewSize);
    // "#RRGGBB".
    static QString colorText(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QPointF position);
    void press(QMouseEvent* event, QPointF position);
    QPoint pixelUnderPointer(QPointF position) const;

    QImage picture_;
    QRect geometry_;
    QList<Screen> others_;
    std::optional<QPointF> pointer_;
    std::optional<QPoint> focus_;
    bool painted_ = false;
};

} // namespace brovik
