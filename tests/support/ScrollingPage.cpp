/*
 * Draws synthetic pages, cuts screen-high frames out of them, with or without fixed edges, and
 * compares images. The pages come from their arguments and the installed fonts alone, and the
 * random ones from a seeded generator, so a test can draw the same page again. A picture stitched
 * from frames can be checked with samePixels() against the page itself, or against pageWithEdges()
 * when the frames had a header and footer.
 */
#include "tests/support/ScrollingPage.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <iterator>
#include <random>

namespace brovik::testing {

QImage textPage(int width, int height, unsigned seed) {
    static const char* const words[] = {
        "clipping", "history", "paste",       "the",    "of",    "scroll",  "image",  "frame",    "stitch",
        "a",        "window",  "Pandelworth", "row",    "page",  "capture", "search", "group",    "pinned",
        "and",      "to",      "colour",      "quartz", "jumps", "over",    "lazy",   "dog",      "42",
        "2026-12",  "résumé",  "{x: 1}",      "WWW",    "iii",   "mmmm",    "<tag>",  "function", "x"};
    // The numbers are taken from the generator directly, as the standard distributions may differ
    // between libraries. Each draw shifts all later ones, so adding or reordering draws changes
    // the page that a seed gives.
    std::mt19937 random(seed);
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int lineHeight = 17;
    int y = 4;
    while (y < height) {
        // Paragraphs have 1 to 8 lines, indented by 6, 18 or 30 pixels, and each line has 2 to 15
        // words.
        const int lines = 1 + int(random() % 8);
        const int indent = 6 + int(random() % 3) * 12;
        for (int line = 0; line < lines && y < height; ++line) {
            QString text;
            const int wordCount = 2 + int(random() % 14);
            for (int w = 0; w < wordCount; ++w) {
                text += QString::fromUtf8(words[random() % std::size(words)]);
                text += QLatin1Char(' ');
            }
            // A text too long for the rectangle is cut at its right edge, which keeps a margin of
            // 6 pixels.
            painter.drawText(QRect(indent, y, width - indent - 6, lineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
            y += lineHeight;
        }
        y += 6 + int(random() % 20); // paragraph gap
    }
    return page;
}

QImage noisePage(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    QImage page(width, height, QImage::Format_RGB32);
    // A width of 640 gives blocks of 10 pixels. Below 64 the division gives 0, and the loop over x
    // would never advance without the lower bound of 1.
    const int block = std::max(1, width / 64);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < width; x += block) {
            const int grey = int(random() % 256);
            // The bound keeps the last block inside the row: at width 645 the block starting at
            // 640 is 5 pixels wide, not 10.
            for (int i = x; i < std::min(width, x + block); ++i)
                line[i] = qRgb(grey, grey, grey);
        }
    }
    return page;
}

namespace {

// A page of `lines` lines of monospaced text, `text(i)` on line i.
template <typename Text> QImage linesPage(int width, int lines, int lineHeight, Text text) {
    // Line i fills exactly the rows from i * lineHeight up to the next multiple, so scrolling by
    // lineHeight moves the page by one whole line. The font is 3 pixels smaller, so lineHeight
    // must be above 3.
    QImage page(width, lines * lineHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(lineHeight - 3);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines; ++i)
        painter.drawText(QRect(4, i * lineHeight, width - 8, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         text(i));
    return page;
}

} // namespace

QImage counterLogPage(int width, int lines, int lineHeight) {
    return linesPage(width, lines, lineHeight, [](int i) {
        return QStringLiteral("2026-12-17 21:04:05 worker[311]: processed item %1 in 3 ms, queue ok")
            .arg(i + 1, 6, 10, QLatin1Char('0'));
    });
}

QImage repeatedLinesPage(int width, int lines, int lineHeight, int distinctEvery) {
    return linesPage(width, lines, lineHeight, [distinctEvery](int i) {
        return i % distinctEvery == distinctEvery / 2
                   ? QStringLiteral("=== section %1: checkpoint reached ===").arg(i / distinctEvery)
                   : QStringLiteral("heartbeat: all services up, nothing to report");
    });
}

QImage stripedPage(int width, int height, int period) {
    QImage page(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // A period of 8 gives 4 dark rows, then 4 light ones; an odd period of 5 gives 2 dark and
        // 3 light. The period must not be 0.
        const bool dark = (y % period) < period / 2;
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        std::fill(line, line + width, dark ? qRgb(20, 20, 20) : qRgb(240, 240, 240));
    }
    return page;
}

QImage frameAt(const QImage& page, int top, int height) {
    // Rows past the end of the page come out as zero pixels, which are black here, so the frame
    // keeps its full height.
    return page.copy(0, top, page.width(), height);
}

QImage frameWithHeader(const QImage& header, const QImage& page, int top, int height) {
    // The image starts with undefined pixels, so the header and the page part must cover it: the
    // header as wide as the page, and enough page rows left below `top`.
    QImage frame(page.width(), height, QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.drawImage(0, 0, header);
    painter.drawImage(QPoint(0, header.height()), page,
                      QRect(0, top, page.width(), height - header.height()));
    return frame;
}

QImage frameWithEdges(const QImage& header, const QImage& page, const QImage& footer, int top, int height) {
    QImage frame(page.width(), height, QImage::Format_RGB32);
    QPainter painter(&frame);
    // The page gets the rows between the edges: a height of 600 with a header of 40 and a footer
    // of 30 shows 530 page rows, starting at `top`.
    painter.drawImage(QPoint(0, header.height()), page,
                      QRect(0, top, page.width(), height - header.height() - footer.height()));
    painter.drawImage(0, 0, header);
    painter.drawImage(0, height - footer.height(), footer);
    return frame;
}

QImage pageWithEdges(const QImage& header, const QImage& page, const QImage& footer) {
    QImage whole(page.width(), header.height() + page.height() + footer.height(), QImage::Format_RGB32);
    QPainter painter(&whole);
    painter.drawImage(0, 0, header);
    painter.drawImage(0, header.height(), page);
    painter.drawImage(0, header.height() + page.height(), footer);
    return whole;
}

bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    // One common format lets images stored differently be compared pixel by pixel.
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            // The top byte of an RGB32 pixel carries no colour, so it is masked out.
            if ((l[x] & 0xffffff) != (r[x] & 0xffffff))
                return false;
        }
    }
    return true;
}

} // namespace brovik::testing
