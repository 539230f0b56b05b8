/*
 * Builds the manifest of a store or backup and converts it to and from JSON bytes and files.
 * Writing runs from toJson() through encoded() to an atomic file write, and reading takes the
 * reverse path through decode() and fromJson(). Parsing checks presence and types only; whether
 * version, zone and account fit together is left to the caller.
 */
#include "core/sync/SyncManifest.h"

#include "core/support/AtomicFile.h"
#include "core/support/FileContents.h"
#include "core/sync/CloudHistoryJoin.h"

namespace brovik {

SyncManifest SyncManifest::localOnlyActivation() {
    SyncManifest manifest;
    manifest.zoneName = CloudHistoryJoin::defaultZoneName;
    manifest.localOnly = true;
    return manifest;
}

// The localOnly flag stays absent, so isLocalOnly() answers false and the key is not written.
SyncManifest SyncManifest::cloudActivation(const QString& zoneName, const QString& account) {
    SyncManifest manifest;
    manifest.zoneName = zoneName;
    manifest.account = account;
    return manifest;
}

json::Value SyncManifest::toJson() const {
    // Starting from an explicit object makes an empty map come out as {}, which the object check
    // in fromJson() accepts.
    json::Value prints = json::Value::object();
    for (const auto& [key, print] : fingerprints)
        prints[key.toStdString()] = print.toStdString();
    json::Value result{{"version", std::int64_t(version)},
                       {"zoneName", zoneName.toStdString()},
                       {"account", account.toStdString()},
                       {"fingerprints", std::move(prints)}};
    // An absent flag is left out instead of written as false, because the two compare as different
    // and a round trip must keep them apart.
    if (localOnly)
        result["localOnly"] = *localOnly;
    return result;
}

SyncManifest SyncManifest::fromJson(const JsonReader& reader) {
    SyncManifest manifest;
    manifest.version = reader.member("version").int64();
    manifest.zoneName = reader.member("zoneName").string();
    manifest.account = reader.member("account").string();
    const JsonReader prints = reader.member("fingerprints");
    prints.requireObject();
    for (auto it = prints.value().begin(); it != prints.value().end(); ++it) {
        const QString key = json::qstr(it.key());
        // The key is added to the coding path so that a decoding error names the entry whose value
        // is not a string.
        manifest.fingerprints.emplace(
            key, JsonReader(it.value(), prints.codingPath() + QStringList{key}).string());
    }
    if (const auto flag = reader.memberIfPresent("localOnly"))
        manifest.localOnly = flag->boolean();
    return manifest;
}

QByteArray SyncManifest::encoded() const {
    return json::encode(toJson());
}

SyncManifest SyncManifest::decode(const QByteArray& bytes) {
    const json::Value value = JsonReader::parse(bytes);
    return fromJson(JsonReader(value));
}

void SyncManifest::write(const QString& path) const {
    writeFileAtomically(path, encoded());
}

SyncManifest SyncManifest::read(const QString& path) {
    return decode(readFileContents(path, maximumFileSize));
}

} // namespace brovik
