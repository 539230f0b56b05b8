#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

namespace brovik::testing {

// Pictures of windows as an X server without a compositor shows them, for
// scripts/shots (which names the panel's colour in BROVIK_SHOTS_PANEL): taken
// from the screen over a backdrop of one colour, so that a corner which shows
// anything else (the black or grey of an undrawn translucent pixel) is seen.
class ScreenShots {
public:
    // Whether pictures are asked for and a real X server shows the windows.
    static bool wanted();
    static QColor backdropColour() { return QColor(0xe6, 0xc8, 0xf0); }

    ScreenShots();

    // Saves the screen around `frame` (global pixels) with a margin of backdrop
    // as screen-<panel>-<name>.png in BROVIK_SHOTS_DIR.
    void shoot(const QString& name, const QRect& frame, int margin = 8);
    // The four corner pixels of `frame` that show something else than the backdrop.
    int cornersNotBackdrop(const QRect& frame) const;

private:
    QWidget backdrop_;
};

} // namespace brovik::testing
