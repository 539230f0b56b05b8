#pragma once

#include "core/model/Clipping.h"
#include "core/model/Pinboard.h"
#include "core/sync/SyncField.h"
#include "core/sync/SyncObjectState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>

namespace brovik {

// A field dictionary: plain field values of one stored object, without revisions.
using SyncFieldValues = std::map<QString, SyncValue>;
using SyncFields = std::map<QString, SyncField>;

// The device-independent form of one clipping or clip group: every stored value
// with the revision that wrote it, whether the object is deleted, and the texts
// that concurrent edits of its text left behind. A plain value.
struct SyncDocument {
    static constexpr qint64 currentVersion = 1;
    static inline const QString& clippingEntity = Clipping::entityName;
    static inline const QString& pinboardEntity = Pinboard::entityName;

    qint64 version = currentVersion;
    // "<entity>:<upper-case UUID>"
    QString key;
    // Empty in a deleted document.
    SyncFields fields;
    bool deleted = false;
    // Sorted by code point, without duplicates; empty in a deleted document.
    QStringList alternateText;

    // Version 1, the key, no fields, not deleted, no alternate text.
    static SyncDocument empty(const QString& key);

    bool operator==(const SyncDocument&) const = default;

    // All five members, always: "alternateText", "deleted", "fields", "key", "version".
    json::Value toJson() const;
    static SyncDocument fromJson(const JsonReader& reader);
    // The compact JSON bytes with every object's members sorted by name; what
    // sync records and cloud records carry.
    QByteArray encodedPayload() const;
    static SyncDocument decodePayload(const QByteArray& payload);

    // The text before the first colon; a key without one is its own entity name.
    static QString entityName(QStringView key);
    // The UUID after "<entity>:", or nothing when that text is no UUID string.
    static std::optional<QUuid> identifier(QStringView key);
    static QString recordKey(const QString& entityName, const QUuid& id);

    // A field dictionary as JSON with sorted keys, and its bytes (the form that
    // history fingerprints hash).
    static json::Value toJson(const SyncFieldValues& values);
    static QByteArray encodedFieldValues(const SyncFieldValues& values);

    // The field dictionary of a stored object: every attribute but "id", plus
    // "pinboard" for a clipping. In changed-only mode only the changed ones; an
    // object without changes gives the empty map.
    static SyncFieldValues fieldsOf(const SyncObjectState& object, bool changedOnly);

    // Applies a local edit: the named fields take the values under the revision
    // (highest counter + 1, writer). A tombstone is left as it is. Throws
    // SyncFailure invalidRecord, with the document unchanged, when the counter
    // cannot grow.
    void applying(const SyncFieldValues& values, const QString& writer);
    // Merges a document fetched from the cloud into this one, field by field:
    // the higher revision wins, deletion always wins, and concurrent edits of
    // "textContent" by two writers keep both texts in `alternateText`. Throws
    // SyncFailure invalidRecord, leaving this document unchanged, for another
    // version or key or for one revision carrying two values.
    void merged(const SyncDocument& incoming);
};

} // namespace brovik
