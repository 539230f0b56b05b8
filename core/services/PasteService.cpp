/*
 * Turns a clipping into pasteboard contents, writes them, and may then schedule the keystroke that
 * pastes them. paste() checks that there is content, hands it to writeToPasteboard() and takes its
 * result from requestDirectPaste(), so the clipping is already on the pasteboard whichever way
 * that decision goes. copyWithoutLineBreaks() shares the writing path but stops there. Both
 * settings are looked up at each use, so a change applies from the next paste.
 */
#include "core/services/PasteService.h"

#include "core/model/ClipType.h"
#include "core/model/UserDefaults.h"
#include "core/support/Text.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTimer>

namespace brovik {

namespace {

const QString plainTextPasteKey = QStringLiteral("plainTextPaste");
const QString directPasteKey = QStringLiteral("directPaste");

} // namespace

PasteService::PasteService(AppSettings& settings, ClipboardWatcher* watcher,
                           std::function<bool()> accessibilityGranted, std::function<void()> sendPaste,
                           Scheduler schedule)
    : settings_(settings)
    , watcher_(watcher)
    , accessibilityGranted_(std::move(accessibilityGranted))
    , sendPaste_(std::move(sendPaste))
    , schedule_(std::move(schedule)) {
    if (!schedule_) {
        schedule_ = [](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, std::move(action));
        };
    }
}

bool PasteService::isSwitchOff(const QString& key) const {
    const UserDefaults& defaults = settings_.defaults();
    return defaults.contains(key) && !defaults.boolValue(key);
}

void PasteService::writeToPasteboard(const ClipContent& content, const std::optional<QByteArray>& rtfData,
                                     PasteboardWriting& pasteboard) {
    // The flag is set before the contents are known, so one write has to follow it: each case
    // below runs on to the single write at the end, and a new case must not return early.
    if (watcher_)
        watcher_->ignoreNextChange();
    PasteboardContents contents;
    switch (content.type()) {
    case ClipType::text:
        contents.string = content.textValue();
        // The plain string is offered either way; rich text only joins it when the switch is off.
        // For files the switch works the other way round: off leaves the URLs alone, without a
        // text form.
        if (isSwitchOff(plainTextPasteKey) && rtfData)
            contents.rtfData = rtfData;
        break;
    case ClipType::link:
        contents.string = content.urlString();
        break;
    case ClipType::image:
        contents.pngData = pngData(content.imageData());
        break;
    case ClipType::file:
        contents.fileURLs = content.fileURLs();
        if (!isSwitchOff(plainTextPasteKey))
            contents.string = content.plainText();
        break;
    }
    pasteboard.write(contents);
}

PasteService::ClippingFields PasteService::ClippingFields::of(const Clipping& clipping) {
    return ClippingFields{clipping.content(), clipping.typeRaw(), clipping.binaryContent()};
}

PasteService::PasteResult PasteService::paste(const ClippingFields& clipping, PasteboardWriting& pasteboard) {
    if (!clipping.content)
        return PasteResult::noContent;
    // An unknown typeRaw falls back to text. For any other kind the binary data is withheld,
    // because writeToPasteboard() would offer it as RTF.
    const bool storedAsText = clipTypeFromRaw(clipping.typeRaw).value_or(ClipType::text) == ClipType::text;
    writeToPasteboard(*clipping.content, storedAsText ? clipping.binaryContent : std::nullopt, pasteboard);
    return requestDirectPaste();
}

PasteService::PasteResult PasteService::requestDirectPaste() {
    if (isSwitchOff(directPasteKey))
        return PasteResult::copiedOnly;
    // Asked only once direct paste is known to be on; an empty function counts as not granted.
    if (!accessibilityGranted_ || !accessibilityGranted_())
        return PasteResult::accessibilityRequired;
    // A copy, so the keystroke is posted even if this service is gone by then.
    schedule_(pasteDelay, [sendPaste = sendPaste_] {
        if (sendPaste)
            sendPaste();
    });
    return PasteResult::pasteScheduled;
}

void PasteService::copyWithoutLineBreaks(const ClippingFields& clipping, PasteboardWriting& pasteboard) {
    if (!clipping.content)
        return;
    const std::optional<QString> plainText = clipping.content->plainText();
    if (!plainText)
        return;
    writeToPasteboard(ClipContent::text(singleLineText(*plainText)), std::nullopt, pasteboard);
}

QString PasteService::singleLineText(const QString& text) {
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Empty pieces are dropped before trimming, so a line of blanks survives as an empty piece:
    // "a\n\nb" gives "a b", but "a\n \nb" gives "a", "", "b" and so two spaces.
    QStringList pieces = unified.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& piece : pieces)
        piece = text::trimmed(piece);
    return pieces.join(QLatin1Char(' '));
}

QByteArray PasteService::pngData(const QByteArray& imageData) {
    // PNG already: decoding and encoding a large picture again would take
    // seconds on the interface thread for the same picture.
    if (imageData.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return imageData;
    const QImage image = QImage::fromData(imageData);
    if (image.isNull())
        return imageData;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed write may leave part of a picture in the buffer, so the original bytes are returned
    // instead.
    if (!writer.write(image))
        return imageData;
    return png;
}

} // namespace brovik
