/*
 * A pass is a chain of callbacks, not a loop: schedule() sets the first wait, step() picks an
 * image, attempt() hands its bytes over, received() records the text or notes the failure, and
 * pause() leads back to step() until endPass(). running_ keeps a second pass from starting
 * meanwhile. generation_ moves with each attempt and each end of a pass, so an answer to an
 * earlier request is recognised as stale and ignored.
 */
#include "app/textrecognition/ImageTextIndexer.h"

#include "app/textrecognition/StoreImageClippingSource.h"
#include "app/textrecognition/TextRecognitionError.h"
#include "core/model/ImageTextIndex.h"
#include "core/support/Logging.h"

#include <QSet>

#include <algorithm>

namespace brovik {

ImageTextIndexer::Recognize ImageTextIndexer::gateRecognizer() {
    return [](const QByteArray& data, std::shared_ptr<TaskCancellation> task,
              TextRecognitionGate::Completion done) {
        TextRecognitionGate::shared()->recognizeData(data, TextRecognitionKind::background, std::move(task),
                                                     std::move(done));
    };
}

ImageTextIndexer::ImageTextIndexer(std::shared_ptr<ImageClippingSource> source, std::function<void()> changed,
                                   Recognize recognize, double preemptionBackoff,
                                   std::shared_ptr<IndexerClock> clock, QObject* parent)
    : QObject(parent)
    , source_(std::move(source))
    , changed_(std::move(changed))
    , recognize_(std::move(recognize))
    , preemptionBackoff_(preemptionBackoff)
    , clock_(std::move(clock)) {
    observation = source_->observeChanges(this, [this] { requestPass(); });
}

ImageTextIndexer::ImageTextIndexer(ClippingStore& store, std::function<void()> changed, Recognize recognize,
                                   double preemptionBackoff, std::shared_ptr<IndexerClock> clock,
                                   QObject* parent)
    : ImageTextIndexer(std::make_shared<StoreImageClippingSource>(store), std::move(changed),
                       std::move(recognize), preemptionBackoff, std::move(clock), parent) {}

ImageTextIndexer::~ImageTextIndexer() {
    QObject::disconnect(observation);
    // An answer still on its way is queued to this object and dropped with it.
    if (auto recognition = std::move(recognition_))
        recognition->cancel();
}

void ImageTextIndexer::requestPass() {
    // Several requests made in one turn cost one pass: the first queued call sets running_ and the
    // others return at once.
    QMetaObject::invokeMethod(
        this, [this] { schedule(); }, Qt::QueuedConnection);
}

void ImageTextIndexer::schedule() {
    if (running_)
        return; // the running pass reads the history afresh before each image
    std::shared_ptr<ImageTextIndex> index = source_->imageTextIndex();
    if (!index)
        return;
    // The cancelled timer object is kept, so retryCancelled_ is what makes hasRetryTimer() answer
    // false from here on.
    if (retry_) {
        retry_->cancel();
        retryCancelled_ = true;
    }
    running_ = true;
    passIndex_ = std::move(index);
    // The remembered revision belongs to the previous pass's index, so the first step() of this
    // pass prunes again.
    prunedRevision_.reset();
    ++generation_;
    wait_ = clock_->after(firstImageDelay, [this] { step(); });
}

void ImageTextIndexer::step() {
    if (!running_)
        return;
    std::optional<std::vector<std::optional<QString>>> checksums = source_->imageChecksums();
    if (!checksums) {
        // Keeping "only the images listed" would wipe the whole index: leave it
        // as it is until the history changes again.
        qCWarning(lcBrovik, "could not read the image clippings to index their text");
        endPass(false);
        return;
    }
    // The comparison covers order and entries without a checksum too, so a mere reordering also
    // rebuilds the set and forces a new pruning.
    if (*checksums != liveListing_) {
        live_.clear();
        live_.reserve(qsizetype(checksums->size()));
        for (const auto& checksum : std::as_const(*checksums)) {
            if (checksum)
                live_.insert(*checksum);
        }
        liveListing_ = *checksums;
        prunedRevision_.reset();
    }
    // Keeping only the live entries changes nothing while the index stands where
    // it stood after the last pruning to the same images (or after a text this
    // pass recorded for one of them since): the walk over every entry is spared.
    if (!prunedRevision_ || *prunedRevision_ != passIndex_->contentRevision()) {
        try {
            passIndex_->retainOnly(live_);
        } catch (const Error& error) {
            persistFailed(error);
        }
        // Read after the pruning, which may itself move the revision. It is noted after a failed
        // write as well, so the walk is not repeated until the index or the listing changes.
        prunedRevision_ = passIndex_->contentRevision();
    }
    // A failure is forgotten once its image has left the listing or has a text; otherwise its old
    // retry time would still count in endPass().
    for (auto it = failed_.begin(); it != failed_.end();) {
        if (live_.contains(it.key()) && !passIndex_->text(it.key()))
            ++it;
        else
            it = failed_.erase(it);
    }

    const QDateTime now = clock_->now();
    std::optional<std::size_t> picked;
    for (std::size_t position = 0; position < checksums->size(); ++position) {
        const std::optional<QString>& checksum = (*checksums)[position];
        if (!checksum || passIndex_->text(*checksum))
            continue;
        const auto retry = failed_.constFind(*checksum);
        // The retry time must be strictly past: an image due at 12:01:00.000 is still skipped at
        // that instant and becomes eligible a millisecond later.
        if (retry != failed_.constEnd() && !(*retry < now))
            continue;
        picked = position;
        break;
    }
    std::unique_ptr<ImageClippingSource::Clipping> clipping = picked ? source_->clipping(*picked) : nullptr;
    const std::optional<QString> checksum = clipping ? clipping->checksum() : std::nullopt;
    // Nothing picked and a clipping that is gone by now both arrive here without a checksum.
    // Ending with true lets the waiting failures start the retry timer.
    if (!checksum) {
        endPass(true);
        return;
    }
    attempt(std::move(clipping), *checksum);
}

void ImageTextIndexer::attempt(std::unique_ptr<ImageClippingSource::Clipping> clipping,
                               const QString& checksum) {
    const std::optional<QByteArray> data = clipping->binaryContent();
    recognising_ = std::move(clipping);
    // Set before the bytes are checked, because failedWith() files the failure under this
    // checksum.
    recognisingChecksum_ = checksum;
    if (!data || data->isEmpty()) {
        recognising_.reset();
        failedWith(Error(CocoaError::domain, CocoaError::fileReadUnknown));
        return;
    }
    recognition_ = TaskCancellation::make();
    const std::uint64_t generation = ++generation_;
    recognize_(
        *data, recognition_,
        TextRecognitionGate::deliveredTo(this, [this, generation](TextRecognitionGate::Outcome outcome) {
            received(generation, outcome);
        }));
}

void ImageTextIndexer::received(std::uint64_t generation, const TextRecognitionGate::Outcome& outcome) {
    if (!running_ || generation != generation_)
        return;
    recognition_.reset();
    // Moved to a local so that the member is free before step() can begin another attempt, and the
    // clipping is released on every return.
    const std::unique_ptr<ImageClippingSource::Clipping> clipping = std::move(recognising_);
    if (const QString* text = std::get_if<QString>(&outcome)) {
        const std::optional<QString> current = clipping ? clipping->checksum() : std::nullopt;
        // An empty optional differs from any string, so a clipping that is gone takes this branch
        // just like one whose image changed.
        if (current != recognisingChecksum_) {
            step(); // deleted or changed meanwhile: the text is dropped, the next image follows at once
            return;
        }
        // With the index pruned at revision 7, a record that moves it to 8 carries the mark to 8
        // and the next step() skips the walk. If it stands at 9, something else wrote too, the
        // mark stays at 7 and the next step() prunes.
        const std::uint64_t before = passIndex_->contentRevision();
        try {
            passIndex_->record(*text, recognisingChecksum_);
        } catch (const Error& error) {
            persistFailed(error); // the text still counts: the index keeps it in memory
        }
        // Still pruned when nothing but this text (of a live image) came in meanwhile.
        if (prunedRevision_ == before && passIndex_->contentRevision() == before + 1 &&
            live_.contains(recognisingChecksum_))
            prunedRevision_ = before + 1;
        failed_.remove(recognisingChecksum_);
        if (changed_)
            changed_();
        pause();
        return;
    }
    const Error& error = std::get<Error>(outcome);
    // Cancellation says nothing about the image, so no retry time is noted and no retry timer
    // starts; the next pass needs a new call of schedule().
    if (CancellationError::matches(error)) {
        endPass(false);
        return;
    }
    failedWith(error);
}

void ImageTextIndexer::failedWith(const Error& error) {
    const double backoff = TextRecognitionError::matches(error, TextRecognitionError::preempted)
                               ? preemptionBackoff_
                               : failureBackoff;
    // A repeated failure replaces the earlier retry time; 60 s becomes 60000 ms from now.
    failed_.insert(recognisingChecksum_, clock_->now().addMSecs(qint64(backoff * 1000)));
    pause();
}

void ImageTextIndexer::pause() {
    // This can run inside the work of the very timer that wait_ holds, when step() fails an image
    // without bytes; replacing it is fine because a timer may be destroyed from its own work.
    wait_ = clock_->after(pauseAfterImage, [this] { step(); });
}

void ImageTextIndexer::endPass(bool retryFailures) {
    running_ = false;
    // Makes an answer still on its way stale even if another pass has started by the time it
    // arrives.
    ++generation_;
    passIndex_.reset();
    wait_.reset();
    recognition_.reset();
    recognising_.reset();
    if (!retryFailures || failed_.isEmpty())
        return;
    const QDateTime earliest = *std::min_element(failed_.cbegin(), failed_.cend());
    // The earliest retry 12 s away gives a delay of 12; one 20 ms away, or already past and so
    // negative, is raised to 0.05, which keeps passes from following each other without a break.
    const double delay = std::max(minimumRetryDelay, double(clock_->now().msecsTo(earliest)) / 1000);
    retry_ = clock_->after(delay, [this] { schedule(); });
    retryCancelled_ = false;
}

void ImageTextIndexer::persistFailed(const Error& error) const {
    qCWarning(lcBrovik, "could not persist image text index (%s, %lld)", qUtf8Printable(error.domain),
              static_cast<long long>(error.code));
}

} // namespace brovik
