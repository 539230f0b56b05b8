#pragma once

#include <QIcon>
#include <QString>

namespace brovik {

// The icon of a settings symbol ("gearshape", "hand.raised", ...): the
// application's own monochrome drawing (symbolIcon), in the text colour of the
// theme. A name the set does not know gives a null icon. Main thread only.
QIcon settingsSymbol(const QString& symbol);

} // namespace brovik
