/*
 * Turns stored objects into field values, stamps those with revisions, and merges two copies of a
 * document so that devices can agree on one. A local change passes through fieldsOf() and then
 * applying(), which gives all its fields one new revision; a copy from elsewhere comes in through
 * decodePayload() and is joined by merged(), which compares those revisions field by field.
 * encodedPayload() gives the bytes to send. Once a document is deleted, neither applying() nor
 * merged() brings its fields back.
 */
#include "core/sync/SyncDocument.h"

#include "core/model/Clipping.h"
#include "core/support/Uuid.h"
#include "core/sync/SyncFailure.h"

#include <algorithm>
#include <limits>

namespace brovik {

namespace {

const QString& textContentField = Clipping::Attribute::textContent;
const QString& pinboardField = Clipping::Attribute::pinboard;

// Needs a list that is already sorted by the same comparison, since it searches by halves. "b" put
// into [a, c] lands between them; a second "b" finds the first and is dropped.
void insertSorted(QStringList& list, const QString& text) {
    const auto it = std::lower_bound(list.begin(), list.end(), text, [](const QString& a, const QString& b) {
        return compareCodePoints(a, b) < 0;
    });
    if (it == list.end() || *it != text)
        list.insert(it, text);
}

SyncValue valueOf(const SyncObjectState::Attribute& attribute) {
    const QVariant& v = attribute.value;
    // Tested before the type, because converting a null variant would give a real value such as 0
    // or an empty string.
    if (!v.isValid() || v.isNull())
        return SyncValue::null();
    switch (attribute.type) {
    case SyncObjectState::AttributeType::string:
        return SyncValue::string(v.toString());
    case SyncObjectState::AttributeType::date:
        // A date attribute may hold a QDateTime or a plain number; the number is passed on as a
        // double.
        if (v.typeId() == QMetaType::QDateTime)
            return SyncValue::date(v.toDateTime());
        return SyncValue::date(v.toDouble());
    case SyncObjectState::AttributeType::binary:
        return SyncValue::data(v.toByteArray());
    case SyncObjectState::AttributeType::integer:
        return SyncValue::integer(v.toLongLong());
    }
    return SyncValue::null();
}

} // namespace

SyncDocument SyncDocument::empty(const QString& key) {
    SyncDocument document;
    document.key = key;
    return document;
}

json::Value SyncDocument::toJson() const {
    json::Value fieldsJson = json::Value::object();
    for (const auto& [name, field] : fields)
        fieldsJson[name.toStdString()] = field.toJson();
    json::Value texts = json::Value::array();
    for (const QString& text : alternateText)
        texts.push_back(text.toStdString());
    return json::Value{{"version", std::int64_t(version)},
                       {"key", key.toStdString()},
                       {"fields", std::move(fieldsJson)},
                       {"deleted", deleted},
                       {"alternateText", std::move(texts)}};
}

SyncDocument SyncDocument::fromJson(const JsonReader& reader) {
    SyncDocument document;
    // The version is taken as read, whatever it is; merged() is where a foreign one is refused.
    document.version = reader.member("version").int64();
    document.key = reader.member("key").string();
    const JsonReader fieldsReader = reader.member("fields");
    fieldsReader.requireObject();
    for (auto it = fieldsReader.value().begin(); it != fieldsReader.value().end(); ++it) {
        const QString name = json::qstr(it.key());
        document.fields.emplace(
            name, SyncField::fromJson(JsonReader(it.value(), fieldsReader.codingPath() + QStringList{name})));
    }
    document.deleted = reader.member("deleted").boolean();
    // Kept in the payload's order. merged() builds its list anew, so this order does not carry
    // over into a merge.
    for (const JsonReader& element : reader.member("alternateText").elements())
        document.alternateText.append(element.string());
    return document;
}

QByteArray SyncDocument::encodedPayload() const {
    return json::encode(toJson());
}

SyncDocument SyncDocument::decodePayload(const QByteArray& payload) {
    const json::Value value = JsonReader::parse(payload);
    return fromJson(JsonReader(value));
}

QString SyncDocument::entityName(QStringView key) {
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    return (colon < 0 ? key : key.left(colon)).toString();
}

std::optional<QUuid> SyncDocument::identifier(QStringView key) {
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    // Without this test the -1 would become position 0 below, and a bare UUID with no entity would
    // pass as a key.
    if (colon < 0)
        return std::nullopt;
    return parseUuid(key.mid(colon + 1));
}

// entityName() and identifier() split at the first colon, so they undo this only while the entity
// name has none.
QString SyncDocument::recordKey(const QString& entityName, const QUuid& id) {
    return entityName + QLatin1Char(':') + uuidString(id);
}

json::Value SyncDocument::toJson(const SyncFieldValues& values) {
    json::Value result = json::Value::object();
    for (const auto& [name, value] : values)
        result[name.toStdString()] = value.toJson();
    return result;
}

QByteArray SyncDocument::encodedFieldValues(const SyncFieldValues& values) {
    return json::encode(toJson(values));
}

SyncFieldValues SyncDocument::fieldsOf(const SyncObjectState& object, bool changedOnly) {
    SyncFieldValues result;
    const auto wanted = [&](const QString& name) {
        return !changedOnly || object.changedKeys.contains(name);
    };
    for (const SyncObjectState::Attribute& attribute : object.attributes) {
        if (attribute.name == Clipping::Attribute::id || !wanted(attribute.name))
            continue;
        result[attribute.name] = valueOf(attribute);
    }
    // The clip group comes from pinboardID, not from the attribute list. Having none is written as
    // an explicit null, so taking a clipping out of its group travels as a change; a missing entry
    // would mean "not changed".
    if (object.entityName == clippingEntity && wanted(pinboardField)) {
        result[pinboardField] =
            object.pinboardID ? SyncValue::string(uuidString(*object.pinboardID)) : SyncValue::null();
    }
    return result;
}

void SyncDocument::applying(const SyncFieldValues& values, const QString& writer) {
    if (deleted)
        return;
    // The highest counter is taken over all fields, not just those being written. With counters 3
    // and 7, an edit of the first field gives it 8 and leaves the other at 7.
    quint64 highest = 0;
    for (const auto& [name, field] : fields)
        highest = std::max(highest, field.revision.counter);
    // Adding 1 here would wrap to 0 and rank the new edit below older ones. The test comes before
    // the first write.
    if (highest == std::numeric_limits<quint64>::max())
        throw SyncFailureError::make(SyncFailure::invalidRecord);
    const SyncRevision revision{fields.empty() ? 1 : highest + 1, writer};
    for (const auto& [name, value] : values)
        fields.insert_or_assign(name, SyncField{value, revision});
}

void SyncDocument::merged(const SyncDocument& incoming) {
    if (incoming.version != currentVersion || incoming.key != key)
        throw SyncFailureError::make(SyncFailure::invalidRecord);
    // A deletion on either side wins whatever the revisions say; only the key, the version and the
    // flag remain.
    if (deleted || incoming.deleted) {
        deleted = true;
        fields.clear();
        alternateText.clear();
        return;
    }
    // Merged on a copy, so a conflict leaves this document as it was.
    SyncDocument result = *this;
    // Emptied and refilled from both lists through insertSorted(), which gives their sorted union
    // even if an input was out of order.
    result.alternateText.clear();
    for (const QStringList* texts : {&std::as_const(alternateText), &incoming.alternateText}) {
        for (const QString& text : *texts)
            insertSorted(result.alternateText, text);
    }
    for (const auto& [name, theirs] : incoming.fields) {
        const auto it = result.fields.find(name);
        if (it == result.fields.end()) {
            result.fields.emplace(name, theirs);
            continue;
        }
        SyncField& ours = it->second;
        // Must run before the revisions are compared, as `ours` may be overwritten there. Both
        // texts are kept, the winner's too: "x" at (4, A) against "y" at (5, B) adds x and y to
        // the list, and the field becomes "y". Two edits by the same writer count as a sequence
        // and add nothing.
        if (name == textContentField && ours.value != theirs.value &&
            ours.revision.writer != theirs.revision.writer) {
            for (const SyncValue* value : {&std::as_const(ours.value), &theirs.value}) {
                if (const QString* text = value->text())
                    insertSorted(result.alternateText, *text);
            }
        }
        if (theirs.revision > ours.revision) {
            // Equal revisions with equal values need no work. With different values nothing can
            // rank them, so the merge fails rather than let each device keep its own.
            ours = theirs;
        } else if (theirs.revision == ours.revision && theirs.value != ours.value) {
            throw SyncFailureError::make(SyncFailure::invalidRecord);
        }
    }
    *this = std::move(result);
}

} // namespace brovik
