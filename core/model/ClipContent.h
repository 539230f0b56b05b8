#pragma once

#include "core/model/ClipType.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <variant>

namespace brovik {

// The content of one clipping: a text, a link, encoded image bytes or a list of
// local file URLs. A plain value, safe to copy and use on any thread.
class ClipContent {
public:
    // Factories. A link keeps the text it was parsed from as its absolute string.
    static ClipContent text(QString string);
    static ClipContent image(QByteArray data);
    static ClipContent files(QList<QUrl> fileURLs);
    // A link from a URL value; its absolute string is the URL's encoded form.
    static ClipContent link(const QUrl& url);
    // A link from URL text, or none when the text does not parse as a URL.
    // Scheme and host are not required here (see classify for the stricter rule).
    static std::optional<ClipContent> parseLink(const QString& urlString);

    // Turns raw clipboard contents into a content: a non-empty file list wins, then
    // non-empty image bytes, then a non-empty string (a link when its trimmed form
    // is a whitespace-free URL with a scheme and a host, else the untrimmed text).
    static std::optional<ClipContent> classify(const std::optional<QString>& string,
                                               const std::optional<QByteArray>& imageData,
                                               const QList<QUrl>& fileURLs);

    ClipType type() const { return static_cast<ClipType>(payload_.index()); }

    // Payload accessors; each answers an empty value for another kind.
    const QString& textValue() const;
    QUrl url() const;
    const QString& urlString() const; // the link's absolute string
    const QByteArray& imageData() const;
    const QList<QUrl>& fileURLs() const;

    // SHA-256 over the kind's ordinal byte and the content bytes, 64 lower-case hex digits.
    QString checksum() const;
    // The short summary shown in lists.
    QString preview() const;
    // What a plain-text consumer gets; none for an image.
    std::optional<QString> plainText() const;
    // The size shown for the clipping (UTF-8 bytes of text, link or paths; image bytes).
    qint64 byteCount() const;

    // The looser comparison of the capture path: texts equal up to line endings,
    // images with the same decoded pixels and orientation.
    bool isEquivalent(const ClipContent& other) const;

    bool operator==(const ClipContent& other) const;

    // The file-system path of a file URL as it is stored and shown (no trailing slash).
    static QString filePath(const QUrl& fileURL);

    // One image as the looser comparison of images sees it: its header (size and
    // orientation) read at once, its normalised pixels decoded the first time a
    // comparison needs them and kept. Safe to share between threads; a capture
    // keeps the newest image's so the next one decodes only its own picture.
    class ImageLikeness {
    public:
        explicit ImageLikeness(QByteArray imageData);
        ~ImageLikeness();
        ImageLikeness(const ImageLikeness&) = delete;
        ImageLikeness& operator=(const ImageLikeness&) = delete;

        // isEquivalent of the two images: equal bytes, or the same size,
        // orientation and decoded pixels. Decodes each side at most once over its
        // lifetime, both at the same time when neither is decoded yet.
        bool matches(const ImageLikeness& other) const;

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    // The SHA-256 over size, orientation and RGBA pixels of an encoded image, or none
    // when the data is not exactly one decodable picture of at most 32,000,000 pixels
    // with at most 8 bits per component.
    static std::optional<QByteArray> pixelDigest(const QByteArray& imageData);

private:
    struct Link {
        QUrl url;
        QString absoluteString;
    };
    using Payload = std::variant<QString, Link, QByteArray, QList<QUrl>>;

    explicit ClipContent(Payload payload)
        : payload_(std::move(payload)) {}

    QByteArray contentBytes() const;

    Payload payload_;
};

} // namespace brovik
