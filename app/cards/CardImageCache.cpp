#include "app/cards/CardImageCache.h"

#include "core/model/Clipping.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

// The size shrunk so that its longer side is at most the limit, each side
// rounded and at least 1; a size that fits stays as it is.
QSize boundedSize(const QSize& size, int limit) {
    const int longest = std::max(size.width(), size.height());
    if (longest <= limit)
        return size;
    const double scale = double(limit) / longest;
    const auto side = [&](int length) { return std::max(1, int(std::lround(length * scale))); };
    return size.width() >= size.height() ? QSize(limit, side(size.height()))
                                         : QSize(side(size.width()), limit);
}

} // namespace

CardImageCache::CardImageCache(qsizetype maxBytes)
    : cache_(maxBytes) {}

CardImageCache::~CardImageCache() = default;

CardImageCache& CardImageCache::shared() {
    static CardImageCache cache;
    return cache;
}

QString CardImageCache::key(const Clipping& clipping) {
    return clipping.objectID().uriString();
}

std::optional<QImage> CardImageCache::decodeClippingImage(const QByteArray& data, int maxPixels) {
    if (data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The data comes from other applications: the header's size is checked
    // before anything is decoded, and Qt's own allocation limit stays in force.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty() || qint64(stored.width()) * stored.height() > maxSourcePixels)
        return std::nullopt;
    // The stored size is before the orientation is applied; the longer side is
    // the same either way. Formats that decode scaled (JPEG) never hold the full
    // picture; the others are scaled right after decoding.
    const QSize target = boundedSize(stored, maxPixels);
    if (target != stored)
        reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    const QSize fitted = boundedSize(image.size(), maxPixels);
    if (fitted != image.size())
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(1);
    return image;
}

CardImageCache::Lookup CardImageCache::lookup(const QString& key, QImage* image) const {
    const Entry* entry = cache_.object(key);
    if (!entry)
        return Lookup::miss;
    if (entry->image.isNull())
        return Lookup::noImage;
    if (image)
        *image = entry->image;
    return Lookup::image;
}

void CardImageCache::store(const QString& key, const std::optional<QImage>& image) {
    auto* entry = new Entry{image.value_or(QImage())};
    const qsizetype cost = std::max<qsizetype>(1, entry->image.sizeInBytes());
    cache_.insert(key, entry, cost); // an entry larger than the whole budget is dropped at once
}

std::optional<QImage> CardImageCache::cached(const Clipping& clipping,
                                             const std::optional<QByteArray>& data) {
    const QString k = key(clipping);
    QImage image;
    switch (lookup(k, &image)) {
    case Lookup::image:
        return image;
    case Lookup::noImage:
        return std::nullopt;
    case Lookup::miss:
        break;
    }
    const auto decoded = data ? decodeClippingImage(*data) : std::nullopt;
    store(k, decoded);
    return decoded;
}

std::optional<QImage> CardImageCache::cachedClippingImage(const Clipping& clipping) {
    if (lookup(key(clipping)) != Lookup::miss)
        return cached(clipping, std::nullopt);
    return cached(clipping, clipping.binaryContent());
}

std::optional<QImage> CardImageCache::cachedClippingThumbnail(const Clipping& clipping) {
    if (lookup(key(clipping)) != Lookup::miss)
        return cached(clipping, std::nullopt);
    return cached(clipping, clipping.thumbnailData());
}

std::optional<QImage> CardImageCache::storeClippingThumbnail(const QByteArray& data,
                                                             const Clipping& clipping) {
    auto decoded = decodeClippingImage(data);
    if (!decoded)
        return std::nullopt;
    const QString k = key(clipping);
    // A decode under way no longer decides the entry; its waiters get this image.
    const auto found = pending_.find(k);
    const QList<Waiter> waiters = found != pending_.end() ? std::move(found->waiters) : QList<Waiter>();
    if (found != pending_.end())
        pending_.erase(found);
    store(k, decoded);
    for (const Waiter& waiter : waiters) {
        if (waiter.receiver)
            waiter.done(decoded);
    }
    return decoded;
}

void CardImageCache::requestClippingImage(const Clipping& clipping, QObject* receiver, ImageCallback done) {
    QImage image;
    const Lookup found = lookup(key(clipping), &image);
    if (found != Lookup::miss) {
        done(found == Lookup::image ? std::optional(image) : std::nullopt);
        return;
    }
    request(clipping, clipping.binaryContent(), receiver, std::move(done));
}

void CardImageCache::requestClippingThumbnail(const Clipping& clipping, QObject* receiver,
                                              ImageCallback done) {
    QImage image;
    const Lookup found = lookup(key(clipping), &image);
    if (found != Lookup::miss) {
        done(found == Lookup::image ? std::optional(image) : std::nullopt);
        return;
    }
    request(clipping, clipping.thumbnailData(), receiver, std::move(done));
}

void CardImageCache::request(const Clipping& clipping, std::optional<QByteArray> data, QObject* receiver,
                             ImageCallback done) {
    const QString k = key(clipping);
    if (auto found = pending_.find(k); found != pending_.end()) {
        found->waiters.append({receiver, std::move(done)});
        return;
    }
    if (!data) {
        store(k, std::nullopt);
        done(std::nullopt);
        return;
    }
    const quint64 generation = ++generation_;
    pending_.insert(k, Pending{generation, {{receiver, std::move(done)}}});
    // The cache lives for the whole process (or, in tests, beyond the event loop
    // turns that deliver results); the answer is queued back to the main thread.
    QObject* context = QCoreApplication::instance();
    auto future = QtConcurrent::run(QThreadPool::globalInstance(),
                                    [bytes = std::move(*data)] { return decodeClippingImage(bytes); });
    future.then(context, [this, alive = std::weak_ptr<int>(lifetime_), k,
                          generation](const std::optional<QImage>& decoded) {
        if (alive.expired())
            return;
        QList<Waiter> waiters;
        const auto found = pending_.find(k);
        if (found != pending_.end() && found->generation == generation) {
            waiters = std::move(found->waiters);
            pending_.erase(found);
            store(k, decoded);
        } else {
            // The entry was removed while this decode ran: the requests made
            // before get their answer, but the cache keeps nothing of it.
            waiters = detached_.take(generation);
        }
        for (const Waiter& waiter : waiters) {
            if (waiter.receiver)
                waiter.done(decoded);
        }
    });
}

void CardImageCache::detach(const QString& key) {
    const auto found = pending_.find(key);
    if (found == pending_.end())
        return;
    detached_.insert(found->generation, std::move(found->waiters));
    pending_.erase(found);
}

void CardImageCache::remove(const QString& key) {
    cache_.remove(key);
    detach(key);
}

void CardImageCache::removeAll() {
    cache_.clear();
    const QStringList keys = pending_.keys();
    for (const QString& key : keys)
        detach(key);
}

} // namespace brovik
