#pragma once

#include "app/textrecognition/ImageClippingSource.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brovik {

// The image clippings of the history store, read on its (main) context. Only the
// object IDs and checksums are read for the listing; the one clipping being
// recognised is loaded, with its image bytes. The clipping being recognised is held by its object ID and
// looked up again at every reading, so a deletion, a merge or a reset of the
// context in between reads as "gone". The listing is read again only once the
// store's content revision has moved.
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
    std::vector<ClippingStore::ImageChecksum> listed_;
    // The store's content revision that listed_ was read at; none when it was not.
    std::optional<std::uint64_t> listedRevision_;
};

} // namespace brovik
