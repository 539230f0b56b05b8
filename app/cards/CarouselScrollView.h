#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>

namespace brovik {

// The card strip's scroll area as the bar state sees it: where its viewport
// sits over the strip's content, in points. The strip gives the bar state one
// (a small adapter object it owns), so the state can keep the view steady
// around a deletion.
class CarouselScrollView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The viewport's top-left corner within the content.
    virtual QPointF origin() const = 0;
    // Whether the strip has content to scroll.
    virtual bool hasContent() const = 0;
    // Lays the strip out now, so the content has the current listing's size.
    virtual void layoutNow() = 0;
    virtual QSizeF contentSize() const = 0;
    virtual QSizeF viewportSize() const = 0;
    // Scrolls the viewport's top-left corner to the point and updates the scroll bars.
    virtual void scrollTo(const QPointF& origin) = 0;

signals:
    // The viewport moved over the content, whoever moved it.
    void originChanged();
};

} // namespace brovik
