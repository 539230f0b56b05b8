#pragma once

#include "core/model/ClippingListing.h"
#include "core/objectstore/ObjectID.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <cstddef>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brovik {

// The listed clippings indexed by calendar day in one time zone, for the date
// ruler: position 0 is the newest listed day, position 1 the oldest. An
// immutable value; copies share their data.
class CarouselTimeline {
public:
    struct Day {
        QDate day;
        QDateTime date;   // the start of the day in the timeline's time zone
        ObjectID firstID; // the day's first clipping in the order given
        // Where that clipping is in the listing the timeline was made from.
        std::size_t firstIndex = 0;

        bool operator==(const Day&) const = default;
    };

    // No days, in the system's time zone.
    CarouselTimeline();
    // Reads only the IDs and dates of the listing; entries without a date are left out.
    CarouselTimeline(const ClippingListing& listing, const QTimeZone& zone);

    // Every listed day, newest first.
    const std::vector<Day>& days() const { return data_->days; }
    const QTimeZone& timeZone() const { return data_->zone; }
    // The calendar day of a listed clipping's creation.
    std::optional<QDate> dayOf(const ObjectID& id) const;

    // Whole calendar days from the oldest listed day to the newest (0 for none or one).
    int daySpan() const;
    // The newest listed day not after the day of `date`; the oldest day for a
    // date before it; none only without days.
    std::optional<Day> day(const QDateTime& onOrBefore) const;
    std::optional<Day> day(const QDate& onOrBefore) const;
    // The listed day shown at a ruler position (clamped to 0...1): the day that
    // many days back from the newest, or the nearest older listed day.
    std::optional<Day> dayAtFraction(double fraction) const;
    // The ruler position of a clipping's day; 0 when it is not listed or the
    // timeline spans no days. The first call indexes every listed clipping:
    // where the day is at hand, fraction(day) answers at once.
    double fraction(const std::optional<ObjectID>& id) const;
    // The ruler position of a listed day; 0 when the timeline spans no days.
    double fraction(const Day& day) const;

private:
    struct Data {
        std::vector<Day> days;
        // Every dated entry in listing order, indexed by ID on the first dayOf, as
        // most timelines are replaced before one is asked. The IDs are kept as
        // their primary keys while they all share the store and entity of
        // `scope` (as a listing's do: a quarter of the memory), else whole; the
        // days as runs of entries, each the index of its first entry and its day.
        ObjectID scope;
        std::vector<qint64> keys;
        std::vector<ObjectID> ids;
        std::vector<std::pair<size_t, QDate>> runs;
        mutable std::once_flag indexed;
        mutable QHash<ObjectID, QDate> datesByID;
        QTimeZone zone;
    };
    // The ID of a key kept for an entry of the scope.
    static ObjectID idOf(const Data& data, qint64 key);

    std::shared_ptr<const Data> data_;
};

} // namespace brovik
