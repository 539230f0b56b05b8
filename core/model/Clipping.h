#pragma once

#include "core/model/ClipContent.h"
#include "core/model/ClipType.h"
#include "core/objectstore/ManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace brovik {

class ManagedObjectContext;
class Pinboard;

// One stored history entry. Every property is read from and written to the
// context's row values (nothing is kept in the object itself); an absent value
// reads as std::nullopt and writing std::nullopt clears it.
class Clipping : public ManagedObject {
public:
    static inline const QString entityName = QStringLiteral("Clipping");
    // The title of the transcripts of the dictation app.
    static inline const QString dictationTitle = QStringLiteral("Tindrell");

    // Property indexes in model order.
    enum Property : int {
        idKey,
        createdAtKey,
        typeRawKey,
        textContentKey,
        binaryContentKey,
        fileBookmarksKey,
        urlStringKey,
        previewKey,
        titleKey,
        checksumKey,
        sourceAppNameKey,
        sourceBundleIDKey,
        byteCountKey,
        orderInPinboardKey,
        thumbnailDataKey,
        pinboardKey,
        propertyCount,
    };

    // The stored names of the properties, beside their indexes.
    struct Attribute {
        static inline const QString id = QStringLiteral("id");
        static inline const QString createdAt = QStringLiteral("createdAt");
        static inline const QString typeRaw = QStringLiteral("typeRaw");
        static inline const QString textContent = QStringLiteral("textContent");
        static inline const QString binaryContent = QStringLiteral("binaryContent");
        static inline const QString fileBookmarks = QStringLiteral("fileBookmarks");
        static inline const QString urlString = QStringLiteral("urlString");
        static inline const QString preview = QStringLiteral("preview");
        static inline const QString title = QStringLiteral("title");
        static inline const QString checksum = QStringLiteral("checksum");
        static inline const QString sourceAppName = QStringLiteral("sourceAppName");
        static inline const QString sourceBundleID = QStringLiteral("sourceBundleID");
        static inline const QString byteCount = QStringLiteral("byteCount");
        static inline const QString orderInPinboard = QStringLiteral("orderInPinboard");
        static inline const QString thumbnailData = QStringLiteral("thumbnailData");
        static inline const QString pinboard = QStringLiteral("pinboard");
    };

    // A new clipping inserted into the context, its entity looked up by name in
    // the context's model. Throws Error (NSCocoaErrorDomain 134060) when that model
    // has no "Clipping" entity of this class.
    static Clipping* create(ManagedObjectContext& context);
    // The object as a Clipping, or null when it is something else.
    static Clipping* cast(ManagedObject* object);

    std::optional<QUuid> id() const;
    void setId(const std::optional<QUuid>& value);
    std::optional<QDateTime> createdAt() const;
    void setCreatedAt(const std::optional<QDateTime>& value);
    qint16 typeRaw() const;
    void setTypeRaw(qint16 value);
    std::optional<QString> textContent() const;
    void setTextContent(const std::optional<QString>& value);
    std::optional<QByteArray> binaryContent() const;
    void setBinaryContent(const std::optional<QByteArray>& value);
    std::optional<QByteArray> fileBookmarks() const;
    void setFileBookmarks(const std::optional<QByteArray>& value);
    std::optional<QString> urlString() const;
    void setUrlString(const std::optional<QString>& value);
    std::optional<QString> preview() const;
    void setPreview(const std::optional<QString>& value);
    std::optional<QString> title() const;
    void setTitle(const std::optional<QString>& value);
    std::optional<QString> checksum() const;
    void setChecksum(const std::optional<QString>& value);
    std::optional<QString> sourceAppName() const;
    void setSourceAppName(const std::optional<QString>& value);
    std::optional<QString> sourceBundleID() const;
    void setSourceBundleID(const std::optional<QString>& value);
    qint64 byteCount() const;
    void setByteCount(qint64 value);
    qint64 orderInPinboard() const;
    void setOrderInPinboard(qint64 value);
    std::optional<QByteArray> thumbnailData() const;
    void setThumbnailData(const std::optional<QByteArray>& value);
    Pinboard* pinboard() const;
    void setPinboard(Pinboard* value);

    // The kind made from typeRaw; a raw value outside 0 to 3 reads as text.
    ClipType clipType() const;

    // The content rebuilt from the stored fields, or none when the field that
    // carries it is missing or does not decode. Reads the content attribute, which
    // listing fetches leave unloaded.
    std::optional<ClipContent> content() const;

    // Rewrites every content-derived field from a content: kind, checksum,
    // preview, byte count and the one content field; clears the other content
    // fields, any rich text and the thumbnail. Identity, dates, title, source app
    // and clip group are left as they are.
    void populate(const ClipContent& content);
    // The same with the content's checksum already at hand (it hashes every byte).
    void populate(const ClipContent& content, const QString& checksum);
};

} // namespace brovik
