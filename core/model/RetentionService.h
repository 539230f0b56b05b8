#pragma once

#include "core/model/RetentionPolicy.h"

#include <QDateTime>

#include <functional>

namespace brovik {

class ClippingStore;
class PersistentContainer;

// Removes history clippings (never clip-group members) older than the retention
// policy allows.
namespace RetentionService {

// Deletes the history clippings created strictly before the policy's cutoff from
// `now`, through the store's command runner (a sibling context of the store's
// context, save conflicts retried), and answers the number of history entries
// (duplicates collapsed) removed. Unlimited touches nothing and answers 0; a
// failed purge (logged by the runner) answers 0 too. Runs on the queue of the
// store's context.
qsizetype purge(ClippingStore& store, RetentionPolicy policy, const QDateTime& now);

// The application's periodic purge: nothing for unlimited; otherwise, on a new
// background context of the container (transaction author "Brovik.local"),
// asynchronously, purge on a store over that context, then `done` (when given)
// with the count, on that context's queue. The view context takes the deletions
// up through its automatic merging.
void purgeInBackground(const PersistentContainer& container, RetentionPolicy policy, const QDateTime& now,
                       std::function<void(qsizetype)> done = {});

} // namespace RetentionService

} // namespace brovik
