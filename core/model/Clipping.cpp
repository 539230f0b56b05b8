/*
 * Maps typed properties onto the row values a managed object holds, and converts between those
 * fields and a ClipContent. The optional accessors wrap value() and setValue() in read and write,
 * so no state is kept here. populate() spreads a content over kind, checksum, preview, size and
 * one content field; content() goes the other way and picks the field by the stored kind. The two
 * switches have to agree on which field belongs to which kind, and a file list passes through JSON
 * in both directions.
 */
#include "core/model/Clipping.h"

#include "core/model/ManagedValue.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/Json.h"

namespace brovik {

using managedvalue::read;
using managedvalue::write;

// Looks up the entity, inserts, then checks the class of the result, so an unsuitable model ends
// in an Error and not in a null pointer for the caller.
Clipping* Clipping::create(ManagedObjectContext& context) {
    if (!context.model().entity(entityName))
        throw Error(CocoaError::domain, CocoaError::coreData,
                    QStringLiteral("The context's model has no entity \"%1\"").arg(entityName));
    ManagedObject* object = context.insertNewObject(entityName);
    if (auto* clipping = cast(object))
        return clipping;
    // The object is already in the context at this point, so it is deleted before throwing;
    // otherwise a stray object of the wrong class would stay behind.
    context.deleteObject(object);
    throw Error(
        CocoaError::domain, CocoaError::coreData,
        QStringLiteral("The context's model does not make \"%1\" objects of its class").arg(entityName));
}

Clipping* Clipping::cast(ManagedObject* object) {
    return dynamic_cast<Clipping*>(object);
}

std::optional<QUuid> Clipping::id() const {
    return read<QUuid>(value(idKey));
}
void Clipping::setId(const std::optional<QUuid>& v) {
    setValue(idKey, write(v));
}
std::optional<QDateTime> Clipping::createdAt() const {
    return read<QDateTime>(value(createdAtKey));
}
void Clipping::setCreatedAt(const std::optional<QDateTime>& v) {
    setValue(createdAtKey, write(v));
}
// An absent value converts to 0, which is the text kind. The narrowing keeps only the low 16 bits,
// so a stored 65538 would read as 2, an image.
qint16 Clipping::typeRaw() const {
    return qint16(value(typeRawKey).toLongLong());
}
void Clipping::setTypeRaw(qint16 v) {
    setValue(typeRawKey, qint64(v));
}
std::optional<QString> Clipping::textContent() const {
    return read<QString>(value(textContentKey));
}
void Clipping::setTextContent(const std::optional<QString>& v) {
    setValue(textContentKey, write(v));
}
std::optional<QByteArray> Clipping::binaryContent() const {
    return read<QByteArray>(value(binaryContentKey));
}
void Clipping::setBinaryContent(const std::optional<QByteArray>& v) {
    setValue(binaryContentKey, write(v));
}
std::optional<QByteArray> Clipping::fileBookmarks() const {
    return read<QByteArray>(value(fileBookmarksKey));
}
void Clipping::setFileBookmarks(const std::optional<QByteArray>& v) {
    setValue(fileBookmarksKey, write(v));
}
std::optional<QString> Clipping::urlString() const {
    return read<QString>(value(urlStringKey));
}
void Clipping::setUrlString(const std::optional<QString>& v) {
    setValue(urlStringKey, write(v));
}
std::optional<QString> Clipping::preview() const {
    return read<QString>(value(previewKey));
}
void Clipping::setPreview(const std::optional<QString>& v) {
    setValue(previewKey, write(v));
}
std::optional<QString> Clipping::title() const {
    return read<QString>(value(titleKey));
}
void Clipping::setTitle(const std::optional<QString>& v) {
    setValue(titleKey, write(v));
}
std::optional<QString> Clipping::checksum() const {
    return read<QString>(value(checksumKey));
}
void Clipping::setChecksum(const std::optional<QString>& v) {
    setValue(checksumKey, write(v));
}
std::optional<QString> Clipping::sourceAppName() const {
    return read<QString>(value(sourceAppNameKey));
}
void Clipping::setSourceAppName(const std::optional<QString>& v) {
    setValue(sourceAppNameKey, write(v));
}
std::optional<QString> Clipping::sourceBundleID() const {
    return read<QString>(value(sourceBundleIDKey));
}
void Clipping::setSourceBundleID(const std::optional<QString>& v) {
    setValue(sourceBundleIDKey, write(v));
}
// Unlike with the optional properties, an absent size cannot be told from a stored 0.
qint64 Clipping::byteCount() const {
    return value(byteCountKey).toLongLong();
}
void Clipping::setByteCount(qint64 v) {
    setValue(byteCountKey, v);
}
qint64 Clipping::orderInPinboard() const {
    return value(orderInPinboardKey).toLongLong();
}
void Clipping::setOrderInPinboard(qint64 v) {
    setValue(orderInPinboardKey, v);
}
std::optional<QByteArray> Clipping::thumbnailData() const {
    return read<QByteArray>(value(thumbnailDataKey));
}
void Clipping::setThumbnailData(const std::optional<QByteArray>& v) {
    setValue(thumbnailDataKey, write(v));
}
Pinboard* Clipping::pinboard() const {
    return Pinboard::cast(relatedObject(pinboardKey));
}
void Clipping::setPinboard(Pinboard* v) {
    setRelatedObject(pinboardKey, v);
}

// The stored number is not changed by the fallback: a raw 7 reads as text here, while typeRaw()
// still returns 7.
ClipType Clipping::clipType() const {
    return clipTypeFromRaw(typeRaw()).value_or(ClipType::text);
}

namespace {

// The file list of a file clipping: a JSON array of path strings, or none.
std::optional<QList<QUrl>> decodeFileList(const QByteArray& data) {
    json::Value array;
    try {
        array = json::decode(data);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!array.is_array())
        return std::nullopt;
    QList<QUrl> urls;
    urls.reserve(qsizetype(array.size()));
    // One element that is not a string rejects the whole list, so a caller never gets a shortened
    // one. An empty array is accepted and gives an empty list, not none.
    for (const auto& element : array) {
        if (!element.is_string())
            return std::nullopt;
        urls.append(QUrl::fromLocalFile(json::qstr(element.get<std::string>())));
    }
    return urls;
}

// When encoding fails the result is none; populate() then leaves the field cleared, and content()
// answers none for that file clipping.
std::optional<QByteArray> encodeFileList(const QList<QUrl>& urls) {
    json::Value array = json::Value::array();
    for (const QUrl& url : urls)
        array.push_back(json::str(ClipContent::filePath(url)));
    try {
        return json::encode(array);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<ClipContent> Clipping::content() const {
    switch (clipType()) {
    case ClipType::link: {
        const auto string = urlString();
        if (!string)
            return std::nullopt;
        // parseLink requires no scheme or host, so a stored link is not held to the stricter rule
        // of classify.
        return ClipContent::parseLink(*string);
    }
    case ClipType::image: {
        auto data = binaryContent();
        if (!data)
            return std::nullopt;
        return ClipContent::image(std::move(*data));
    }
    case ClipType::file: {
        const auto data = fileBookmarks();
        if (!data)
            return std::nullopt;
        auto urls = decodeFileList(*data);
        if (!urls)
            return std::nullopt;
        return ClipContent::files(std::move(*urls));
    }
    // Texts leave the switch for the code below it, and raw kinds outside 0 to 3 take the same way
    // because clipType() maps them to text.
    case ClipType::text:
        break;
    }
    auto text = textContent();
    if (!text)
        return std::nullopt;
    return ClipContent::text(std::move(*text));
}

void Clipping::populate(const ClipContent& content) {
    populate(content, content.checksum());
}

void Clipping::populate(const ClipContent& content, const QString& checksum) {
    setTypeRaw(rawValue(content.type()));
    setChecksum(checksum);
    setPreview(content.preview());
    setByteCount(content.byteCount());

    // Clearing all five first means a change of kind leaves nothing stale: an image turned into a
    // text loses its picture bytes and thumbnail. binaryContent also carries the rich text of a
    // text clipping, so that goes even when the kind stays text.
    setTextContent(std::nullopt);
    setBinaryContent(std::nullopt);
    setFileBookmarks(std::nullopt);
    setUrlString(std::nullopt);
    setThumbnailData(std::nullopt);

    switch (content.type()) {
    case ClipType::text:
        // A long text goes on in the UTF-8 form it is held in, never widened again.
        if (content.holdsTextAsUtf8())
            setUtf8Value(textContentKey, content.textUtf8());
        else
            setTextContent(content.textValue());
        break;
    case ClipType::link:
        setUrlString(content.urlString());
        break;
    case ClipType::image:
        setBinaryContent(content.imageData());
        break;
    case ClipType::file:
        setFileBookmarks(encodeFileList(content.fileURLs()));
        break;
    }
}

} // namespace brovik
