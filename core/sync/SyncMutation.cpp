/*
 * Converts a journalled edit to and from JSON bytes; encoded and decode wrap toJson and fromJson,
 * so both directions share one member layout.
 */
#include "core/sync/SyncMutation.h"

namespace brovik {

json::Value SyncMutation::toJson() const {
    return json::Value{
        {"key", json::str(key)}, {"values", SyncDocument::toJson(values)}, {"deleted", deleted}};
}

SyncMutation SyncMutation::fromJson(const JsonReader& reader) {
    SyncMutation mutation;
    mutation.key = reader.member("key").string();
    const JsonReader valuesReader = reader.member("values");
    // Refuses a list or plain value before its members are walked.
    valuesReader.requireObject();
    for (auto it = valuesReader.value().begin(); it != valuesReader.value().end(); ++it) {
        const QString name = json::qstr(it.key());
        // The field name is added to the coding path, so an error in "title" is reported beneath
        // "values", not just somewhere in the mutation.
        mutation.values.emplace(
            name, SyncValue::fromJson(JsonReader(it.value(), valuesReader.codingPath() + QStringList{name})));
    }
    mutation.deleted = reader.member("deleted").boolean();
    return mutation;
}

QByteArray SyncMutation::encoded() const {
    return json::encode(toJson());
}

SyncMutation SyncMutation::decode(const QByteArray& bytes) {
    const json::Value value = JsonReader::parse(bytes);
    return fromJson(JsonReader(value));
}

} // namespace brovik
