/*
 * Turns a snapshot of a clipping into the decisions a card needs, and guards the facts that arrive
 * later. CardClipping::of copies the values, static functions derive titles, badges, texts and
 * layout from them, and bind installs a snapshot as the card's state. Slow reads then follow one
 * pattern: a begin call hands out a token, the caller does the read, and the matching apply call
 * writes the result only while that token is still the current one. Full text, file facts and
 * character count have separate counters, so voiding one load leaves the others running.
 */
#include "app/cards/CardModel.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ColorFormat.h"
#include "core/model/PickedColor.h"
#include "core/model/ThumbnailService.h"
#include "core/support/Plural.h"
#include "core/support/Text.h"

#include <QColor>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

// Previews of 300 characters or more are cut texts, never colours.
constexpr qsizetype longestColourPreview = 299;

} // namespace

// Copies values, so a card does not depend on the clipping object afterwards. The full text is not
// part of the snapshot; fullTextOf fetches that separately when a load asks for it.
CardClipping CardClipping::of(const Clipping& clipping) {
    CardClipping card;
    card.key = clipping.objectID().uriString();
    card.type = clipping.clipType();
    card.createdAt = clipping.createdAt();
    card.preview = clipping.preview();
    card.title = clipping.title();
    card.checksum = clipping.checksum();
    card.sourceAppName = clipping.sourceAppName();
    card.sourceBundleID = clipping.sourceBundleID();
    card.byteCount = clipping.byteCount();
    return card;
}

QColor CardModel::phoneAccent() {
    return QColor::fromRgbF(0.25f, 0.48f, 0.87f);
}

QColor CardModel::unknownSourceColor() {
    return QColor::fromRgbF(0.47f, 0.51f, 0.57f);
}

std::optional<ClipColor> CardModel::clipColor(const CardClipping& clipping) {
    if (clipping.type != ClipType::text || !clipping.preview ||
        clipping.preview->size() > longestColourPreview)
        return std::nullopt;
    // Six hex digits alone are a colour only from the picker, which copies that
    // form: from another program they are as likely a word ("facade") or a code.
    if (ColorFormat::isBareHexCode(*clipping.preview) && clipping.sourceAppName != PickedColor::sourceAppName)
        return std::nullopt;
    // Other texts may still yield no colour here; title and content then fall through to the
    // clipping's type.
    return ColorFormat::colourOf(*clipping.preview);
}

bool CardModel::isColourPickerClipping(const CardClipping& clipping) {
    // Only what the picker made wears its look; a colour code copied from another
    // program shows where it came from.
    return clipping.type == ClipType::text && clipping.title != transcriptTitle &&
           clipping.sourceAppName == PickedColor::sourceAppName;
}

bool CardModel::isSharedFromPhone(const CardClipping& clipping) {
    return ClippingSource::isIOSShare(clipping.sourceAppName, clipping.sourceBundleID);
}

// A title of the clipping's own wins over the derived labels, even when the preview names a
// colour.
QString CardModel::title(const CardClipping& clipping) {
    if (clipping.title)
        return *clipping.title;
    if (clipColor(clipping))
        return QStringLiteral("Colour");
    switch (clipping.type) {
    case ClipType::link:
        return QStringLiteral("Link");
    case ClipType::image:
        return QStringLiteral("Image");
    case ClipType::file:
        return QStringLiteral("File");
    case ClipType::text:
        break;
    }
    return QStringLiteral("Text");
}

// The picker is tested before the phone, in the same order as in sourceIcon, so strip and badge
// agree on both. Here everything else counts as an application, while the badge also tells unknown
// sources apart.
CardModel::Strip CardModel::strip(const CardClipping& clipping) {
    if (isColourPickerClipping(clipping))
        return Strip::colourPicker;
    if (isSharedFromPhone(clipping))
        return Strip::phone;
    return Strip::application;
}

CardModel::SourceIcon CardModel::sourceIcon(const CardClipping& clipping, bool hasApplicationIcon) {
    if (isColourPickerClipping(clipping))
        return SourceIcon::colourPicker;
    if (isSharedFromPhone(clipping))
        return SourceIcon::phone;
    // A found icon alone is not enough: a clipping without a bundle ID gets the unknown badge even
    // when hasApplicationIcon is true.
    if (clipping.sourceBundleID && hasApplicationIcon)
        return SourceIcon::application;
    return SourceIcon::unknown;
}

