#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace brovik {

// A card as assistive technologies see it: the card (named by its title) with
// its own widgets, then one element for each part it draws itself (the drag
// handle, the paste shortcut, the source badge, a colour swatch, the copy
// button and the size), each with its name.
QAccessibleInterface* clippingCardAccessible(const QString& className, QObject* object);

} // namespace brovik
