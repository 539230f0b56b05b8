#pragma once

#include "core/support/Json.h"
#include "core/support/JsonReader.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace brovik {

// Which cloud history a store or backup belongs to: the activation of the live
// store ("activation.json") and the record of a migration backup
// ("manifest.json"), with a fingerprint per object for a verified copy.
struct SyncManifest {
    static constexpr qint64 currentVersion = 1;
    // The largest file read: 256 MiB, the fingerprints of two million objects.
    static constexpr qint64 maximumFileSize = 256ll * 1024 * 1024;

    qint64 version = currentVersion;
    // "BrovikV2-" and a UUID; a local-only store has the default zone.
    QString zoneName;
    // The cloud account's user record name; empty for a local-only store.
    QString account;
    // Record key to fingerprint; empty unless it describes a verified copy.
    std::map<QString, QString> fingerprints;
    // True for a local-only store, absent otherwise (an absent flag is not false).
    std::optional<bool> localOnly;

    bool isLocalOnly() const { return localOnly.value_or(false); }
    bool operator==(const SyncManifest&) const = default;

    // The activation the local setup writes: version 1, the default zone, no
    // account, no fingerprints, localOnly true.
    static SyncManifest localOnlyActivation();
    // The activation of a store bound to a cloud history.
    static SyncManifest cloudActivation(const QString& zoneName, const QString& account);

    // "version", "zoneName", "account", "fingerprints" and, when present,
    // "localOnly". Reading requires the first four with their types; other
    // keys are ignored.
    json::Value toJson() const;
    static SyncManifest fromJson(const JsonReader& reader);
    // Compact UTF-8 JSON without a trailing newline.
    QByteArray encoded() const;
    static SyncManifest decode(const QByteArray& bytes);

    // Writes the file atomically: readers see the old record or the new one.
    void write(const QString& path) const;
    // Reads and decodes the file; read and decoding errors are thrown unchanged.
    static SyncManifest read(const QString& path);
};

} // namespace brovik
