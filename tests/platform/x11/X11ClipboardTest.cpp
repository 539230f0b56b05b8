// The clipboard layer over Qt's in-process clipboard (offscreen platform): the
// reading rules that do not depend on another X11 client.
#include "platform/x11/X11Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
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

TEST(X11Clipboard, MapsSelectionTargetsToTypeIdentifiers) {
    EXPECT_EQ(
        x11::X11Clipboard::typeIdentifiersForTargets({"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",
                                                      "UTF8_STRING", "STRING", "TEXT",
                                                      "text/plain;charset=utf-8", "image/png", "text/html",
                                                      "org.nspasteboard.source", "text/uri-list"}),
        QStringList({"text/plain", "image/png", "text/html", "org.nspasteboard.source", "text/uri-list"}));
    EXPECT_TRUE(x11::X11Clipboard::typeIdentifiersForTargets({}).isEmpty());
}

TEST(X11Clipboard, ReadsContentsByType) {
    x11::X11Clipboard clipboard;
    const qint64 start = clipboard.changeCount();

    offer({{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "secret"}});
    EXPECT_EQ(clipboard.changeCount(), start + 1);
    EXPECT_TRUE(clipboard.typeIdentifiers().contains("org.nspasteboard.ConcealedType"));

    offer({{"text/plain", "not secret"}, {"x-kde-passwordManagerHint", "public"}});
    EXPECT_FALSE(clipboard.typeIdentifiers().contains("org.nspasteboard.ConcealedType"));

    offer({{"image/tiff", "TIFF"},
           {"image/png", "PNG"},
           {"org.nspasteboard.source", QByteArray("app.tindrell\0", 13)}});
    EXPECT_EQ(clipboard.imageData(), QByteArray("PNG"));
    EXPECT_EQ(clipboard.sourceBundleIdentifier(), QStringLiteral("app.tindrell"));
    offer({{"image/tiff", "TIFF"}, {"image/jpeg", "JPEG"}});
    EXPECT_EQ(clipboard.imageData(), QByteArray("TIFF"));
    EXPECT_EQ(clipboard.sourceBundleIdentifier(), std::nullopt);
    offer({{"image/jpeg", "JPEG"}});
    EXPECT_EQ(clipboard.imageData(), std::nullopt);

    offer({{"text/uri-list", "# copied\r\nfile:///tmp/a\r\nfile:///tmp/b%20c\r\nfile:///tmp/d\r\n"}});
    EXPECT_EQ(clipboard.fileURLs(),
              (QList<QUrl>{QUrl("file:///tmp/a"), QUrl::fromLocalFile("/tmp/b c"), QUrl("file:///tmp/d")}));
    offer({{"text/uri-list", "file:///tmp/a\r\nhttps://example.com/\r\n"}});
    EXPECT_TRUE(clipboard.fileURLs().isEmpty()) << "all or nothing";

    offer({});
    EXPECT_TRUE(clipboard.typeIdentifiers().isEmpty());
    EXPECT_EQ(clipboard.string(), std::nullopt);
    EXPECT_EQ(clipboard.imageData(), std::nullopt);
    EXPECT_TRUE(clipboard.fileURLs().isEmpty());
    EXPECT_EQ(clipboard.rtfData(), std::nullopt);
    EXPECT_EQ(clipboard.changeCount(), start + 8) << "once per write";
}
