/*
 * Runs one read at a time on a worker thread and brings its results back through queued calls.
 * request starts a read or, while one runs, keeps the newest request and raises the stop flag;
 * finished then clears the running state and starts the kept request. The worker shares the atomic
 * stop flag with the loader and owns its request. Each result carries the generation of its read,
 * which tells a late one from the current read.
 */
#include "app/bar/panel/ListingLoader.h"

#include "core/objectstore/ReadInterruption.h"

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <thread>

namespace brovik {

ListingLoader::ListingLoader(QObject* parent)
    : QObject(parent) {}

ListingLoader::~ListingLoader() {
    task_.waitForFinished();
}

void ListingLoader::request(std::shared_ptr<const BarStore> reader, const BarState::ListingKey& key) {
    if (running_) {
        // A read already marked as dropped has been told to stop, so asking for its key again has
        // to wait as a new request.
        if (*running_ == key && !dropRunning_) {
            waiting_.reset(); // the read under way already answers it
            return;
        }
        // A newer request overwrites the waiting one: with A running, B and then C arriving, B is
        // never read.
        waiting_ = Request{std::move(reader), key};
        dropRunning_ = true;
        *stopRunning_ = true;
        return;
    }
    start({std::move(reader), key});
}

void ListingLoader::cancel() {
    waiting_.reset();
    if (running_) {
        dropRunning_ = true;
        *stopRunning_ = true;
    }
}

void ListingLoader::start(Request request) {
    running_ = request.key;
    dropRunning_ = false;
    // Each read gets a flag of its own, shared with its worker, so stopping one read cannot stop
    // the next.
    stopRunning_ = std::make_shared<std::atomic_bool>(false);
    const std::uint64_t generation = ++generation_;
    // The loader outlives the read (its destructor waits), and a result queued to
    // it is dropped with it.
    ListingLoader* loader = this;
    task_ =
        QtConcurrent::run([loader, generation, stop = stopRunning_, request = std::move(request)]() mutable {
            // A newer request stops the store's reads of this one where they are.
            const ReadInterruption::Scope interruptible(stop.get());
            // The posted lambda owns its result, because it may run after this worker has ended.
            const auto post = [&](void (ListingLoader::*deliver)(std::uint64_t, Result), Result result) {
                QMetaObject::invokeMethod(
                    loader,
                    [loader, deliver, generation, result = std::move(result)]() mutable {
                        (loader->*deliver)(generation, std::move(result));
                    },
                    Qt::QueuedConnection);
            };
            if (auto start = BarState::readListingStart(*request.reader, request.key, firstCards)) {
                // Fewer than asked for is the whole listing.
                const bool complete = qsizetype(start->size()) < firstCards;
                Result first{request.key, std::move(*start), {}, complete};
                first.timeline = BarState::timelineFor(first.key, first.listing);
                if (complete) {
                    // The worker gives up its share of the reader before it posts, so it no longer
                    // holds it when finished runs.
                    request.reader.reset();
                    post(&ListingLoader::finished, std::move(first));
                    return;
                }
                post(&ListingLoader::arrivedStart, std::move(first));
                // The rest waits for a pause in typing: a key that comes meanwhile
                // supersedes it unread.
                for (int waited = 0; waited < restDelayMs && !*stop; waited += 5)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // A stopped read still reports to finished, which clears running_ and starts the
                // waiting request. The empty listing is not delivered, since the stop flag is
                // raised together with dropRunning_.
                if (*stop) {
                    post(&ListingLoader::finished, Result{request.key, {}, {}, false});
                    return;
                }
            }
            Result result{request.key, BarState::readListing(*request.reader, request.key), {}};
            result.timeline = BarState::timelineFor(result.key, result.listing);
            request.reader.reset();
            post(&ListingLoader::finished, std::move(result));
        });
}

// Leaves running_ set, as the read goes on to the whole listing after this.
void ListingLoader::arrivedStart(std::uint64_t generation, Result result) {
    if (generation == generation_ && !dropRunning_ && onLoaded)
        onLoaded(std::move(result));
}

void ListingLoader::finished(std::uint64_t generation, Result result) {
    if (generation != generation_)
        return;
    running_.reset();
    const bool dropped = dropRunning_;
    dropRunning_ = false;
    if (dropped)
        ++superseded_;
    if (waiting_) {
        Request next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
    }
    // The running state is settled by now, so the callback may itself call request.
    if (!dropped && onLoaded)
        onLoaded(std::move(result));
}

} // namespace brovik
