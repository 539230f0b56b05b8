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
    QString textValue() const;
    // A text's UTF-8 bytes (those of the checksum and of the size). A long text
    // is held as these alone once they are made: its UTF-16 form is let go of,
    // so that it travels on to the store in the form it is written in (a 100 MB
    // text would otherwise be held twice, in 270 MB). Every reader gets the same
    // text as before; textValue() then decodes it anew each time.
    QByteArray textUtf8() const;
    // Whether a text is held as its UTF-8 bytes alone (see textUtf8).
    bool holdsTextAsUtf8() const;
    // The length from which a text is held as UTF-8 alone, in UTF-16 code units.
    static constexpr qsizetype longTextLength = 256 * 1024;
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
    // A text, shared by every copy of its content (and between threads).
    class Text;
    using Payload = std::variant<std::shared_ptr<const Text>, Link, QByteArray, QList<QUrl>>;

    explicit ClipContent(Payload payload)
        : payload_(std::move(payload)) {}
    explicit ClipContent(std::shared_ptr<const Text> text)
        : payload_(std::in_place_index<0>, std::move(text)) {}

    QByteArray contentBytes() const;

    Payload payload_;
};

} // namespace brovik
