#include "core/model/ClipContent.h"

#include "core/support/Sha256.h"
#include "core/support/Text.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QtEndian>

#include <cstring>
#include <future>
#include <mutex>
#include <optional>

namespace brovik {

namespace {

const QString emptyString;
const QByteArray emptyBytes;
const QList<QUrl> emptyFileList;

constexpr qint64 maximumDigestPixels = 32'000'000;

// Bits per colour component of a decoded pixel format; formats deeper than 8 bits
// are refused by the pixel digest.
int bitsPerComponent(QImage::Format format) {
    switch (format) {
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
        return 10;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
        return 16;
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return 32;
    default:
        return 8;
    }
}

// The orientation tag value (1 to 8) that a reader's transformation stands for.
int orientationTag(QImageIOHandler::Transformations transformation) {
    switch (transformation) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

// Frames announced by an animated PNG's control chunk, or 1 for a still PNG (or
// data that is not PNG). The PNG reader only ever decodes the default image, so
// the frame count has to be read from the chunks that precede the image data.
quint32 pngFrameCount(const QByteArray& data) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!data.startsWith(signature))
        return 1;
    qsizetype offset = signature.size();
    while (offset + 8 <= data.size()) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + offset);
        const QByteArrayView type(data.constData() + offset + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return 1;
        if (type == "acTL") {
            if (length < 8 || offset + 12 > data.size())
                return 1;
            return qFromBigEndian<quint32>(data.constData() + offset + 8);
        }
        if (length > quint32(data.size()))
            return 1;
        offset += 12 + qsizetype(length);
    }
    return 1;
}

struct ImageHeader {
    QSize size;
    int orientation = 0;
};

// Size and orientation from the header of exactly one decodable picture that the
// pixel digest accepts (at most maximumDigestPixels, at most 8 bits per
// component); nothing is decoded yet. The reader reads from `buffer`.
std::optional<ImageHeader> readHeader(QImageReader& reader, QBuffer& buffer, const QByteArray& imageData) {
    buffer.setData(imageData);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    reader.setDevice(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    if (!reader.canRead() || reader.imageCount() != 1 || pngFrameCount(imageData) != 1)
        return std::nullopt;
    const QSize size = reader.size();
    const qint64 width = size.width();
    const qint64 height = size.height();
    if (width <= 0 || height <= 0 || width > maximumDigestPixels / height)
        return std::nullopt;
    if (bitsPerComponent(reader.imageFormat()) > 8)
        return std::nullopt;
    return ImageHeader{size, orientationTag(reader.transformation())};
}

std::optional<ImageHeader> imageHeader(const QByteArray& imageData) {
    QBuffer buffer;
    QImageReader reader;
    return readHeader(reader, buffer, imageData);
}

struct NormalizedPixels {
    QImage pixels; // RGBA8888 premultiplied, sRGB
    int orientation = 0;
};

// The pixels that the pixel digest covers, or nothing when it refuses the data.
// Size and depth come from the header, so oversized or deep pictures are refused
// before anything is decoded.
std::optional<NormalizedPixels> normalizedPixels(const QByteArray& imageData) {
    QBuffer buffer;
    QImageReader reader;
    const auto header = readHeader(reader, buffer, imageData);
    if (!header)
        return std::nullopt;
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull() || bitsPerComponent(decoded.format()) > 8 ||
        decoded.size() != header->size)
        return std::nullopt;

    QImage pixels = decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    decoded = QImage();
    const QColorSpace colorSpace = pixels.colorSpace();
    if (colorSpace.isValid() && colorSpace != QColorSpace(QColorSpace::SRgb))
        pixels.convertToColorSpace(QColorSpace::SRgb);
    if (pixels.isNull() || pixels.constBits() == nullptr)
        return std::nullopt;
    return NormalizedPixels{std::move(pixels), header->orientation};
}

