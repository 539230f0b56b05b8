/*
 * Keeps a list of picked colours in memory and mirrors it in the user defaults. The constructor
 * fills the list from the stored array; add(), trim(), remove() and clear() edit it and end in
 * save(), which writes the array anew and emits colorsChanged(), even when the edit changed
 * nothing.
 */
#include "core/services/ColorHistoryStore.h"

#include "core/model/UserDefaults.h"

#include <algorithm>

namespace brovik {

const QString ColorHistoryStore::storageKey = QStringLiteral("pickedColorHistory");

ColorHistoryStore::ColorHistoryStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults) {
    const auto stored = defaults_.data(storageKey);
    if (!stored)
        return;
    try {
        const json::Value array = json::decode(*stored);
        if (!array.is_array())
            return;
        // Filled aside and moved in only when complete: one unreadable element leaves colors_
        // empty rather than cut short.
        QList<PickedColor> loaded;
        for (const auto& element : array) {
            auto color = PickedColor::fromJson(element);
            if (!color)
                return;
            loaded.append(*color);
        }
        colors_ = std::move(loaded);
    } catch (const Error&) {
    }
}

void ColorHistoryStore::add(const PickedColor& color, qint64 limit) {
    colors_.removeIf([&](const PickedColor& entry) {
        return entry.red == color.red && entry.green == color.green && entry.blue == color.blue &&
               entry.alpha == color.alpha;
    });
    colors_.prepend(color);
    // The inner minimum keeps resize() from growing the list with default-made colours: 3 entries
    // with limit 10 stay 3, and with limit 0 become 1.
    colors_.resize(std::min<qint64>(colors_.size(), std::max<qint64>(limit, 1)));
    save();
}

void ColorHistoryStore::trim(qint64 count) {
    colors_.resize(std::min<qint64>(colors_.size(), std::max<qint64>(count, 1)));
    save();
}

void ColorHistoryStore::remove(const PickedColor& color) {
    const QString id = color.id();
    colors_.removeIf([&](const PickedColor& entry) { return entry.id() == id; });
    save();
}

void ColorHistoryStore::clear() {
    colors_.clear();
    save();
}

void ColorHistoryStore::save() {
    json::Value array = json::Value::array();
    for (const PickedColor& color : colors_)
        array.push_back(color.toJson());
    defaults_.set(storageKey, json::encode(array));
    emit colorsChanged();
}

} // namespace brovik
