#pragma once

#include "core/model/ColorFormat.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace brovik {

class AppSettings;
class ColorHistoryStore;

// The Colours page's state and actions: the format a picked colour is copied
// in, how many recent colours are kept (5 to 50 in steps of 5, trimmed at once),
// clearing them, and the colour-picker shortcut as it stands. Main thread only.
class ColorSettingsModel : public QObject {
    Q_OBJECT
public:
    static constexpr int minimumLimit = 5;
    static constexpr int maximumLimit = 50;
    static constexpr int limitStep = 5;
    // The limit `steps` steps of the stepper away from `value`: the steps land
    // on multiples of limitStep whatever was typed (7 goes up to 10, down to 5),
    // within the range.
    static int steppedLimit(int value, int steps);

    ColorSettingsModel(AppSettings& settings, ColorHistoryStore& colorHistory, QObject* parent = nullptr);

    // The page appears: reads the format and the limit again.
    void load();

    // The formats' titles, in the picker's order.
    static QStringList formatTitles();
    ColorFormat format() const { return format_; }
    void chooseFormat(int index);

    int historyLimit() const { return historyLimit_; }
    // Stores the limit (kept within 5...50) and drops all but that many newest colours.
    void setHistoryLimit(int limit);
    // One step of the stepper up (+1) or down (-1).
    void stepHistoryLimit(int steps);

    // Empties the recent colours; clippings of picked colours stay in the history.
    void clearColours();

    // The colour-picker shortcut as text ("Ctrl+Shift+C"), or "Off" when it is switched off.
    QString shortcutText() const;

signals:
    void changed();

private:
    AppSettings& settings_;
    ColorHistoryStore& colorHistory_;
    ColorFormat format_ = ColorFormat::hex;
    int historyLimit_ = 20;
};

} // namespace brovik