// The swatch depends on clipColor, not on isColourPickerClipping, so a colour code copied from
// another program gets a swatch while strip and badge still show its source.
CardModel::Content CardModel::content(const CardClipping& clipping, bool hasImage) {
    if (clipColor(clipping))
        return Content::swatch;
    switch (clipping.type) {
    case ClipType::text:
    case ClipType::link:
        return Content::text;
    case ClipType::image:
        return hasImage ? Content::image : Content::text;
    case ClipType::file:
        return hasImage ? Content::fileThumbnail : Content::text;
    }
    return Content::text;
}

CardModel::HeaderFit CardModel::fitHeader(double room, double titleWidth,
                                          std::optional<double> fullShortcutWidth,
                                          double compactShortcutWidth, double spacing) {
    // A negative room would otherwise be handed on as a negative titleRoom.
    room = std::max(0.0, room);
    if (!fullShortcutWidth)
        return {HeaderFit::Shortcut::none, room, titleWidth > room};
    // With room 200, spacing 8 and a full shortcut of 50, a title of 120 needs 178 and fits,
    // leaving it up to 142. A title of 150 would need 208, so the compact form is tried next.
    if (titleWidth + spacing + *fullShortcutWidth <= room)
        return {HeaderFit::Shortcut::full, room - spacing - *fullShortcutWidth, false};
    // Continuing that example with a compact shortcut of 12, 180 remains beside it and the title
    // of 150 stays whole; a title of 190 would be cut. The clamp gives zero title room when the
    // shortcut alone fills the header.
    const double beside = std::max(0.0, room - spacing - compactShortcutWidth);
    return {HeaderFit::Shortcut::compact, beside, titleWidth > beside};
}

QString CardModel::cardAgeText(const QDateTime& created, const QDateTime& now) {
    const double seconds = double(created.msecsTo(now)) / 1000.0;
    // Written as a negated comparison so that times in the future, such as after a clock change,
    // read "now" as well. Invalid dates end here too.
    if (!created.isValid() || !now.isValid() || !(seconds >= 0) || seconds < 60)
        return QStringLiteral("now");
    qint64 count = 0;
    QString unit;
    if (seconds < 3600) {
        count = qint64(seconds / 60);
        unit = count == 1 ? QStringLiteral("min") : QStringLiteral("mins");
    } else if (seconds < 86400) {
        // The conversion truncates, so units count completed spans: 7199 seconds is still "1 hr"
        // and 7200 becomes "2 hrs".
        count = qint64(seconds / 3600);
        unit = count == 1 ? QStringLiteral("hr") : QStringLiteral("hrs");
    } else {
        count = qint64(seconds / 86400);
        unit = count == 1 ? QStringLiteral("day") : QStringLiteral("days");
    }
    return QString::number(count) + QLatin1Char(' ') + unit;
}

QString CardModel::fileSizeText(qint64 bytes) {
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte")
                          : QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" bytes");
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    // Kilobytes are whole and larger units keep one decimal; a value that rounds
    // to 1000 moves to the next unit ("999,999 bytes" reads "1.0 MB", not "1000 kB").
    const auto shown = [](double value, int unit) {
        return unit == 0 ? std::round(value) : std::round(value * 10) / 10;
    };
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // The test uses the rounded value, so the unit is chosen by what will be printed: 999,960,000
    // bytes is 999.96 MB, which rounds to 1000.0 and so becomes "1.0 GB". The largest qint64 is
    // about 9.2 EB, so the table covers every input.
    while (unit + 1 < int(std::size(units)) && shown(value, unit) >= 1000) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : 1;
    return QLocale::c().toString(shown(value, unit), 'f', decimals) + QLatin1Char(' ') +
           QLatin1String(units[unit]);
}

// Tokens are raised, not set back to zero: a number handed out for an earlier clipping must never
// match again, or its late result would land on the new one.
void CardModel::reset() {
    fullText_.reset();
    fullTextStale_ = false;
    fullTextLoading_ = false;
    fileCount_.reset();
    fileSize_.reset();
    fileThumbnail_.reset();
    ++fullTextToken_;
    ++fileFactsToken_;
    resetCharacterCount();
}

