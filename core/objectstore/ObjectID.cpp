#include "core/objectstore/ObjectID.h"

#include "core/objectstore/ManagedObjectModel.h"
#include "core/support/Uuid.h"

#include <QRandomGenerator>

#include <atomic>
#include <cstring>

namespace brovik {

namespace {

const QString scheme = QStringLiteral("x-brovik");

// Temporary IDs are a process-wide serial; their URI shows them as a UUID made of
// a random per-process prefix and the serial, so URIs never repeat across runs.
std::atomic<qint64> temporarySerial{0};

const QByteArray& processPrefix() {
    static const QByteArray prefix = [] {
        QByteArray bytes(8, Qt::Uninitialized);
        const quint64 value = QRandomGenerator::system()->generate64();
        std::memcpy(bytes.data(), &value, 8);
        return bytes;
    }();
    return prefix;
}

QUuid temporaryUuid(qint64 serial) {
    QByteArray bytes = processPrefix();
    for (int i = 7; i >= 0; --i) {
        bytes.append(char((quint64(serial) >> (i * 8)) & 0xFF));
    }
    bytes[6] = char((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = char((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(bytes);
}

} // namespace

ObjectID ObjectID::permanent(const QUuid& store, const EntityDescription* entity, qint64 primaryKey) {
    ObjectID id;
    id.store_ = store;
    id.entity_ = entity;
    id.key_ = primaryKey;
    return id;
}

ObjectID ObjectID::makeTemporary(const QUuid& store, const EntityDescription* entity) {
    ObjectID id;
    id.store_ = store;
    id.entity_ = entity;
    // The serial's top bits stay clear of the variant bits that the URI form overwrites.
    id.key_ = temporarySerial.fetch_add(1, std::memory_order_relaxed) + 1;
    id.temporary_ = true;
    return id;
}

QString ObjectID::entityName() const {
    return entity_ ? entity_->name() : QString();
}

QString ObjectID::uriString() const {
    if (isNull())
        return {};
    const QString row = temporary_ ? QStringLiteral("t") + uuidString(temporaryUuid(key_))
                                   : QStringLiteral("p") + QString::number(key_);
    return QStringLiteral("%1://%2/%3/%4").arg(scheme, uuidString(store_), entity_->name(), row);
}

QUrl ObjectID::uriRepresentation() const {
    return QUrl(uriString());
}

std::optional<ObjectID> ObjectID::fromUri(const QUrl& uri, const ManagedObjectModel& model) {
    if (uri.scheme() != scheme)
        return std::nullopt;
    const auto store = parseUuid(uri.host());
    const QStringList parts = uri.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!store || parts.size() != 2 || parts[1].size() < 2 || parts[1][0] != QLatin1Char('p'))
        return std::nullopt;
    const auto* entity = model.entity(parts[0]);
    bool ok = false;
    const qint64 key = parts[1].mid(1).toLongLong(&ok);
    if (!entity || !ok || key <= 0)
        return std::nullopt;
    return permanent(*store, entity, key);
}

bool operator<(const ObjectID& a, const ObjectID& b) {
    if (a.entity_ != b.entity_)
        return std::less<const EntityDescription*>()(a.entity_, b.entity_);
    if (a.temporary_ != b.temporary_)
        return !a.temporary_;
    if (a.key_ != b.key_)
        return a.key_ < b.key_;
    return a.store_ < b.store_;
}

} // namespace brovik
