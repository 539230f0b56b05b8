#pragma once

#include "core/model/CarouselPosition.h"
#include "core/objectstore/ObjectID.h"

#include <QString>

#include <functional>

namespace brovik {

class BarState;
class ClippingStore;

// What the bar's view shows and decides, without widgets: the pending-capture
// banner, which regions the layout holds, the sliders' rounding, the layout
// switch and moving a clip group.
struct BarViewContent {
    // "1 clipping waiting to save", "3 clippings waiting to save"; empty for none
    // (no banner).
    static QString bannerTitle(int pendingCaptures);
    static QString bannerHint() { return QStringLiteral("Keep Pandelworth open until saved."); }

    // The main region below the banner.
    enum class Region {
        manager,            // the clip-group manager alone (side layouts)
        managerBesideCards, // a 280-wide manager left of the cards (bottom)
        sideCards,          // side header, cards, side control bar
        bottomCards,        // bottom header, cards
    };
    static Region region(bool managingPinboards, CarouselPosition position);

    // The card-size slider's range; the text size moves in whole points (halves away from zero).
    static constexpr double minimumZoom = 0.8;
    static constexpr double maximumZoom = 2.0;
    static constexpr double minimumTextSize = 9;
    static constexpr double maximumTextSize = 22;
    static double roundedTextSize(double sliderValue);

    // The layout switch's help and accessibility label.
    static QString layoutSwitchHelp(CarouselPosition position);

    // Moves a clip group by `offset` places in the display order (the tab strip's
    // "Move Left" is -1, "Move Right" +1). A place past either end, or a group that
    // is not listed, does nothing; a move the store refuses shows the save-failure
    // alert through the state and leaves the listing as it was. Answers whether
    // the group moved.
    static bool moveGroup(ClippingStore& store, BarState& state, const ObjectID& group, int offset);
    // Gives a clip group another packed colour. A change the store refuses shows
    // the save-failure alert and the group keeps its colour. Answers whether the
    // group was recoloured.
    static bool recolourGroup(ClippingStore& store, BarState& state, const ObjectID& group, qint64 colorARGB);
};

} // namespace brovik
