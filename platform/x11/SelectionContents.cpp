#include "platform/x11/SelectionContents.h"

#include "core/services/ClipboardWatcher.h"
#include "core/support/Text.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>
#include <QStringDecoder>
#include <QTextDocumentFragment>

namespace brovik::x11 {

namespace {

const QString plainText = QStringLiteral("text/plain");
const QString html = QStringLiteral("text/html");
const QString png = QStringLiteral("image/png");
const QString tiff = QStringLiteral("image/tiff");
const QString rtf = QStringLiteral("text/rtf");
const QString uriList = QStringLiteral("text/uri-list");
const QString copiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString sourceMarker = QStringLiteral("org.nspasteboard.source");
const QString passwordHint = QStringLiteral("x-kde-passwordManagerHint");
const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
const QString utf8String = QStringLiteral("UTF8_STRING");
const QString latin1String = QStringLiteral("STRING");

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

bool isUtf8PlainText(const QString& target) {
    return target.compare(QLatin1String("text/plain;charset=utf-8"), Qt::CaseInsensitive) == 0;
}

enum class Encoding { utf8, latin1, byReturnedType };

// The plain-text targets in the order they are asked for, with how each reads.
// UTF8_STRING first: some toolkits turn line feeds into CRLF in their text/plain
// targets, while UTF8_STRING carries the text exactly as copied.
QList<std::pair<QString, Encoding>> textTargetsInOrder(const QStringList& targets) {
    QList<std::pair<QString, Encoding>> ordered;
    if (targets.contains(utf8String))
        ordered.append({utf8String, Encoding::utf8});
    for (const QString& target : targets) {
        if (isUtf8PlainText(target)) {
            ordered.append({target, Encoding::utf8});
            break;
        }
    }
    if (targets.contains(latin1String))
        ordered.append({latin1String, Encoding::latin1});
    if (targets.contains(plainText))
        ordered.append({plainText, Encoding::utf8});
    if (targets.contains(QStringLiteral("TEXT")))
        ordered.append({QStringLiteral("TEXT"), Encoding::byReturnedType});
    return ordered;
}

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

std::optional<QString> decodedText(const SelectionContents::Transfer& transfer, Encoding encoding) {
    if (encoding == Encoding::byReturnedType) {
        const QByteArray& data = transfer.data;
        if (transfer.type == utf8String || isUtf8PlainText(transfer.type) || transfer.type == plainText)
            encoding = Encoding::utf8;
        else if (transfer.type == latin1String)
            encoding = Encoding::latin1;
        else if (transfer.type == QLatin1String("TEXT") || transfer.type.isEmpty())
            // Simple owners answer TEXT with the target itself as the type: their
            // bytes are UTF-8 when they read as UTF-8, else Latin-1.
            encoding = isValidUtf8(data) ? Encoding::utf8 : Encoding::latin1;
        else if (transfer.type == QLatin1String("COMPOUND_TEXT") && !data.contains('\x1b'))
            // Compound text without a single escape sequence is Latin-1.
            encoding = Encoding::latin1;
        else
            return std::nullopt; // other compound text and legacy encodings are not read
    }
    return encoding == Encoding::utf8 ? text::fromUtf8(transfer.data) : QString::fromLatin1(transfer.data);
}

// A text with each unpaired UTF-16 surrogate replaced by U+FFFD, as a UTF-8
// decoder treats a broken sequence (stored as UTF-8, it would turn into "?").
QString withPairedSurrogates(QString text) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

// Whether image bytes are an image of that format: its header decodes to a size.
// The pixels are not decoded here.
bool isImage(const QByteArray& bytes, const char* format) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    return size.isValid() && !size.isEmpty();
}

} // namespace

