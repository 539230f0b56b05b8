#include "platform/x11/X11Clipboard.h"

#include "platform/x11/X11SelectionProbe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QTextDocumentFragment>

namespace brovik::x11 {

namespace {

const QString plainText = QStringLiteral("text/plain");
const QString utf8PlainText = QStringLiteral("text/plain;charset=utf-8");
const QString html = QStringLiteral("text/html");
const QString png = QStringLiteral("image/png");
const QString tiff = QStringLiteral("image/tiff");
const QString rtf = QStringLiteral("text/rtf");
const QString uriList = QStringLiteral("text/uri-list");
const QString sourceMarker = QStringLiteral("org.nspasteboard.source");
const QString passwordHint = QStringLiteral("x-kde-passwordManagerHint");
const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");

// Targets of the selection protocol itself, not contents.
const QSet<QString>& protocolTargets() {
    static const QSet<QString> targets{
        QStringLiteral("TARGETS"),
        QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("DELETE"),
        QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"),
        QStringLiteral("_QT_SELECTION"),
        QStringLiteral("CLIPBOARD"),
        QStringLiteral("ATOM_PAIR"),
        QStringLiteral("INCR"),
    };
    return targets;
}

bool isPlainTextTarget(const QString& target) {
    return target == QLatin1String("UTF8_STRING") || target == QLatin1String("STRING") ||
           target == QLatin1String("TEXT") || target == QLatin1String("COMPOUND_TEXT") ||
           target.startsWith(QLatin1String("text/plain"));
}

} // namespace

X11Clipboard::X11Clipboard(QObject* parent)
    : QObject(parent)
    , clipboard_(QGuiApplication::clipboard())
    , probe_(QGuiApplication::platformName() == QLatin1String("xcb") ? X11SelectionProbe::open() : nullptr) {
    connect(clipboard_, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++changeCount_;
    });
}

X11Clipboard::~X11Clipboard() = default;

QStringList X11Clipboard::typeIdentifiersForTargets(const QStringList& targets) {
    QStringList types;
    for (const QString& target : targets) {
        if (protocolTargets().contains(target))
            continue;
        const QString type = isPlainTextTarget(target) ? plainText : target;
        if (!types.contains(type))
            types << type;
    }
    return types;
}

const QMimeData* X11Clipboard::mimeData() const {
    return clipboard_->mimeData(QClipboard::Clipboard);
}

const X11Clipboard::Snapshot& X11Clipboard::snapshot() {
    if (snapshot_.changeCount == changeCount_)
        return snapshot_;
    snapshot_ = Snapshot{changeCount_, {}, {}};
    if (clipboard_->ownsClipboard() || !probe_) {
        // Our own contents (or a platform whose clipboard never blocks).
        if (const QMimeData* mime = mimeData())
            snapshot_.targets = mime->formats();
    } else if (auto targets = probe_->targets(ownerTimeoutMs)) {
        snapshot_.targets = *targets;
    }
    snapshot_.types = typeIdentifiersForTargets(snapshot_.targets);
    if (snapshot_.targets.contains(passwordHint) &&
        data(passwordHint).value_or(QByteArray()).trimmed() == "secret")
        snapshot_.types << concealed;
    return snapshot_;
}

std::optional<QByteArray> X11Clipboard::data(const QString& target) {
    if (!offers(target))
        return std::nullopt;
    const QMimeData* mime = mimeData();
    if (!mime)
        return std::nullopt;
    QByteArray bytes = mime->data(target);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QString> X11Clipboard::sourceBundleIdentifier() {
    const std::optional<QByteArray> bytes = data(sourceMarker);
    if (!bytes)
        return std::nullopt;
    QByteArray value = *bytes;
    while (value.endsWith('\0'))
        value.chop(1);
    return QString::fromUtf8(value);
}

QStringList X11Clipboard::typeIdentifiers() {
    return snapshot().types;
}

std::optional<QString> X11Clipboard::string() {
    const Snapshot& current = snapshot();
    const QMimeData* mime = mimeData();
    if (!mime)
        return std::nullopt;
    if (current.types.contains(plainText)) {
        // Qt picks the best offered plain-text target (UTF-8 first).
        const QString text = mime->text();
        if (!text.isEmpty())
            return text;
        return std::nullopt;
    }
    if (current.types.contains(html)) {
        // Contents offered only as HTML read as the text they show.
        const QString markup = mime->html();
        if (!markup.isEmpty())
            return QTextDocumentFragment::fromHtml(markup).toPlainText();
    }
    return std::nullopt;
}

std::optional<QByteArray> X11Clipboard::imageData() {
    if (auto bytes = data(png))
        return bytes;
    return data(tiff);
}

QList<QUrl> X11Clipboard::fileURLs() {
    const std::optional<QByteArray> bytes = data(uriList);
    if (!bytes)
        return {};
    QList<QUrl> urls;
    for (const QByteArray& rawLine : bytes->split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        // All or nothing: one entry that is not a local file URL empties the list.
        if (!url.isValid() || !url.isLocalFile())
            return {};
        urls << url;
    }
    return urls;
}

std::optional<QByteArray> X11Clipboard::rtfData() {
    return data(rtf);
}

void X11Clipboard::write(const PasteboardContents& contents) {
    auto* mime = new QMimeData;
    if (contents.string)
        mime->setText(*contents.string);
    if (contents.rtfData)
        mime->setData(rtf, *contents.rtfData);
    if (contents.pngData)
        mime->setData(png, *contents.pngData);
    if (!contents.fileURLs.isEmpty()) {
        QByteArray list;
        for (const QUrl& url : contents.fileURLs)
            list += url.toEncoded() + "\r\n";
        mime->setData(uriList, list);
    }
    // Takes ownership; Qt reports the change at once, which advances the count.
    clipboard_->setMimeData(mime, QClipboard::Clipboard);
}

} // namespace brovik::x11
