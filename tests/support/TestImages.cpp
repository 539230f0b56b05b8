/*
 * Builds encoded pictures in memory and compares colours with a tolerance. The turned JPEG is
 * ordinary encoder output with an orientation segment spliced in, so its pixels stay unrotated.
 * The header-only PNG is put together chunk by chunk without a QImage, so even a huge claimed size
 * allocates no pixels.
 */
#include "tests/support/TestImages.h"

#include <QBuffer>
#include <QtEndian>

#include <cstdlib>

namespace brovik::testimages {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return data;
}

QByteArray jpegTurnedClockwise(const QImage& image) {
    const QByteArray jpeg = encoded(image, "JPEG");
    // APP1 "Exif": a little-endian TIFF header and one IFD entry, Orientation
    // (0x0112), SHORT, count 1, value 6.
    const QByteArray tiff = QByteArray::fromHex("49492a0008000000"
                                                "0100"
                                                "120103000100000006000000"
                                                "00000000");
    // The explicit size keeps both zero bytes; read as a C string, the literal would end after
    // "Exif".
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 bytes of payload
    // give 34, stored as 00 22.
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    // After the start-of-image marker.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

namespace {

// The CRC-32 of PNG chunks.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // Without the cast, a negative char would sign-extend and flip the upper 24 bits too.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace

QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    auto chunk = [](const QByteArray& typeAndData) {
        char number[4];
        // The length leaves out the four type bytes, so a bare "IDAT" gives 0, while the CRC below
        // covers type and data.
        qToBigEndian(quint32(typeAndData.size() - 4), number);
        QByteArray bytes(number, 4);
        bytes.append(typeAndData);
        qToBigEndian(crc32(typeAndData), number);
        return bytes.append(number, 4);
    };
    char size[8];
    qToBigEndian(width, size);
    qToBigEndian(height, size + 4);
    // 8-bit RGBA, no interlace; then an empty data chunk, where reading the header stops.
    const QByteArray header = QByteArray("IHDR") + QByteArray(size, 8) + QByteArray::fromHex("0806000000");
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk(header) + chunk("IDAT") + chunk("IEND");
}

bool closeTo(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace brovik::testimages
