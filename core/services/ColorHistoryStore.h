#pragma once

#include "core/model/PickedColor.h"

#include <QList>
#include <QObject>

namespace brovik {

class UserDefaults;

// The recently picked colours, newest first, kept in the user defaults under
// "pickedColorHistory" as the bytes of a JSON array. Loaded once; afterwards the
// list in memory is the truth and every change saves the whole list.
// Main thread only.
class ColorHistoryStore : public QObject {
    Q_OBJECT
public:
    static const QString storageKey; // "pickedColorHistory"

    // Loads the stored list; unreadable data gives an empty list and is left
    // stored until the next change overwrites it.
    explicit ColorHistoryStore(UserDefaults& defaults, QObject* parent = nullptr);

    const QList<PickedColor>& colors() const { return colors_; }

    // Puts `color` at the front, dropping entries of the same colour and alpha
    // (whatever their time), and keeps at most max(limit, 1) entries.
    void add(const PickedColor& color, qint64 limit);
    // Keeps the first max(count, 1) entries.
    void trim(qint64 count);
    // Removes the entries whose id equals that of `color` (so its time counts).
    void remove(const PickedColor& color);
    void clear();

signals:
    void colorsChanged();

private:
    void save();

    QList<PickedColor> colors_;
    UserDefaults& defaults_;
};

} // namespace brovik
