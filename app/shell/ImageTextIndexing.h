#pragma once

#include <functional>
#include <memory>

namespace brovik {

class ClippingStore;

// What the app controller needs of the background indexer that reads the text
// of image clippings, so that search finds words inside images.
class ImageTextIndexing {
public:
    virtual ~ImageTextIndexing() = default;

    // Asks for an indexing pass soon (the history changed).
    virtual void requestPass() = 0;
    // Starts a pass unless one runs.
    virtual void schedule() = 0;
};

// Makes the indexer over the application's store; `changed` is called on the
// main thread whenever the indexer recorded new text. The store outlives the
// indexer.
using ImageTextIndexerFactory =
    std::function<std::unique_ptr<ImageTextIndexing>(ClippingStore& store, std::function<void()> changed)>;

} // namespace brovik
