#pragma once

#include "app/textrecognition/ImageClippingSource.h"

#include <QList>

namespace brovik {

class ClippingStore;
class Clipping;

// The image clippings of the history store, read on its (main) context. Only the
// checksums are read for the listing; image bytes load for the one clipping
// being recognised. The clipping being recognised is held by its object ID and
// looked up again at every reading, so a deletion, a merge or a reset of the
// context in between reads as "gone".
class StoreImageClippingSource final : public ImageClippingSource {
public:
    // The store must outlive the source.
    explicit StoreImageClippingSource(ClippingStore& store);

    std::shared_ptr<ImageTextIndex> imageTextIndex() const override;
    std::optional<std::vector<std::optional<QString>>> imageChecksums() override;
    std::unique_ptr<ImageClippingSource::Clipping> clipping(std::size_t position) override;
    QMetaObject::Connection observeChanges(QObject* receiver, std::function<void()> changed) override;

private:
    ClippingStore& store_;
    QList<brovik::Clipping*> listed_;
};

} // namespace brovik
