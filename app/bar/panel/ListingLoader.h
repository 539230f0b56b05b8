#pragma once

#include "app/bar/panel/BarState.h"
#include "app/bar/panel/BarStore.h"

#include <QFuture>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace brovik {

// Reads the bar's listings off the interface thread, one at a time: the newest
// request wins. A request that arrives while a read runs stops the store's
// reads of the running one where they are (ReadInterruption) and waits for it
// to give up; its result is dropped as superseded, so typing into the search
// field never waits for a whole search and never shows the results of an older
// query.
// A search of the history comes in two results: its first cards as soon as
// they are read, then, after a pause in typing, the whole listing, which is not
// read at all when a newer request comes before. Results come back on the thread that made the loader;
// a loader that goes away waits for the read under way.
class ListingLoader : public QObject {
    Q_OBJECT
public:
    struct Result {
        BarState::ListingKey key;
        ClippingListing listing;
        CarouselTimeline timeline;
        // False for the first cards of a listing whose whole follows.
        bool complete = true;
    };

    // How many cards the first result of a search holds: more than a screen of
    // cards in either layout.
    static constexpr qsizetype firstCards = 48;
    // How long the rest of a search waits for the next key before it is read.
    static constexpr int restDelayMs = 150;

    explicit ListingLoader(QObject* parent = nullptr);
    ~ListingLoader() override;

    // Delivers each result that was not superseded.
    std::function<void(Result)> onLoaded;

    // Reads the listing of `key` through `reader` (a store's background reader).
    // A request for the key already being read changes nothing.
    void request(std::shared_ptr<const BarStore> reader, const BarState::ListingKey& key);
    // Forgets the waiting request and drops the running read's result.
    void cancel();

    bool busy() const { return running_.has_value(); }
    const std::optional<BarState::ListingKey>& runningKey() const { return running_; }
    // How many finished reads were dropped because a newer request came.
    int supersededCount() const { return superseded_; }

private:
    struct Request {
        std::shared_ptr<const BarStore> reader;
        BarState::ListingKey key;
    };
    void start(Request request);
    void finished(std::uint64_t generation, Result result);
    void arrivedStart(std::uint64_t generation, Result result);

    QFuture<void> task_;
    std::optional<BarState::ListingKey> running_;
    std::optional<Request> waiting_;
    std::uint64_t generation_ = 0;
    bool dropRunning_ = false;
    // Tells the running read that its result will be dropped.
    std::shared_ptr<std::atomic_bool> stopRunning_;
    int superseded_ = 0;
};

} // namespace brovik
