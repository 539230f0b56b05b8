#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace brovik {

class ImageTextIndex;

// The history as the image text indexer reads it: the checksums of the image
// clippings, newest first, and the one clipping it is recognising. Used on the
// main thread only.
class ImageClippingSource {
public:
    // One image clipping held while its image is recognised.
    class Clipping {
    public:
        virtual ~Clipping() = default;
        // The checksum now; none once the clipping is deleted or has left the
        // store, or when it has none.
        virtual std::optional<QString> checksum() const = 0;
        // The image bytes now; none when gone or missing.
        virtual std::optional<QByteArray> binaryContent() const = 0;
    };

    virtual ~ImageClippingSource() = default;

    // Where recognised texts go; none means nothing is indexed.
    virtual std::shared_ptr<ImageTextIndex> imageTextIndex() const = 0;
    // The checksum of every image clipping (none for a clipping without one),
    // newest first; std::nullopt when the clippings could not be read.
    virtual std::optional<std::vector<std::optional<QString>>> imageChecksums() = 0;
    // The clipping at a position of the last imageChecksums() answer.
    virtual std::unique_ptr<Clipping> clipping(std::size_t position) = 0;
    // Calls `changed` after each change of the history, for as long as `receiver`
    // and the connection exist.
    virtual QMetaObject::Connection observeChanges(QObject* receiver, std::function<void()> changed) = 0;
};

} // namespace brovik