// Clearing characterCounting_ together with raising the token lets a new count start at once,
// while the result of the old one is refused.
void CardModel::resetCharacterCount() {
    ++characterCountToken_;
    characterCounting_ = false;
    characterCount_.reset();
}

// Compares UTF-8 bytes, not characters: "é" is two bytes but counts as one character. If trimming
// removed a space, the sizes differ and characterCount_ stays empty, which leaves
// beginCharacterCount free to start a real count.
void CardModel::countFromPreview() {
    if (clipping_.type != ClipType::text && clipping_.type != ClipType::link)
        return;
    // The preview is the trimmed text cut to 300 characters: when it is as long
    // as the whole content, it is the whole content.
    if (clipping_.preview && clipping_.preview->toUtf8().size() == clipping_.byteCount)
        characterCount_ = text::characterCount(*clipping_.preview);
}

std::optional<std::uint64_t> CardModel::beginCharacterCount() {
    if (!bound_ || (clipping_.type != ClipType::text && clipping_.type != ClipType::link) ||
        characterCount_ || characterCounting_)
        return std::nullopt;
    // Stays set until the count is applied or resetCharacterCount runs, so a caller that takes a
    // token should deliver a count; until then further calls get none.
    characterCounting_ = true;
    return ++characterCountToken_;
}

bool CardModel::applyCharacterCount(std::uint64_t token, qint64 count) {
    if (token != characterCountToken_)
        return false;
    characterCounting_ = false;
    characterCount_ = count;
    return true;
}

void CardModel::bind(const CardClipping& clipping) {
    // Both comparisons need the old clipping_, so they come before it is overwritten. An unbound
    // card counts as another clipping whatever its key.
    const bool another = !bound_ || clipping.key != clipping_.key;
    const bool changed =
        !another && (clipping.checksum != clipping_.checksum || clipping.byteCount != clipping_.byteCount ||
                     clipping.type != clipping_.type);
    if (another) {
        reset();
    } else if (changed) {
        if (fullText_)
            fullTextStale_ = true;
        resetCharacterCount();
    }
    // Must precede countFromPreview, which reads clipping_ and would otherwise count the old
    // preview.
    clipping_ = clipping;
    bound_ = true;
    if (another || changed)
        countFromPreview();
}

QList<CardModel::AccessiblePart> CardModel::accessibleParts(const CardClipping& clipping,
                                                            const ShownFacts& shown) {
    using Kind = AccessiblePart::Kind;
    QList<AccessiblePart> parts{{Kind::dragHandle, QStringLiteral("Drag clipping")}};
    if (shown.shortcutNumber)
        parts.append({Kind::shortcut, QStringLiteral("Ctrl %1 to paste").arg(*shown.shortcutNumber)});
    switch (sourceIcon(clipping, shown.hasApplicationIcon)) {
    case SourceIcon::colourPicker:
        parts.append({Kind::sourceIcon, QStringLiteral("Colour picker")});
        break;
    case SourceIcon::phone:
        parts.append({Kind::sourceIcon, QStringLiteral("Shared from Pandelworth on iOS")});
        break;
    case SourceIcon::application:
        break; // the application's icon has no name of its own
    case SourceIcon::unknown:
        parts.append({Kind::sourceIcon, QStringLiteral("Unknown source app")});
        break;
    }
    // clipColor is asked again for its value, as content only tells that a swatch is shown.
    if (content(clipping, shown.hasImage) == Content::swatch)
        if (const std::optional<ClipColor> colour = clipColor(clipping))
            parts.append({Kind::swatch, QStringLiteral("Colour ") + colour->hexString()});
    parts.append(
        {Kind::copyButton, shown.copied ? QStringLiteral("Copied") : QStringLiteral("Copy clipping")});
    if (!shown.sizeText.isEmpty())
        parts.append({Kind::size, shown.sizeText});
    return parts;
}

