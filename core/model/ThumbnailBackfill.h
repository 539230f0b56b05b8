#pragma once

#include <QtGlobal>

#include <optional>

namespace brovik {

class ManagedObjectContext;

// Gives a preview (ThumbnailService, 1024 pixels, quality 0.85) to the stored
// file clippings of one image file that lack one, or to every file clipping.
namespace ThumbnailBackfill {

// The outcome of a completed run.
struct Tally {
    qint64 filled = 0;     // file clippings that received a preview and were saved
    qint64 missing = 0;    // file clippings whose one file does not exist
    qint64 skipped = 0;    // deleted or unreadable clippings, other kinds, not exactly one
                           // file, unsupported extensions
    qint64 unreadable = 0; // supported files that yielded no preview
    friend bool operator==(const Tally&, const Tally&) = default;
};

// One pass over the store of `context` (a background context; the run happens
// inside it, on its queue). Saves every `batchSize` previews and turns what it
// saved back into faults, so memory stays bounded on a large history. None when
// the fetch or a save failed; batches saved before stay saved, and the context
// then holds the failed batch's changes (discard it).
std::optional<Tally> run(ManagedObjectContext& context, int batchSize, bool rebuildAll);

} // namespace ThumbnailBackfill

} // namespace brovik
