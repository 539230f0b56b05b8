/*
 * Works out the banner text, region and rounded text size from plain inputs, and changes clip
 * groups through the store. Both group changes go through runGroupCommand, which finds the group
 * by id in a fresh listing and runs a lambda on it. It then bumps the state's reload token on
 * success, or hands the store's error to the state.
 */
#include "app/bar/panel/BarViewContent.h"

#include "app/bar/panel/BarState.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"

#include <cmath>

namespace brovik {

QString BarViewContent::bannerTitle(int pendingCaptures) {
    if (pendingCaptures <= 0)
        return {};
    if (pendingCaptures == 1)
        return QStringLiteral("1 clipping waiting to save");
    return QString::number(pendingCaptures) + QStringLiteral(" clippings waiting to save");
}

BarViewContent::Region BarViewContent::region(bool managingPinboards, CarouselPosition position) {
    if (managingPinboards)
        return position.isVertical() ? Region::manager : Region::managerBesideCards;
    return position.isVertical() ? Region::sideCards : Region::bottomCards;
}

double BarViewContent::roundedTextSize(double sliderValue) {
    // A slider at 12.5 gives 13, and one at 12.4 gives 12.
    return std::round(sliderValue); // halves away from zero
}

QString BarViewContent::layoutSwitchHelp(CarouselPosition position) {
    return position == CarouselPosition::bottom ? QStringLiteral("Switch to left vertical carousel")
                                                : QStringLiteral("Switch to bottom carousel");
}

namespace {

// Runs a store command on a listed clip group: the save-failure alert when the
// store refuses it, else the bar reloads. Answers whether it ran and succeeded;
// `command` answers false when it had nothing to do.
bool runGroupCommand(ClippingStore& store, BarState& state, const ObjectID& group,
                     const std::function<bool(const QList<Pinboard*>&, qsizetype)>& command) {
    const QList<Pinboard*> groups = store.pinboards();
    qsizetype index = -1;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i]->objectID() == group) {
            index = i;
            break;
        }
    }
    // An id that is no longer listed ends here, with no store change, alert or reload.
    if (index < 0)
        return false;
    try {
        // A command that had nothing to do leaves before the token is bumped, so the bar does not
        // reload for it.
        if (!command(groups, index))
            return false;
    } catch (const Error& error) {
        state.presentSaveFailure(error);
        return false;
    }
    state.bumpReloadToken();
    return true;
}

} // namespace

bool BarViewContent::moveGroup(ClippingStore& store, BarState& state, const ObjectID& group, int offset) {
    return runGroupCommand(store, state, group, [&](const QList<Pinboard*>& groups, qsizetype index) {
        // With three groups, index 2 and offset 1 give 3, which is past the end; index 0 and
        // offset -1 give -1, which the signed type can hold.
        const qsizetype to = index + offset;
        if (to < 0 || to >= groups.size())
            return false;
        store.movePinboardSeparately(groups[index], to);
        return true;
    });
}

bool BarViewContent::recolourGroup(ClippingStore& store, BarState& state, const ObjectID& group,
                                   qint64 colorARGB) {
    return runGroupCommand(store, state, group, [&](const QList<Pinboard*>& groups, qsizetype index) {
        // There is no check for an unchanged colour: the group's current colour also goes to the
        // store and, unless that throws, reloads the bar.
        store.updatePinboardSeparately(groups[index], std::nullopt, colorARGB);
        return true;
    });
}

} // namespace brovik
