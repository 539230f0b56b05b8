/*
 * Reads listings on a worker thread, one at a time, and hands each wanted result to onLoaded
 * through the loader's event loop. A request made during a read replaces the one waiting, so in a
 * quick series only the newest is read next. A running read is not interrupted; its result is
 * dropped instead.
 */
#include "app/bar/ListingLoader.h"

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

namespace brovik {

ListingLoader::ListingLoader(QObject* parent)
    : QObject(parent) {}

ListingLoader::~ListingLoader() {
    task_.waitForFinished();
}

void ListingLoader::request(std::shared_ptr<const BarStore> reader, const BarState::ListingKey& key) {
    if (running_) {
        // A dropped read cannot answer even its own key: after requests A, B, A the second A waits
        // and is read anew.
        if (*running_ == key && !dropRunning_) {
            waiting_.reset(); // the read under way already answers it
            return;
        }
        waiting_ = Request{std::move(reader), key};
        dropRunning_ = true;
        return;
    }
    start({std::move(reader), key});
}

void ListingLoader::cancel() {
    waiting_.reset();
    if (running_)
        dropRunning_ = true;
}

void ListingLoader::start(Request request) {
    running_ = request.key;
    dropRunning_ = false;
    const std::uint64_t generation = ++generation_;
    // The loader outlives the read (its destructor waits), and a result queued to
    // it is dropped with it.
    ListingLoader* loader = this;
    task_ = QtConcurrent::run([loader, generation, request = std::move(request)]() mutable {
        Result result{request.key, BarState::readListing(*request.reader, request.key), {}};
        result.timeline = BarState::timelineFor(result.key, result.listing);
        // Releases the worker's hold on the reader before the result is queued.
        request.reader.reset();
        QMetaObject::invokeMethod(
            loader,
            [loader, generation, result = std::move(result)]() mutable {
                loader->finished(generation, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void ListingLoader::finished(std::uint64_t generation, Result result) {
    if (generation != generation_)
        return;
    running_.reset();
    const bool dropped = dropRunning_;
    dropRunning_ = false;
    if (dropped)
        ++superseded_;
    // The next read starts before onLoaded runs, so a request made inside that callback sees the
    // true running state.
    if (waiting_) {
        Request next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
    }
    if (!dropped && onLoaded)
        onLoaded(std::move(result));
}

} // namespace brovik
