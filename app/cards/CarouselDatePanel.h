#pragma once

#include "app/cards/CarouselDateNavigator.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace brovik {

class CarouselDateRuler;

// The floating panel that holds the date ruler: a frameless child panel of the
// bar's window that never takes the keyboard (clicks and wheels on it leave the
// focus in the bar), stays above the bar and moves with it. Its body is a
// rounded rectangle in the palette's window colour. It fades in and out by its
// window opacity (at once where the window system cannot).
class CarouselDatePanel final : public QWidget, public CarouselDateNavigator::Panel {
    Q_OBJECT
public:
    // `carousel`: the widget of the cards the ruler browses; the panel follows its window.
    CarouselDatePanel(CarouselDateNavigator& navigator, QWidget* carousel);
    ~CarouselDatePanel() override;

    CarouselDateRuler* ruler() const { return ruler_; }

    bool anchorVisible() const override;
    bool isVisible() const override { return QWidget::isVisible(); }
    double opacity() const override { return opacity_; }
    void setOpacity(double opacity) override;
    void place() override;
    void fadeIn() override;
    void fadeOut(std::function<void()> done) override;
    void orderOut() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void animateTo(double opacity, int milliseconds, std::function<void()> done);
    void applyOpacity(double opacity);

    CarouselDateNavigator& navigator_;
    QPointer<QWidget> carousel_;
    QPointer<QWidget> anchorWindow_;
    CarouselDateRuler* ruler_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    std::function<void()> fadeDone_; // run when the running fade ends by itself
    double opacity_ = 1;
};

} // namespace brovik
