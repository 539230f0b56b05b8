#pragma once

#include "core/model/RetentionPolicy.h"

#include <QDateTime>

#include <atomic>
#include <functional>
#include <memory>

namespace brovik {

class ClippingStore;
class PersistentContainer;

// Removes history clippings (never clip-group members) older than the retention
// policy allows.
namespace RetentionService {

// How many of the oldest expired clippings one batch of a purge deletes (with
// the other members of their duplicate groups), each batch its own save: a
// batch takes a fraction of a second, so a purge of a million clippings can be
// stopped between any two and picked up later.
inline constexpr qsizetype batchSize = 2000;

// Deletes the history clippings created strictly before the policy's cutoff from
// `now`, through the store's command runner (a sibling context of the store's
// context, save conflicts retried), oldest first in batches of `limit`, and
// answers the number of history entries (duplicates collapsed) removed. Before
// each batch it asks `stopped`, when given, and ends when that answers true: the
// batches done stay done, the rest waits for the next purge. Unlimited touches
// nothing and answers 0; a failed purge (logged by the runner) answers 0 too.
// Runs on the queue of the store's context.
qsizetype purge(ClippingStore& store, RetentionPolicy policy, const QDateTime& now,
                const std::function<bool()>& stopped = {}, qsizetype limit = batchSize);

// The application's periodic purge: nothing for unlimited; otherwise, on a new
// background context of the container (transaction author "Brovik.local"),
// asynchronously, purge on a store over that context, then `done` (when given)
// with the count, on that context's queue. Setting `stop` (when given) ends the
// purge after the batch it is saving. The view context takes the deletions up
// through its automatic merging.
void purgeInBackground(const PersistentContainer& container, RetentionPolicy policy, const QDateTime& now,
                       std::function<void(qsizetype)> done = {},
                       std::shared_ptr<const std::atomic<bool>> stop = {});

} // namespace RetentionService

} // namespace brovik
