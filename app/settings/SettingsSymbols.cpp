/*
 * Hands the symbol name unchanged to symbolIcon() and returns its icon.
 */
#include "app/settings/SettingsSymbols.h"

#include "app/windowing/MenuIcons.h"

namespace brovik {

QIcon settingsSymbol(const QString& symbol) {
    return symbolIcon(symbol);
}

} // namespace brovik
