/*
 * Reads the listing once into data that copies share: a list of days, newest first, and a compact
 * record of the day of each dated entry. Lookups by date or position use the day list alone.
 * Lookups by ID use a hash that the first dayOf() builds from the compact record. Positions are
 * days back from the newest day divided by the span, so both directions of the conversion depend
 * on the list's order.
 */
#include "app/cards/CarouselTimeline.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace brovik {

CarouselTimeline::CarouselTimeline()
    : CarouselTimeline({}, QTimeZone::systemTimeZone()) {}

namespace {

// Permanent IDs of one store and entity differ only in their keys.
bool sameScope(const ObjectID& a, const ObjectID& b) {
    return a.entity() == b.entity() && a.storeIdentifier() == b.storeIdentifier();
}

} // namespace

CarouselTimeline::CarouselTimeline(const ClippingListing& listing, const QTimeZone& zone) {
    auto data = std::make_shared<Data>();
    data->zone = zone;
    // Sorted newest first, which gives the day list its order.
    std::map<QDate, std::pair<ObjectID, size_t>, std::greater<>> firstOfDay;
    // Listings come mostly in date order: the day of the previous clipping is
    // reused while the next one falls into it, so zone conversions happen once
    // per day rather than once per clipping.
    QDate current;
    QDate previous; // the day of the entry before: already in firstOfDay
    qint64 currentStart = 0;
    qint64 currentEnd = 0;
    size_t dated = 0;
    for (size_t index = 0; index < listing.size(); ++index) {
        const ClippingListingEntry& entry = listing[index];
        if (!entry.createdAtMSecs)
            continue;
        const qint64 ms = *entry.createdAtMSecs;
        // The remembered day covers its start up to, but not including, the start of the next day.
        if (!current.isValid() || ms < currentStart || ms >= currentEnd) {
            current = QDateTime::fromMSecsSinceEpoch(ms, zone).date();
            currentStart = current.startOfDay(zone).toMSecsSinceEpoch();
            // Asking for the next day's start, rather than adding 24 hours, keeps the bound right
            // on days when the clocks change.
            currentEnd = current.addDays(1).startOfDay(zone).toMSecsSinceEpoch();
            // An empty range fails the test above for the next entry, which is then converted
            // afresh.
            if (ms < currentStart || ms >= currentEnd) // a day the zone cannot bound: no reuse
                currentEnd = currentStart;
        }
        if (dated == 0) {
            data->scope = entry.objectID;
            data->keys.reserve(listing.size());
        }
        // Once one whole ID has been stored, every later entry is stored whole too, so that a
        // single vector keeps the listing order.
        if (data->ids.empty() && !entry.objectID.isTemporary() && sameScope(entry.objectID, data->scope)) {
            data->keys.push_back(entry.objectID.primaryKey());
        } else {
            if (data->ids.empty()) { // the first ID of another scope: keep them all whole
                data->ids.reserve(listing.size());
                for (const qint64 key : data->keys)
                    data->ids.push_back(idOf(*data, key));
                data->keys = {};
            }
            data->ids.push_back(entry.objectID);
        }
        // Days A, A, B, A give the runs (0, A), (2, B), (3, A), while try_emplace keeps A's first
        // entry from the first run. Runs count dated entries only, to match the stored IDs; the
        // map keeps the index in the full listing.
        if (current != previous) {
            data->runs.emplace_back(dated, current);
            firstOfDay.try_emplace(current, entry.objectID, index);
        }
        previous = current;
        ++dated;
    }
    data->days.reserve(firstOfDay.size());
    for (const auto& [day, first] : firstOfDay)
        data->days.push_back({day, day.startOfDay(zone), first.first, first.second});
    data_ = std::move(data);
}

ObjectID CarouselTimeline::idOf(const Data& data, qint64 key) {
    return ObjectID::permanent(data.scope.storeIdentifier(), data.scope.entity(), key);
}

std::optional<QDate> CarouselTimeline::dayOf(const ObjectID& id) const {
    // Copies share the flag along with the data, so the hash is built once for all of them and
    // concurrent first callers wait for it.
    std::call_once(data_->indexed, [&data = *data_] {
        const size_t count = data.ids.empty() ? data.keys.size() : data.ids.size();
        data.datesByID.reserve(qsizetype(count));
        auto run = data.runs.cbegin();
        for (size_t i = 0; i < count; ++i) {
            // Moves on when the next run starts at or before entry i. With no entries the loop
            // does not run, so the empty run list is never dereferenced.
            while (std::next(run) != data.runs.cend() && std::next(run)->first <= i)
                ++run;
            // An ID listed twice ends up with the day of its later entry.
            data.datesByID.insert(data.ids.empty() ? idOf(data, data.keys[i]) : data.ids[i], run->second);
        }
    });
    const auto found = data_->datesByID.constFind(id);
    if (found == data_->datesByID.cend())
        return std::nullopt;
    return *found;
}

int CarouselTimeline::daySpan() const {
    const auto& days = data_->days;
    if (days.empty())
        return 0;
    return int(days.back().day.daysTo(days.front().day));
}

std::optional<CarouselTimeline::Day> CarouselTimeline::day(const QDate& onOrBefore) const {
    const auto& days = data_->days;
    if (days.empty())
        return std::nullopt;
    // Days run from newest to oldest, so the first match is the nearest. With the 20th, 14th and
    // 10th listed, the 16th gives the 14th, and the 5th falls back to the 10th.
    const auto found =
        std::find_if(days.begin(), days.end(), [&](const Day& day) { return day.day <= onOrBefore; });
    return found != days.end() ? *found : days.back();
}

std::optional<CarouselTimeline::Day> CarouselTimeline::day(const QDateTime& onOrBefore) const {
    return day(onOrBefore.toTimeZone(data_->zone).date());
}

std::optional<CarouselTimeline::Day> CarouselTimeline::dayAtFraction(double fraction) const {
    const auto& days = data_->days;
    if (days.empty())
        return std::nullopt;
    const double clamped = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    // With the 20th, 14th and 10th listed, the span is 10; 0.25 gives 2.5, rounded to 3 days back,
    // so the target is the 17th and the answer the 14th.
    const auto back = qint64(std::round(daySpan() * clamped)); // halves away from zero
    const QDate target = days.front().day.addDays(-back);
    if (!target.isValid())
        return std::nullopt;
    return day(target);
}

double CarouselTimeline::fraction(const std::optional<ObjectID>& id) const {
    if (!id)
        return 0;
    const auto dayOfID = dayOf(*id);
    const int span = daySpan();
    if (!dayOfID || data_->days.empty() || span <= 0)
        return 0;
    // In that same list the 14th is 6 days back, so its position is 0.6, which dayAtFraction()
    // turns back into the 14th.
    const qint64 back = dayOfID->daysTo(data_->days.front().day);
    return std::clamp(double(back) / double(span), 0.0, 1.0);
}

// Works from the day alone and leaves the ID hash unbuilt; a day outside the listed range is
// clamped to the nearer end.
double CarouselTimeline::fraction(const Day& day) const {
    const int span = daySpan();
    if (data_->days.empty() || span <= 0)
        return 0;
    return std::clamp(double(day.day.daysTo(data_->days.front().day)) / double(span), 0.0, 1.0);
}

} // namespace brovik
