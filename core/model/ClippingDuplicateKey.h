#pragma once

#include "core/objectstore/ObjectID.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <optional>

namespace brovik {

class Clipping;

// What makes two stored clippings duplicates: the same content, title,
// formatting and place (the plain history or one clip group). Equal keys mean
// duplicates; the hash covers only the checksum, kind and place, so hashing stays
// cheap whatever the size of the text, link, title or formatting.
//
// File clippings and clippings without a checksum have no key: they are never
// duplicates of anything.
struct ClippingDuplicateKey {
    QString checksum;
    qint16 type = 0;
    std::optional<QString> text;
    std::optional<QString> url;
    // Absent for an image titled exactly "Screenshot", so a screenshot and the
    // same image untitled are duplicates.
    std::optional<QString> title;
    // The rich text of a text clipping (or of one of unknown kind); absent otherwise.
    std::optional<QByteArray> formatting;
    // The clip group; absent in the plain history.
    std::optional<ObjectID> group;

    // Reads the text, link and rich text, which listing fetches leave unloaded.
    static std::optional<ClippingDuplicateKey> make(const Clipping& clipping);

    bool operator==(const ClippingDuplicateKey& other) const;

    // A cheaper pre-key over the listing properties only (checksum, kind, title,
    // clip group): clippings with different candidate keys are never duplicates.
    struct CandidateKey {
        QString checksum;
        qint16 type = 0;
        std::optional<QString> title;
        std::optional<ObjectID> group;

        static std::optional<CandidateKey> make(const Clipping& clipping);

        bool operator==(const CandidateKey& other) const = default;
    };
};

size_t qHash(const ClippingDuplicateKey& key, size_t seed = 0);
size_t qHash(const ClippingDuplicateKey::CandidateKey& key, size_t seed = 0);

} // namespace brovik

template <> struct std::hash<brovik::ClippingDuplicateKey> {
    size_t operator()(const brovik::ClippingDuplicateKey& key) const noexcept { return brovik::qHash(key); }
};

template <> struct std::hash<brovik::ClippingDuplicateKey::CandidateKey> {
    size_t operator()(const brovik::ClippingDuplicateKey::CandidateKey& key) const noexcept {
        return brovik::qHash(key);
    }
};
