#pragma once

#include "app/textrecognition/ImageClippingSource.h"
#include "app/textrecognition/IndexerClock.h"
#include "app/textrecognition/TaskCancellation.h"
#include "app/textrecognition/TextRecognitionGate.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brovik {

class ClippingStore;
class ImageTextIndex;

// Recognises, in the background and one image at a time, the text of every image
// clipping and keeps it in the store's image text index under the image's
// checksum, so that history search finds words inside images. It asks the text
// recognition gate with the background kind, so anything the user asks for
// comes first.
//
// A pass waits 0.5 s, then repeats: read the image clippings afresh, drop index
// entries and failures of images that are gone, pick the newest image without
// text whose retry time has passed, recognise it, record the text (unless the
// clipping changed or went away meanwhile, when the text is dropped and the next
// image follows at once), and pause 0.15 s. A failed image is retried 10 s
// (preempted) or 60 s (any other failure) later; when nothing is left to do the
// pass ends and, while failures wait, a timer starts the next pass at the
// earliest retry time (at least 0.05 s later). Every change of the history starts
// a pass unless one runs; a pass that starts cancels the pending retry timer.
// When the clippings cannot be read, the pass ends without touching the index.
//
// Lives on the main thread; only recognition runs elsewhere.
class ImageTextIndexer : public QObject {
    Q_OBJECT
public:
    // Recognises image bytes, answering exactly once (on any thread); a cancelled
    // token ends the request with the cancellation error.
    using Recognize = std::function<void(const QByteArray& data, std::shared_ptr<TaskCancellation> task,
                                         TextRecognitionGate::Completion done)>;

    static constexpr double defaultPreemptionBackoff = 10;
    static constexpr double failureBackoff = 60;
    static constexpr double firstImageDelay = 0.5;
    static constexpr double pauseAfterImage = 0.15;
    static constexpr double minimumRetryDelay = 0.05;

    // The shared gate's recognizeData with the background kind.
    static Recognize gateRecognizer();

    // Subscribes to the source's changes (kept in `observation`); starts nothing
    // until schedule() is called.
    ImageTextIndexer(std::shared_ptr<ImageClippingSource> source, std::function<void()> changed,
                     Recognize recognize = gateRecognizer(),
                     double preemptionBackoff = defaultPreemptionBackoff,
                     std::shared_ptr<IndexerClock> clock = IndexerClock::system(), QObject* parent = nullptr);
    // Over the history store (which must outlive the indexer).
    ImageTextIndexer(ClippingStore& store, std::function<void()> changed,
                     Recognize recognize = gateRecognizer(),
                     double preemptionBackoff = defaultPreemptionBackoff,
                     std::shared_ptr<IndexerClock> clock = IndexerClock::system(), QObject* parent = nullptr);
    ~ImageTextIndexer() override;

    // Starts a pass on the next turn of the event loop, unless the indexer is gone by then.
    void requestPass();
    // Starts a pass unless one runs or there is no index.
    void schedule();

    bool isRunning() const { return running_; }
    bool hasRetryTimer() const { return retry_ != nullptr && !retryCancelled_; }
    // Images whose last attempt failed, with the earliest time of the next attempt.
    const QHash<QString, QDateTime>& failed() const { return failed_; }
    double preemptionBackoff() const { return preemptionBackoff_; }

    // The subscription to the history's changes.
    QMetaObject::Connection observation;

private:
    void step();
    void attempt(std::unique_ptr<ImageClippingSource::Clipping> clipping, const QString& checksum);
    void received(std::uint64_t generation, const TextRecognitionGate::Outcome& outcome);
    void failedWith(const Error& error);
    void pause();
    void endPass(bool retryFailures);
    void persistFailed(const Error& error) const;

    const std::shared_ptr<ImageClippingSource> source_;
    const std::function<void()> changed_;
    const Recognize recognize_;
    const double preemptionBackoff_;
    const std::shared_ptr<IndexerClock> clock_;

    bool running_ = false;
    // The pass: the index it writes, the one pending wait, the recognition it
    // waits for, and a generation that tells a stale answer apart.
    std::shared_ptr<ImageTextIndex> passIndex_;
    std::unique_ptr<IndexerClock::Timer> wait_;
    std::shared_ptr<TaskCancellation> recognition_;
    std::unique_ptr<ImageClippingSource::Clipping> recognising_;
    QString recognisingChecksum_;
    std::uint64_t generation_ = 0;

    // The image checksums of the last listing, the set of them, and the index's
    // revision when its entries were last known to be among them (this pass only).
    std::vector<std::optional<QString>> liveListing_;
    QSet<QString> live_;
    std::optional<std::uint64_t> prunedRevision_;

    std::unique_ptr<IndexerClock::Timer> retry_;
    bool retryCancelled_ = false;
    QHash<QString, QDateTime> failed_;
};

} // namespace brovik