QString CardModel::sizeText() const {
    switch (clipping_.type) {
    case ClipType::text:
    case ClipType::link:
        return characterCount_
                   ? countedNoun(*characterCount_, QStringLiteral("character"), QStringLiteral("characters"))
                   : QString();
    case ClipType::image:
        return fileSizeText(clipping_.byteCount);
    case ClipType::file:
        // The size of a single file wins over the count. A count of 0 or 1 without a size reads
        // "File".
        if (fileSize_)
            return fileSizeText(*fileSize_);
        if (fileCount_ && *fileCount_ >= 2)
            return QString::number(*fileCount_) + QStringLiteral(" files");
        return QStringLiteral("File");
    }
    return {};
}

QString CardModel::compactSizeText() const {
    if (clipping_.type == ClipType::text || clipping_.type == ClipType::link)
        return characterCount_
                   ? countedNoun(*characterCount_, QStringLiteral("char"), QStringLiteral("chars"))
                   : QString();
    return sizeText();
}

std::optional<std::uint64_t> CardModel::beginFullText(bool force) {
    if (!bound_ || (clipping_.type != ClipType::text && clipping_.type != ClipType::link))
        return std::nullopt;
    if (!force && (fullText_ || fullTextLoading_))
        return std::nullopt;
    // For a forced load the flag may already be set; the raised token is what makes applyFullText
    // refuse the earlier result.
    fullTextLoading_ = true;
    return ++fullTextToken_;
}

bool CardModel::applyFullText(std::uint64_t token, std::optional<QString> text) {
    if (token != fullTextToken_)
        return false;
    // Cleared even when no text came, since beginFullText without force would otherwise refuse
    // every later try.
    fullTextLoading_ = false;
    // A text that could not be read keeps what the card shows; a later hover tries again.
    if (text) {
        fullText_ = std::move(text);
        fullTextStale_ = false;
    }
    return true;
}

std::optional<QString> CardModel::fullTextOf(const Clipping& clipping) {
    const ClipType type = clipping.clipType();
    if (type != ClipType::text && type != ClipType::link)
        return std::nullopt;
    std::optional<QString> value = type == ClipType::link ? clipping.urlString() : clipping.textContent();
    if (!value)
        value = clipping.preview();
    return value.value_or(QString());
}

// A stale full text is still shown until applyFullText replaces it, so the card does not fall back
// to the shorter preview meanwhile.
QString CardModel::displayedText() const {
    if (fullText_)
        return *fullText_;
    return clipping_.preview.value_or(QString());
}

CardModel::FilePlan CardModel::planFileFacts(const std::optional<ClipContent>& content,
                                             bool hasStoredThumbnail, bool hasCachedThumbnail) {
    FilePlan plan;
    if (!content || content->type() != ClipType::file)
        return plan;
    const QList<QUrl>& urls = content->fileURLs();
    plan.count = int(urls.size());
    // For none or several files only the count is planned: three files give "3 files" without any
    // of them being opened.
    if (urls.size() != 1)
        return plan;
    plan.url = urls.first();
    plan.wantsThumbnail =
        !hasStoredThumbnail && !hasCachedThumbnail && ThumbnailService::isSupportedImage(*plan.url);
    return plan;
}

std::optional<std::uint64_t> CardModel::beginFileFacts() {
    // Raised before the checks, so the call voids an earlier load even when it returns none.
    ++fileFactsToken_; // any earlier load is void
    if (!bound_ || clipping_.type != ClipType::file)
        return std::nullopt;
    return fileFactsToken_;
}

bool CardModel::applyFileFacts(std::uint64_t token, const FileFacts& facts) {
    if (token != fileFactsToken_)
        return false;
    // Both are overwritten, so facts without a size clear one shown before. The token stays
    // current afterwards; beginFileFacts, cancelFileFacts or a reset retires it.
    fileCount_ = facts.count;
    fileSize_ = facts.size;
    return true;
}

// Static and working from its arguments, so a worker can run it while the card is rebound; the
// result reaches the card through applyFileFacts. A missing file leaves the size empty, and
// sizeText then says "File".
CardModel::FileFacts CardModel::readFileFacts(const QUrl& url, bool wantsThumbnail) {
    FileFacts facts;
    facts.count = 1;
    const QFileInfo info(ClipContent::filePath(url));
    if (info.exists())
        facts.size = info.size();
    if (wantsThumbnail)
        facts.thumbnailData = ThumbnailService::thumbnailForImageAt(url, 500, 0.85);
    return facts;
}

} // namespace brovik
