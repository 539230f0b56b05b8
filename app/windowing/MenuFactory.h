#pragma once

#include "app/windowing/MenuDescription.h"

#include <functional>

class QMenu;

namespace brovik {

// Fills a QMenu from its description; choosing an item calls the handler with
// the item's action and data. Refilling replaces everything the menu held.
namespace MenuFactory {

using Handler = std::function<void(const QString& action, const QVariant& data)>;

void fill(QMenu& menu, const MenuDescription& description, const Handler& handler);

} // namespace MenuFactory

} // namespace brovik
