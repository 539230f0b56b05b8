#pragma once

#include <QObject>

namespace brovik {

// The date ruler's navigator as the bar state holds it: the carousel's viewport
// reader hands one to the bar state, weakly held, so the bar's actions can reach
// the ruler. The ruler's own model implements it.
class CarouselDateNavigator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Hides the date ruler; the bar does when it hides or changes its layout.
    virtual void hide() {}
};

} // namespace brovik
