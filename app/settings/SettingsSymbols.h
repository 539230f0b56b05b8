#pragma once

#include <QIcon>
#include <QString>

namespace brovik {

// The icon of a settings symbol ("gearshape", "hand.raised", ...): the icon
// theme's icon for it, else the application's own drawing in the window's text
// colour. Made once per name; a name neither knows gives a null icon.
// Main thread only.
QIcon settingsSymbol(const QString& symbol);

} // namespace brovik
