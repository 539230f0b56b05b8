/*
 * Walks the stored file clippings, makes missing previews, or all of them on a rebuild, and saves
 * them in groups. The ids are collected first, then loaded slice by slice; fill() decides the
 * outcome for one clipping, and new previews wait in the context until enough have gathered to
 * save. Any failed fetch or save ends the run without a tally.
 */
#include "core/model/ThumbnailBackfill.h"

#include "core/model/Clipping.h"
#include "core/model/ClipType.h"
#include "core/model/ThumbnailService.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QFileInfo>

#include <algorithm>

namespace brovik::ThumbnailBackfill {

namespace {

constexpr int previewPixelSize = 1024;
constexpr double previewQuality = 0.85;

enum class Outcome { filled, missing, skipped, unreadable };

// Makes the preview of one clipping; sets it on the clipping when there is one.
Outcome fill(Clipping& clipping) {
    if (clipping.isDeleted() || !clipping.context())
        return Outcome::skipped;
    std::optional<ClipContent> content;
    try {
        content = clipping.content();
    } catch (const Error&) {
        return Outcome::skipped; // its row went away since the fetch
    }
    if (!content || content->type() != ClipType::file || content->fileURLs().size() != 1)
        return Outcome::skipped;
    const QUrl& file = content->fileURLs().front();
    // Existence is tested before the extension, so a vanished text file counts as missing rather
    // than skipped.
    if (!QFileInfo::exists(ClipContent::filePath(file)))
        return Outcome::missing;
    if (!ThumbnailService::isSupportedImage(file))
        return Outcome::skipped;
    const std::optional<QByteArray> preview =
        ThumbnailService::thumbnailForImageAt(file, previewPixelSize, previewQuality);
    // Returning before the setter leaves an earlier preview in place when a rebuild cannot read
    // the image.
    if (!preview)
        return Outcome::unreadable;
    clipping.setThumbnailData(*preview);
    return Outcome::filled;
}

std::optional<Tally> runOnQueue(ManagedObjectContext& context, int batchSize, bool rebuildAll) {
    FetchRequest request(Clipping::entityName);
    request.predicate = Key(Clipping::Attribute::typeRaw) == int(rawValue(ClipType::file));
    if (!rebuildAll)
        request.predicate = request.predicate && Key(Clipping::Attribute::thumbnailData).isNil();
    request.fetchBatchSize = batchSize;
    QList<ObjectID> ids;
    try {
        // The list of ids is fixed here, so clippings that stop matching the predicate once their
        // preview is saved cannot shift the slices below.
        ids = context.fetchObjectIDs(request);
    } catch (const Error&) {
        return std::nullopt;
    }

    Tally tally;
    QList<Clipping*> waiting;
    // Saves the waiting previews; the saved clippings go back to faults.
    const auto saveWaiting = [&]() -> bool {
        if (waiting.isEmpty())
            return true;
        try {
            context.saveAndRelease();
        } catch (const Error&) {
            return false;
        }
        // Counted only after the save succeeds, so previews still waiting are not reported as
        // filled.
        tally.filled += waiting.size();
        waiting.clear();
        return true;
    };

    // Clippings are loaded a batch at a time (their file lists in one query) and
    // released once looked at.
    const qsizetype slice = std::max(batchSize, 1);
    // A batch size of zero or less would never advance the loop, hence the minimum slice of 1.
    for (qsizetype start = 0; start < ids.size(); start += slice) {
        const QList<ObjectID> batch = ids.mid(start, slice);
        FetchRequest load(Clipping::entityName);
        load.predicate = Predicate::selfIn(batch);
        load.propertiesToFetch = {Clipping::Attribute::typeRaw, Clipping::Attribute::fileBookmarks};
        try {
            context.fetch(load);
        } catch (const Error&) {
            return std::nullopt;
        }
        for (const ObjectID& id : batch) {
            Clipping* clipping = Clipping::cast(context.objectWithID(id));
            const Outcome outcome = clipping ? fill(*clipping) : Outcome::skipped;
            switch (outcome) {
            case Outcome::filled:
                waiting.append(clipping);
                // Waiting previews carry over between slices, because other outcomes add none.
                // With a batch size of 50 and 120 previews, saves happen at 50 and 100, and the
                // last 20 are saved after the loop.
                if (waiting.size() >= batchSize && !saveWaiting())
                    return std::nullopt;
                break;
            case Outcome::missing:
                ++tally.missing;
                break;
            case Outcome::skipped:
                ++tally.skipped;
                break;
            case Outcome::unreadable:
                ++tally.unreadable;
                break;
            }
            // A clipping with an unsaved preview is kept as it is until saveWaiting() has stored
            // it.
            if (clipping && !clipping->hasChanges())
                context.refresh(clipping, false);
        }
    }
    if (!saveWaiting())
        return std::nullopt;
    // Each id has had exactly one outcome, so the four counts add up to the number of ids fetched.
    return tally;
}

} // namespace

std::optional<Tally> run(ManagedObjectContext& context, int batchSize, bool rebuildAll) {
    // The caller waits for the result, so the lambda can capture its arguments by reference.
    return context.performAndWaitResult([&] { return runOnQueue(context, batchSize, rebuildAll); });
}

} // namespace brovik::ThumbnailBackfill
