#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace brovik {

class EntityDescription;
class ManagedObjectModel;

// The identity of one object: its store, its entity and its row. An object that
// has never been saved carries a temporary ID (unique in the process) until a save
// or obtainPermanentIDs gives it a permanent one. IDs are small values: compare,
// hash and copy them freely.
//
// URI form: "x-brovik://<STORE-UUID>/<Entity>/p<row>" for a permanent ID and
// "x-brovik://<STORE-UUID>/<Entity>/t<UUID>" for a temporary one.
class ObjectID {
public:
    ObjectID() = default;
    static ObjectID permanent(const QUuid& store, const EntityDescription* entity, qint64 primaryKey);
    static ObjectID makeTemporary(const QUuid& store, const EntityDescription* entity);

    bool isNull() const { return entity_ == nullptr; }
    bool isTemporary() const { return (store_ & temporaryBit) != 0; }
    const EntityDescription* entity() const { return entity_; }
    QString entityName() const;
    const QUuid& storeIdentifier() const {
        const auto* store = reinterpret_cast<const QUuid*>(store_ & ~temporaryBit);
        return store ? *store : noStore;
    }
    // The row number of a permanent ID (the temporary serial for a temporary one).
    qint64 primaryKey() const { return key_; }

    QUrl uriRepresentation() const;
    QString uriString() const;
    // The ID named by a URI, resolved against a model; nullopt when the URI is not
    // of this form or names an entity the model does not have.
    static std::optional<ObjectID> fromUri(const QUrl& uri, const ManagedObjectModel& model);

    friend bool operator==(const ObjectID& a, const ObjectID& b) {
        return a.key_ == b.key_ && a.entity_ == b.entity_ && a.store_ == b.store_;
    }
    friend bool operator!=(const ObjectID& a, const ObjectID& b) { return !(a == b); }
    // An arbitrary but stable order (for sorted containers).
    friend bool operator<(const ObjectID& a, const ObjectID& b);

    size_t hash() const { return qHashMulti(0, key_, reinterpret_cast<quintptr>(entity_), isTemporary()); }

private:
    static constexpr quintptr temporaryBit = 1;
    static inline const QUuid noStore{};

    // The store identifier's one shared copy in this process (IDs are held by
    // the hundred thousand, so each does not carry its own), or 0 for the null
    // UUID, with the temporary flag in its lowest bit.
    quintptr store_ = 0;
    const EntityDescription* entity_ = nullptr;
    qint64 key_ = 0;
};

inline size_t qHash(const ObjectID& id, size_t seed = 0) {
    return id.hash() ^ seed;
}

} // namespace brovik

template <> struct std::hash<brovik::ObjectID> {
    size_t operator()(const brovik::ObjectID& id) const noexcept { return id.hash(); }
};

Q_DECLARE_METATYPE(brovik::ObjectID)
