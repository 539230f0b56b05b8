// The clipboard layer over Qt's in-process clipboard (offscreen platform): the
// reading rules that do not depend on another X11 client.
#include "platform/x11/X11Clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

void offer(const QList<std::pair<QString, QByteArray>>& formats) {
    auto* mime = new QMimeData;
    for (const auto& [format, data] : formats)
        mime->setData(format, data);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

} // namespace

TEST(X11Clipboard, ReadsContentsByType) {
    x11::X11Clipboard clipboard;
    const qint64 start = clipboard.changeCount();

    offer({{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "secret"}});
    EXPECT_EQ(clipboard.changeCount(), start + 1);
    EXPECT_TRUE(clipboard.typeIdentifiers().contains("org.nspasteboard.ConcealedType"));
    EXPECT_EQ(clipboard.string(), std::nullopt) << "marked contents are not read";

    offer({{"text/plain", "not secret"}, {"x-kde-passwordManagerHint", "public"}});
    EXPECT_FALSE(clipboard.typeIdentifiers().contains("org.nspasteboard.ConcealedType"));
    EXPECT_EQ(clipboard.string(), QStringLiteral("not secret"));

    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    offer({{"image/tiff", "TIFF"},
           {"image/png", png},
           {"org.nspasteboard.source", QByteArray("app.tindrell\0", 13)}});
    EXPECT_EQ(clipboard.imageData(), png);
    EXPECT_EQ(clipboard.sourceBundleIdentifier(), QStringLiteral("app.tindrell"));

    offer({{"text/uri-list", "file:///tmp/a\r\nhttps://example.com/\r\n"}});
    EXPECT_EQ(clipboard.fileURLs(), QList<QUrl>{QUrl("file:///tmp/a")})
        << "the local files among the entries";

    offer({});
    EXPECT_TRUE(clipboard.typeIdentifiers().isEmpty());
    EXPECT_EQ(clipboard.string(), std::nullopt);
    EXPECT_EQ(clipboard.imageData(), std::nullopt);
    EXPECT_TRUE(clipboard.fileURLs().isEmpty());
    EXPECT_EQ(clipboard.rtfData(), std::nullopt);
    EXPECT_EQ(clipboard.changeCount(), start + 5) << "once per write";
}

TEST(X11Clipboard, OwnWritesReadBackExactly) {
    x11::X11Clipboard clipboard;
    const QString text = QStringLiteral("\uFEFFline\r\n") + QChar(0) + QStringLiteral("\U0001F600");
    clipboard.write(PasteboardContents{.string = text, .rtfData = QByteArray("{\\rtf1 x}")});
    EXPECT_EQ(clipboard.string(), text);
    EXPECT_EQ(clipboard.rtfData(), QByteArray("{\\rtf1 x}"));
}
