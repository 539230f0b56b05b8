/*
 * Turns a stack of images into PNG bytes in memory through libpng. All strips are checked and
 * converted first, because the PNG header needs the total height and the colour type before any
 * row is written. Then one row at a time is packed into a reused buffer, and libpng passes its
 * output to a callback that appends it to a byte array. A libpng error jumps back into the writing
 * function, which reports failure, and the libpng structures are freed on either outcome.
 */
#include "core/capture/PngStripEncoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <new>

namespace brovik {

namespace {

struct Output {
    QByteArray data;
    bool failed = false;
};

void writeData(png_structp png, png_bytep bytes, png_size_t length) {
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    // The exception has to end here, since it must not unwind through libpng's C frames.
    try {
        output->data.append(reinterpret_cast<const char*>(bytes), qsizetype(length));
    } catch (const std::bad_alloc&) {
        output->failed = true;
    }
    // Outside the handler: png_error does not return.
    if (output->failed)
        png_error(png, "out of memory");
}

// Memory output has nothing to flush, but passing null instead would select libpng's own flush,
// which expects a stdio file.
void flushData(png_structp) {}

[[noreturn]] void onError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// A 32-bit image in one of the two layouts the encoder reads.
QImage readable(const QImage& image) {
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

// For the premultiplied layout this reads pixels until the first translucent one, so a fully
// opaque image is scanned whole.
bool isOpaque(const QImage& image) {
    if (image.format() == QImage::Format_RGB32)
        return true;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

// `out` must hold 3 bytes per pixel, or 4 with `alpha`. That flag covers the whole stack, so an
// RGB32 strip stacked with a translucent one is packed as RGBA too, its alpha forced to 255.
void packRow(const QImage& image, int y, bool alpha, std::uint8_t* out) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const int width = image.width();
    if (!alpha) {
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            out[0] = std::uint8_t(qRed(pixel));
            out[1] = std::uint8_t(qGreen(pixel));
            out[2] = std::uint8_t(qBlue(pixel));
            out += 3;
        }
        return;
    }
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int x = 0; x < width; ++x) {
        // PNG stores straight alpha: a premultiplied red of 20 at alpha 51 becomes 100.
        const QRgb pixel = premultiplied ? qUnpremultiply(line[x]) : (line[x] | 0xff000000u);
        out[0] = std::uint8_t(qRed(pixel));
        out[1] = std::uint8_t(qGreen(pixel));
        out[2] = std::uint8_t(qBlue(pixel));
        out[3] = std::uint8_t(qAlpha(pixel));
        out += 4;
    }
}

// Everything that libpng may jump out of lives in this one frame; the caller owns
// every object with a destructor.
bool writeImage(png_structp png, png_infop info, const std::vector<QImage>& strips, std::uint32_t width,
                std::uint32_t height, bool alpha, std::uint8_t* row) {
    // Must come before the calls below: an error in one of them resumes here with a nonzero value.
    if (setjmp(png_jmpbuf(png)))
        return false;
    // libpng's default limits would refuse an image taller than a million rows.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Screen content: the Sub filter alone and a light compression level keep a tall
    // capture's encoding short at nearly the size of the slow defaults.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (const QImage& strip : strips) {
        for (int y = 0; y < strip.height(); ++y) {
            packRow(strip, y, alpha, row);
            png_write_row(png, row);
        }
    }
    png_write_end(png, info);
    return true;
}

} // namespace

std::optional<QByteArray> encodePngStrips(const std::vector<QImage>& strips) {
    if (strips.empty())
        return std::nullopt;
    std::vector<QImage> images;
    images.reserve(strips.size());
    qint64 height = 0;
    bool alpha = false;
    for (const QImage& strip : strips) {
        if (strip.isNull() || strip.width() != strips.front().width())
            return std::nullopt;
        QImage image = readable(strip);
        if (image.isNull())
            return std::nullopt;
        // Summed in 64 bits, so the range check after the loop sees the true total before it is
        // narrowed.
        height += image.height();
        // One translucent strip settles the colour type for all, and later strips are no longer
        // scanned.
        alpha = alpha || !isOpaque(image);
        images.push_back(std::move(image));
    }
    const qint64 width = images.front().width();
    if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        return std::nullopt;

    std::vector<std::uint8_t> row;
    try {
        row.resize(std::size_t(width) * (alpha ? 4 : 3));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    Output output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    png_set_write_fn(png, &output, writeData, flushData);
    const bool written =
        writeImage(png, info, images, std::uint32_t(width), std::uint32_t(height), alpha, row.data());
    png_destroy_write_struct(&png, &info);
    if (!written || output.failed)
        return std::nullopt;
    return std::move(output.data);
}

} // namespace brovik
