#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class Clipping;

// The process-wide cache of clipping images as cards show them: decoded once,
// downsampled to at most 500 pixels on the longer side with the image's
// orientation applied, keyed by the clipping's object-ID URI. A clipping that
// was tried and has no decodable image gets a "no image" entry, so its data is
// not read again until the entry is removed. Main thread only; decoding of the
// asynchronous requests runs on worker threads.
class CardImageCache {
public:
    // The longer side of a decoded image, at most.
    static constexpr int maxPixelSize = 500;
    // Images whose header names more pixels than this are not decoded.
    static constexpr qint64 maxSourcePixels = 250'000'000;
    // Where the platform would trim the cache under memory pressure, this cache
    // keeps itself within a byte budget instead, dropping the least recently used
    // entries first: about 20 cards of 500 x 375 pixels, a few bars' worth. Each
    // capture's preview decodes a new image, so a larger budget keeps memory
    // growing for as long as it takes to fill.
    static constexpr qsizetype defaultMaxBytes = 16 * 1024 * 1024;

    explicit CardImageCache(qsizetype maxBytes = defaultMaxBytes);
    ~CardImageCache();
    CardImageCache(const CardImageCache&) = delete;
    CardImageCache& operator=(const CardImageCache&) = delete;

    static CardImageCache& shared();

    // The key of a clipping: its object ID's URI.
    static QString key(const Clipping& clipping);

    // Decodes encoded image data to at most `maxPixels` (maxPixelSize unless
    // told) on its longer side (never enlarged), upright. None for data that is
    // not an image, whose header names no size or too many pixels, or that fails
    // to decode. Safe on any thread.
    static std::optional<QImage> decodeClippingImage(const QByteArray& data, int maxPixels = maxPixelSize);

    // The image of an image clipping, from its content; decoded here on a miss.
    std::optional<QImage> cachedClippingImage(const Clipping& clipping);
    // The image of a clipping's stored thumbnail (file clippings); decoded here on a miss.
    std::optional<QImage> cachedClippingThumbnail(const Clipping& clipping);
    // Decodes a thumbnail made elsewhere and makes it the clipping's entry,
    // replacing whatever was there. Data that does not decode leaves the entry as
    // it was and gives none.
    std::optional<QImage> storeClippingThumbnail(const QByteArray& data, const Clipping& clipping);

    // What the cache holds for a key, without reading anything.
    enum class Lookup { miss, noImage, image };
    Lookup lookup(const QString& key, QImage* image = nullptr) const;

    // The asynchronous forms for cards: a hit answers at once; a miss reads the
    // clipping's data here and decodes it on a worker thread, then stores the
    // result and answers on the main thread, unless the receiver is gone by then.
    // Requests for a key already being decoded wait for that decode. An entry
    // removed while its decode runs is not filled by it.
    using ImageCallback = std::function<void(const std::optional<QImage>&)>;
    void requestClippingImage(const Clipping& clipping, QObject* receiver, ImageCallback done);
    void requestClippingThumbnail(const Clipping& clipping, QObject* receiver, ImageCallback done);

    void remove(const QString& key);
    void removeAll();

    // The bytes held by decoded images.
    qsizetype totalBytes() const { return cache_.totalCost(); }
    qsizetype maxBytes() const { return cache_.maxCost(); }
    qsizetype count() const { return cache_.count(); }

private:
    struct Entry {
        QImage image; // null for "no image"
    };
    std::optional<QImage> cached(const Clipping& clipping, const std::optional<QByteArray>& data);
    void request(const Clipping& clipping, std::optional<QByteArray> data, QObject* receiver,
                 ImageCallback done);
    void store(const QString& key, const std::optional<QImage>& image);

    struct Waiter {
        QPointer<QObject> receiver;
        ImageCallback done;
    };
    struct Pending {
        quint64 generation = 0;
        QList<Waiter> waiters;
    };

    // Takes a key's decode under way out of the cache's hands.
    void detach(const QString& key);

    QCache<QString, Entry> cache_;
    QHash<QString, Pending> pending_;
    QHash<quint64, QList<Waiter>> detached_; // by generation
    quint64 generation_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace brovik
