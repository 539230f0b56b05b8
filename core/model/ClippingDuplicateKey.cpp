/*
 * Reduces a clipping to values that can be compared and hashed to find duplicates. Both keys start
 * from commonFields, so they agree on which clippings have no key and on how a title is read; the
 * full key then adds text, link and rich text. Equal full keys therefore imply equal candidate
 * keys, which lets a caller group by the candidate key first and read the larger fields only where
 * a group has several members.
 */
#include "core/model/ClippingDuplicateKey.h"

#include "core/model/Clipping.h"
#include "core/model/ClipType.h"

namespace brovik {

namespace {

const QString screenshotTitle = QStringLiteral("Screenshot");

// The fields both keys share, or none for a clipping that has no key.
struct CommonFields {
    QString checksum;
    qint16 type;
    std::optional<QString> title;
    std::optional<ObjectID> group;
};

std::optional<CommonFields> commonFields(const Clipping& clipping) {
    const qint16 type = clipping.typeRaw();
    if (type == rawValue(ClipType::file))
        return std::nullopt;
    auto checksum = clipping.checksum();
    if (!checksum || checksum->isEmpty())
        return std::nullopt;
    auto title = clipping.title();
    // Only an image drops this title, and only on an exact match; a text titled "Screenshot" keeps
    // it and so differs from the same text untitled.
    if (type == rawValue(ClipType::image) && title && *title == screenshotTitle)
        title.reset();
    std::optional<ObjectID> group;
    // The raw value is the group's ObjectID, so the key is built without going through a Pinboard
    // object.
    const QVariant pinboard = clipping.value(Clipping::pinboardKey);
    if (pinboard.isValid())
        group = pinboard.value<ObjectID>();
    return CommonFields{std::move(*checksum), type, std::move(title), std::move(group)};
}

size_t hashGroup(const std::optional<ObjectID>& group, size_t seed) {
    seed = qHashMulti(seed, group.has_value());
    return group ? qHashMulti(seed, group->hash()) : seed;
}

} // namespace

std::optional<ClippingDuplicateKey> ClippingDuplicateKey::make(const Clipping& clipping) {
    auto common = commonFields(clipping);
    if (!common)
        return std::nullopt;
    ClippingDuplicateKey key;
    key.checksum = std::move(common->checksum);
    key.type = common->type;
    key.text = clipping.textContent();
    key.url = clipping.urlString();
    key.title = std::move(common->title);
    // Rich text counts for texts and for kinds this version does not know (which
    // read as text); an image's binary content is its picture, covered by the checksum.
    if (!clipTypeFromRaw(key.type) || key.type == rawValue(ClipType::text))
        key.formatting = clipping.binaryContent();
    key.group = std::move(common->group);
    return key;
}

bool ClippingDuplicateKey::operator==(const ClippingDuplicateKey& other) const {
    // Cheap fields first; the large ones only when everything else agrees.
    return type == other.type && group == other.group && checksum == other.checksum && title == other.title &&
           url == other.url && text == other.text && formatting == other.formatting;
}

std::optional<ClippingDuplicateKey::CandidateKey>
ClippingDuplicateKey::CandidateKey::make(const Clipping& clipping) {
    auto common = commonFields(clipping);
    if (!common)
        return std::nullopt;
    return CandidateKey{std::move(common->checksum), common->type, std::move(common->title),
                        std::move(common->group)};
}

// Title, text, link and formatting count in equality only: keys that differ just there share a
// hash and are told apart by operator==.
size_t qHash(const ClippingDuplicateKey& key, size_t seed) {
    return hashGroup(key.group, qHashMulti(seed, key.checksum, key.type));
}

// Hashing the title's presence before its text gives a missing title and an empty one different
// input, as they also compare unequal.
size_t qHash(const ClippingDuplicateKey::CandidateKey& key, size_t seed) {
    seed = qHashMulti(seed, key.checksum, key.type, key.title.has_value());
    if (key.title)
        seed = qHashMulti(seed, *key.title);
    return hashGroup(key.group, seed);
}

} // namespace brovik
