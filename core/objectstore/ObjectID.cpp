#include "core/objectstore/ObjectID.h"

#include "core/objectstore/ManagedObjectModel.h"
#include "core/support/Uuid.h"

#include <QRandomGenerator>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>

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

struct UuidHash {
    size_t operator()(const QUuid& uuid) const noexcept { return qHash(uuid); }
};

// The shared copy of a store identifier. Copies are never freed: there is one
// per store opened in the process, and IDs may outlive their store.
quintptr internedStore(const QUuid& store) {
    if (store.isNull())
        return 0;
    thread_local const QUuid* last = nullptr;
    if (!last || *last != store) {
        static std::mutex lock;
        static auto* stores = new std::unordered_set<QUuid, UuidHash>();
        std::lock_guard guard(lock);
        last = &*stores->insert(store).first;
    }
    const auto address = reinterpret_cast<quintptr>(last);
    Q_ASSERT((address & 1) == 0);
    return address;
}

} // namespace

ObjectID ObjectID::permanent(const QUuid& store, const EntityDescription* entity, qint64 primaryKey) {
    ObjectID id;
    id.store_ = internedStore(store);
    id.entity_ = entity;
    id.key_ = primaryKey;
    return id;
}

ObjectID ObjectID::makeTemporary(const QUuid& store, const EntityDescription* entity) {
    ObjectID id;
    id.store_ = internedStore(store) | temporaryBit;
    id.entity_ = entity;
    // The serial's top bits stay clear of the variant bits that the URI form overwrites.
    id.key_ = temporarySerial.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

QString ObjectID::entityName() const {
    return entity_ ? entity_->name() : QString();
}

QString ObjectID::uriString() const {
    if (isNull())
        return {};
    const QString row = isTemporary() ? QStringLiteral("t") + uuidString(temporaryUuid(key_))
                                      : QStringLiteral("p") + QString::number(key_);
    return QStringLiteral("%1://%2/%3/%4").arg(scheme, uuidString(storeIdentifier()), entity_->name(), row);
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
    if (a.isTemporary() != b.isTemporary())
        return !a.isTemporary();
    if (a.key_ != b.key_)
        return a.key_ < b.key_;
    return a.storeIdentifier() < b.storeIdentifier();
}

} // namespace brovik