QStringList SelectionContents::typeIdentifiersForTargets(const QStringList& targets) {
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

namespace {

// The lines of a file list as file managers write them: ended by CRLF, LF or a
// lone CR, the last one with or without its line end, and some close the list
// with a NUL as a C string would. Nothing is read past a NUL.
QList<QByteArray> listLines(QByteArray list) {
    if (const qsizetype end = list.indexOf('\0'); end >= 0)
        list.truncate(end);
    list.replace("\r\n", "\n");
    list.replace('\r', '\n');
    return list.split('\n');
}

QList<QUrl> localFileURLs(const QList<QByteArray>& lines) {
    QList<QUrl> urls;
    for (const QByteArray& rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            urls << url;
    }
    return urls;
}

} // namespace

QList<QUrl> SelectionContents::fileURLsFromUriList(const QByteArray& uriList) {
    return localFileURLs(listLines(uriList));
}

QList<QUrl> SelectionContents::fileURLsFromCopiedFiles(const QByteArray& copiedFiles) {
    QList<QByteArray> lines = listLines(copiedFiles);
    // The first line says what the copy is for ("copy" or "cut"), not a file.
    const QByteArray action = lines.isEmpty() ? QByteArray() : lines.takeFirst().trimmed();
    if (action != "copy" && action != "cut")
        return {};
    return localFileURLs(lines);
}

std::optional<QString> SelectionContents::textOfHtml(const QByteArray& markup) {
    QStringDecoder decoder = QStringDecoder::decoderForHtml(markup);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString source = withPairedSurrogates(decoder.decode(markup));
    if (source.isEmpty())
        return std::nullopt;
    // An image shows as the object replacement character; it is not text.
    QString shown = QTextDocumentFragment::fromHtml(source).toPlainText();
    shown.remove(QChar::ObjectReplacementCharacter);
    if (text::trimmed(shown).isEmpty())
        return std::nullopt;
    return shown;
}

SelectionContents SelectionContents::read(const QStringList& targets, const Fetch& fetch) {
    SelectionContents contents;
    contents.types = typeIdentifiersForTargets(targets);

    bool answering = true;
    // The owner's data for one offered target; none when it is not offered, was
    // refused, or the owner stopped answering.
    auto take = [&](const QString& target) -> std::optional<Transfer> {
        if (!answering || !targets.contains(target))
            return std::nullopt;
        Transfer transfer = fetch(target);
        // A change too large to take in one target is not read further: the
        // next target would be as large.
        if (transfer.outcome == Transfer::Outcome::unanswered ||
            transfer.outcome == Transfer::Outcome::tooLarge)
            answering = false;
        if (transfer.outcome != Transfer::Outcome::delivered)
            return std::nullopt;
        return transfer;
    };

    // Marked contents are never read: the marker alone decides.
    if (auto hint = take(passwordHint); hint && hint->data.trimmed() == "secret") {
        contents.types << concealed;
        return contents;
    }
    for (const QString& type : std::as_const(contents.types)) {
        if (ClipboardWatcher::sensitiveTypes().contains(type))
            return contents;
    }

    const auto textTargets = textTargetsInOrder(targets);
    for (const auto& [target, encoding] : textTargets) {
        if (auto transfer = take(target); transfer && !transfer->data.isEmpty()) {
            contents.string = decodedText(*transfer, encoding);
            if (contents.string) {
                *contents.string = withPairedSurrogates(std::move(*contents.string));
                break;
            }
        }
    }
    if (!contents.string && textTargets.isEmpty()) {
        // Contents offered only as HTML read as the text they show.
        if (auto transfer = take(html))
            contents.string = textOfHtml(transfer->data);
    }

    // Bytes offered as an image that are not one are not taken for one.
    if (auto transfer = take(png); transfer && isImage(transfer->data, "png"))
        contents.imageData = transfer->data;
    else if (auto other = take(tiff); other && isImage(other->data, "tiff"))
        contents.imageData = other->data;

    if (auto transfer = take(uriList))
        contents.fileURLs = fileURLsFromUriList(transfer->data);
    if (contents.fileURLs.isEmpty()) {
        if (auto transfer = take(copiedFiles))
            contents.fileURLs = fileURLsFromCopiedFiles(transfer->data);
    }

    // Rich text only matters for a text, which it may well outweigh.
    if (contents.string && !contents.imageData && contents.fileURLs.isEmpty()) {
        if (auto transfer = take(rtf); transfer && !transfer->data.isEmpty())
            contents.rtfData = transfer->data;
    }
    if (auto transfer = take(sourceMarker)) {
        QByteArray value = transfer->data;
        while (value.endsWith('\0'))
            value.chop(1);
        contents.sourceBundleIdentifier = text::fromUtf8(value);
    }
    return contents;
}

} // namespace brovik::x11
