/*
 * Stands in for time, history and recognition engine, so that a test decides when each of them
 * acts. The clock holds timers in a list and runs them, in order of their due time, only inside
 * advance(). The image source keeps its images newest first and hands out clippings by their
 * position in the latest listing, and the recognizer queues requests until a test answers them.
 * Events are drained around these steps, so posted reactions have run before a test looks at the
 * result.
 */
#include "tests/app/textrecognition/IndexerFixture.h"

#include <QCoreApplication>

#include <algorithm>

namespace brovik::fixtures {

namespace {

// Shares the callback's slot with the clock's pending entry. Emptying the slot cancels the timer,
// and the clock discards the entry at its next advance.
class VirtualTimer final : public IndexerClock::Timer {
public:
    explicit VirtualTimer(std::shared_ptr<std::function<void()>> fire)
        : fire_(std::move(fire)) {}
    // Dropping the handle cancels the timer, so whoever sets one must keep the handle until it
    // fires.
    ~VirtualTimer() override { cancel(); }
    void cancel() override { *fire_ = nullptr; }

private:
    std::shared_ptr<std::function<void()>> fire_;
};

// A fixed start in UTC keeps dates independent of the machine's clock and time zone.
const QDateTime origin = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

} // namespace

QDateTime VirtualClock::now() const {
    return origin.addMSecs(qint64(seconds_ * 1000));
}

// A negative delay counts as zero, so no timer is due in the past. Even a zero delay fires only in
// advance(), never here.
std::unique_ptr<IndexerClock::Timer> VirtualClock::after(double seconds, std::function<void()> fire) {
    auto shared = std::make_shared<std::function<void()>>(std::move(fire));
    pending_.push_back({seconds_ + std::max(0.0, seconds), nextOrder_++, shared});
    return std::make_unique<VirtualTimer>(shared);
}

void VirtualClock::advance(double seconds) {
    const double until = seconds_ + seconds;
    for (;;) {
        // Repeated each round, as a posted event may set or cancel a timer that changes which one
        // is next.
        drainEvents();
        std::erase_if(pending_, [](const Pending& p) { return !*p.fire; });
        auto next =
            std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
                // Timers due at the same moment fire in the order they were set.
                return a.at < b.at || (a.at == b.at && a.order < b.order);
            });
        // The tolerance absorbs rounding: 0.49 and 0.01 added up may fall just short of a timer
        // due at 0.5.
        if (next == pending_.end() || next->at > until + 1e-9)
            break;
        // Moves to the timer's own time first, so a timer set by the callback counts from there.
        // One advance of 10.35 s can thus fire a timer at 9.85 s and the 0.5 s wait it starts.
        seconds_ = std::max(seconds_, next->at);
        // The callback is moved out and its entry erased before the call, because it may set new
        // timers, which can invalidate the iterator, or destroy its own handle, which empties the
        // slot.
        auto fire = std::exchange(*next->fire, nullptr);
        pending_.erase(next);
        if (fire)
            fire();
    }
    seconds_ = until;
    drainEvents();
}

int VirtualClock::pendingTimers() const {
    // Cancelled entries stay in the list until the next advance, so its size would count too many.
    return int(
        std::count_if(pending_.begin(), pending_.end(), [](const Pending& p) { return bool(*p.fire); }));
}

std::optional<double> VirtualClock::nextTimerIn() const {
    std::optional<double> next;
    for (const Pending& p : pending_) {
        if (*p.fire && (!next || p.at - seconds_ < *next))
            next = p.at - seconds_;
    }
    return next;
}

void FakeImageSource::add(int id, const QString& checksum) {
    // The bytes are the checksum's text, which lets a test tell by the data which image was asked
    // for.
    images.insert(images.begin(), Image{id, checksum, checksum.toUtf8()});
}

void FakeImageSource::remove(int id) {
    std::erase_if(images, [&](const Image& image) { return image.id == id; });
}

// The pointer goes into the vector and holds only until an image is added or removed.
FakeImageSource::Image* FakeImageSource::find(int id) {
    for (Image& image : images) {
        if (image.id == id)
            return &image;
    }
    return nullptr;
}

void FakeImageSource::notifyChanged() {
    // The signal is emitted only when the name really changes, so the name counts up: empty reads
    // as 0 and becomes "1", then "2".
    notifier_.setObjectName(QString::number(notifier_.objectName().toInt() + 1));
}

std::optional<std::vector<std::optional<QString>>> FakeImageSource::imageChecksums() {
    ++fetches;
    // Cleared before the failure check, so after a failed listing no position yields a clipping.
    listed_.clear();
    if (fetchFails)
        return std::nullopt;
    std::vector<std::optional<QString>> checksums;
    for (const Image& image : images) {
        listed_.push_back(image.id);
        checksums.push_back(image.checksum);
    }
    return checksums;
}

std::unique_ptr<ImageClippingSource::Clipping> FakeImageSource::clipping(std::size_t position) {
    // Keeps the id and looks the image up at each call, so it shows content changed since the
    // listing, and nullopt once the image is removed.
    class Held final : public Clipping {
    public:
        Held(FakeImageSource& source, int id)
            : source_(source)
            , id_(id) {}
        std::optional<QString> checksum() const override {
            const Image* image = source_.find(id_);
            return image ? image->checksum : std::nullopt;
        }
        std::optional<QByteArray> binaryContent() const override {
            ++source_.dataReads;
            const Image* image = source_.find(id_);
            return image ? image->data : std::nullopt;
        }

    private:
        FakeImageSource& source_;
        int id_;
    };
    if (position >= listed_.size())
        return nullptr;
    return std::make_unique<Held>(*this, listed_[position]);
}

QMetaObject::Connection FakeImageSource::observeChanges(QObject* receiver, std::function<void()> changed) {
    return QObject::connect(&notifier_, &QObject::objectNameChanged, receiver,
                            [changed = std::move(changed)] { changed(); });
}

ImageTextIndexer::Recognize ManualRecognizer::function() {
    // The request is only stored, and the function captures this object, which must outlive its
    // users.
    return [this](const QByteArray& data, std::shared_ptr<TaskCancellation> task,
                  TextRecognitionGate::Completion done) {
        asked.append(data);
        open.push_back({data, std::move(task), std::move(done)});
    };
}

void ManualRecognizer::answer(TextRecognitionGate::Outcome outcome) {
    // Answers the oldest request; there must be one. It leaves the queue before the completion
    // runs, since that may ask for the next image and append to the same queue.
    Request request = std::move(open.front());
    open.erase(open.begin());
    request.done(std::move(outcome));
    drainEvents();
}

void drainEvents() {
    // Several rounds, as handling one event can post another.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace brovik::fixtures