QString normalisedLineEndings(QString s) {
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QString lastPathComponent(const QString& path) {
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The summary of a text shown in lists.
QString textPreview(QStringView text) {
    return text::prefixCharacters(text::trimmedView(text), 300);
}

} // namespace

// A text as it came (UTF-16) and, once they are asked for, its UTF-8 bytes; a
// long one then keeps the bytes alone, with its preview made before its UTF-16
// form went. Safe to use from several threads at once.
class ClipContent::Text {
public:
    explicit Text(QString text)
        : utf16_(std::move(text)) {}

    QString string() const {
        std::lock_guard lock(mutex_);
        return utf8Only_ ? text::fromUtf8(utf8_) : utf16_;
    }

    QByteArray utf8() const {
        std::lock_guard lock(mutex_);
        if (!converted_) {
            utf8_ = utf16_.toUtf8();
            converted_ = true;
            // Only a text that its bytes give back exactly (one without a lone
            // surrogate) lets its UTF-16 form go.
            if (utf16_.size() >= longTextLength && QStringView(utf16_).isValidUtf16()) {
                preview_ = textPreview(utf16_);
                utf16_ = QString();
                utf8Only_ = true;
            }
        }
        return utf8_;
    }

    QString preview() const {
        std::lock_guard lock(mutex_);
        return utf8Only_ ? preview_ : textPreview(utf16_);
    }

    bool isUtf8Only() const {
        std::lock_guard lock(mutex_);
        return utf8Only_;
    }

private:
    mutable std::mutex mutex_;
    mutable QString utf16_;
    mutable QByteArray utf8_;
    mutable QString preview_;
    mutable bool converted_ = false;
    mutable bool utf8Only_ = false;
};

ClipContent ClipContent::text(QString string) {
    return ClipContent(std::make_shared<const Text>(std::move(string)));
}

ClipContent ClipContent::link(const QUrl& url) {
    return ClipContent(Payload(std::in_place_index<1>, Link{url, url.toString(QUrl::FullyEncoded)}));
}

std::optional<ClipContent> ClipContent::parseLink(const QString& urlString) {
    if (urlString.isEmpty())
        return std::nullopt;
    QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return ClipContent(Payload(std::in_place_index<1>, Link{std::move(url), urlString}));
}

ClipContent ClipContent::image(QByteArray data) {
    return ClipContent(Payload(std::in_place_index<2>, std::move(data)));
}

ClipContent ClipContent::files(QList<QUrl> fileURLs) {
    return ClipContent(Payload(std::in_place_index<3>, std::move(fileURLs)));
}

std::optional<ClipContent> ClipContent::classify(const std::optional<QString>& string,
                                                 const std::optional<QByteArray>& imageData,
                                                 const QList<QUrl>& fileURLs) {
    if (!fileURLs.isEmpty())
        return files(fileURLs);
    if (imageData && !imageData->isEmpty())
        return image(*imageData);
    if (!string || string->isEmpty())
        return std::nullopt;
    // Only a text without inner white space can be a link: it is checked in
    // place, so a long text is never copied here. White space is never a
    // surrogate, so the code units can be looked at one by one.
    QStringView trimmed(*string);
    while (!trimmed.isEmpty() && text::isWhitespaceOrNewline(trimmed.front().unicode()))
        trimmed = trimmed.sliced(1);
    while (!trimmed.isEmpty() && text::isWhitespaceOrNewline(trimmed.back().unicode()))
        trimmed.chop(1);
    if (!trimmed.isEmpty() && !text::containsWhitespaceOrNewline(trimmed)) {
        if (auto content = parseLink(trimmed.toString())) {
            const QUrl parsed = content->url();
            if (!parsed.scheme().isEmpty() && !parsed.host().isEmpty())
                return content;
        }
    }
    return text(*string);
}

QString ClipContent::textValue() const {
    const auto* value = std::get_if<0>(&payload_);
    return value ? (*value)->string() : QString();
}

QByteArray ClipContent::textUtf8() const {
    const auto* value = std::get_if<0>(&payload_);
    return value ? (*value)->utf8() : QByteArray();
}

bool ClipContent::holdsTextAsUtf8() const {
    const auto* value = std::get_if<0>(&payload_);
    return value && (*value)->isUtf8Only();
}

QUrl ClipContent::url() const {
    const Link* value = std::get_if<1>(&payload_);
    return value ? value->url : QUrl();
}

const QString& ClipContent::urlString() const {
    const Link* value = std::get_if<1>(&payload_);
    return value ? value->absoluteString : emptyString;
}

const QByteArray& ClipContent::imageData() const {
    const QByteArray* value = std::get_if<2>(&payload_);
    return value ? *value : emptyBytes;
}

const QList<QUrl>& ClipContent::fileURLs() const {
    const QList<QUrl>* value = std::get_if<3>(&payload_);
    return value ? *value : emptyFileList;
}

QString ClipContent::filePath(const QUrl& fileURL) {
    QString path = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QByteArray ClipContent::contentBytes() const {
    switch (type()) {
    case ClipType::text:
        return textUtf8();
    case ClipType::link:
        return urlString().toUtf8();
    case ClipType::image:
        return imageData();
    case ClipType::file: {
        QByteArray bytes;
        for (const QUrl& url : fileURLs()) {
            bytes += filePath(url).toUtf8();
            bytes += '\0';
        }
        return bytes;
    }
    }
    return {};
}

QString ClipContent::checksum() const {
    Sha256 hash;
    const char ordinal = char(payload_.index());
    hash.addData(QByteArrayView(&ordinal, 1));
    hash.addData(contentBytes());
    return QString::fromLatin1(hash.result().toHex());
}

QString ClipContent::preview() const {
    switch (type()) {
    case ClipType::text:
        return std::get<0>(payload_)->preview();
    case ClipType::link:
        return urlString();
    case ClipType::image:
        return QStringLiteral("Image");
    case ClipType::file:
        if (fileURLs().size() == 1)
            return lastPathComponent(filePath(fileURLs().first()));
        return QStringLiteral("%1 files").arg(fileURLs().size());
    }
    return {};
}

std::optional<QString> ClipContent::plainText() const {
    switch (type()) {
    case ClipType::text:
        return textValue();
    case ClipType::link:
        return urlString();
    case ClipType::image:
        return std::nullopt;
    case ClipType::file: {
        QStringList paths;
        for (const QUrl& url : fileURLs())
            paths << filePath(url);
        return paths.join(QLatin1Char('\n'));
    }
    }
    return std::nullopt;
}

qint64 ClipContent::byteCount() const {
    if (type() == ClipType::image)
        return imageData().size();
    // For files this is the sum of the paths' UTF-8 sizes: the content bytes less
    // one separator per path.
    const qint64 separators = type() == ClipType::file ? fileURLs().size() : 0;
    return contentBytes().size() - separators;
}

bool ClipContent::operator==(const ClipContent& other) const {
    if (payload_.index() != other.payload_.index())
        return false;
    switch (type()) {
    case ClipType::text:
        return text::unicodeEqual(textValue(), other.textValue());
    case ClipType::link:
        return urlString() == other.urlString();
    case ClipType::image:
        return imageData() == other.imageData();
    case ClipType::file:
        return fileURLs() == other.fileURLs();
    }
    return false;
}

struct ClipContent::ImageLikeness::State {
    QByteArray data;
    std::optional<ImageHeader> header;
    mutable std::once_flag decodeOnce;
    mutable std::optional<NormalizedPixels> pixels;

    const std::optional<NormalizedPixels>& decoded() const {
        std::call_once(decodeOnce, [this] { pixels = normalizedPixels(data); });
        return pixels;
    }
};

ClipContent::ImageLikeness::ImageLikeness(QByteArray imageData)
    : state_(std::make_unique<State>()) {
    state_->data = std::move(imageData);
    state_->header = imageHeader(state_->data);
}

ClipContent::ImageLikeness::~ImageLikeness() = default;

bool ClipContent::ImageLikeness::matches(const ImageLikeness& other) const {
    const State& me = *state_;
    const State& them = *other.state_;
    if (me.data == them.data)
        return true;
    // What the pixel digests would compare, compared directly: the two pictures
    // are decoded side by side and nothing is hashed.
    if (!me.header || !them.header || me.header->size != them.header->size ||
        me.header->orientation != them.header->orientation)
        return false;
    auto theirsLater = std::async(
        std::launch::async, [&them]() -> const std::optional<NormalizedPixels>& { return them.decoded(); });
    const auto& mine = me.decoded();
    const auto& theirs = theirsLater.get();
    if (!mine || !theirs || mine->orientation != theirs->orientation ||
        mine->pixels.size() != theirs->pixels.size())
        return false;
    const qsizetype rowBytes = qsizetype(mine->pixels.width()) * 4;
    for (int y = 0; y < mine->pixels.height(); ++y) {
        if (std::memcmp(mine->pixels.constScanLine(y), theirs->pixels.constScanLine(y), size_t(rowBytes)) !=
            0)
            return false;
    }
    return true;
}

bool ClipContent::isEquivalent(const ClipContent& other) const {
    if (type() == ClipType::image && other.type() == ClipType::image)
        return ImageLikeness(imageData()).matches(ImageLikeness(other.imageData()));
    if (type() == ClipType::text && other.type() == ClipType::text)
        return text::unicodeEqual(normalisedLineEndings(textValue()),
                                  normalisedLineEndings(other.textValue()));
    return *this == other;
}

std::optional<QByteArray> ClipContent::pixelDigest(const QByteArray& imageData) {
    const auto normalized = normalizedPixels(imageData);
    if (!normalized)
        return std::nullopt;
    const QImage& pixels = normalized->pixels;
    Sha256 hash;
    hash.addData(QStringLiteral("%1:%2:%3:")
                     .arg(pixels.width())
                     .arg(pixels.height())
                     .arg(normalized->orientation)
                     .toUtf8());
    const qsizetype rowBytes = qsizetype(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes));
    return hash.result();
}

} // namespace brovik
