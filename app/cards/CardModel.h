#pragma once

#include "core/model/ClipColor.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClipType.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace brovik {

class Clipping;

// What a card shows of a clipping, read from the clipping when the card is bound.
struct CardClipping {
    QString key; // the object ID's URI, also the card image cache's key
    ClipType type = ClipType::text;
    std::optional<QDateTime> createdAt;
    std::optional<QString> preview;
    std::optional<QString> title;
    std::optional<QString> checksum;
    std::optional<QString> sourceAppName;
    std::optional<QString> sourceBundleID;
    qint64 byteCount = 0;

    static CardClipping of(const Clipping& clipping);
};

// The state and decisions of one clipping card, without widgets: what the card
// says of its clipping (title, colour, size, age, which content it shows) and
// the facts it loads lazily (the full text on first hover, a file's size and
// thumbnail). A card is reused for other clippings: binding it to another
// clipping resets everything it loaded, and a result that arrives for an earlier
// binding or an earlier load is dropped by its token.
class CardModel {
public:
    // What fills the area between header and footer.
    enum class Content { swatch, text, image, fileThumbnail };
    // The accent strip at the left of the header.
    enum class Strip { colourPicker, phone, application };
    // The badge at the right of the header.
    enum class SourceIcon { colourPicker, phone, application, unknown };

    // The title of dictation transcripts, which is never taken for a picked colour.
    static inline const QString& transcriptTitle = Clipping::dictationTitle;
    // The accent of clippings shared from a phone.
    static QColor phoneAccent();
    // The badge colour of an unknown source.
    static QColor unknownSourceColor();

    // Derived from the clipping alone.
    // The colour a short text names in any of the picker's copy formats (a bare
    // six-digit hex code only in the picker's own clippings); none for other kinds
    // and long previews.
    static std::optional<ClipColor> clipColor(const CardClipping& clipping);
    // Whether the clipping gets the colour picker's look (rainbow strip and icon):
    // only the picker's own clippings, never a transcript.
    static bool isColourPickerClipping(const CardClipping& clipping);
    static bool isSharedFromPhone(const CardClipping& clipping);
    // The kind label of the header.
    static QString title(const CardClipping& clipping);
    static Strip strip(const CardClipping& clipping);
    // `hasApplicationIcon`: whether the source application's icon was found.
    static SourceIcon sourceIcon(const CardClipping& clipping, bool hasApplicationIcon);
    // `hasImage`: whether the image (image clippings) or a thumbnail (file
    // clippings) is at hand; without one the text area shows the preview.
    static Content content(const CardClipping& clipping, bool hasImage);
    // The parts of a card that assistive technologies name, in reading order.
    struct AccessiblePart {
        enum class Kind { dragHandle, shortcut, sourceIcon, swatch, copyButton, size };
        Kind kind;
        QString name;
        bool operator==(const AccessiblePart&) const = default;
    };
    struct ShownFacts {
        std::optional<int> shortcutNumber;
        bool copied = false;
        bool hasApplicationIcon = false;
        bool hasImage = false;
        QString sizeText;
    };
    static QList<AccessiblePart> accessibleParts(const CardClipping& clipping, const ShownFacts& shown);

    // How the header's title and paste shortcut share the room between the
    // accent strip and the source icon (widths in pixels, the drag handle's
    // room already taken out). The shortcut shows in full ("Ctrl+1") when the
    // whole title fits beside it, else as its digit alone; the title is cut
    // only when it does not fit even then, and its full text is then the
    // header's help.
    struct HeaderFit {
        enum class Shortcut { none, full, compact };
        Shortcut shortcut = Shortcut::none;
        double titleRoom = 0; // the widest the title may be drawn
        bool titleCut = false;
        bool operator==(const HeaderFit&) const = default;
    };
    static HeaderFit fitHeader(double room, double titleWidth, std::optional<double> fullShortcutWidth,
                               double compactShortcutWidth, double spacing);

    // "now", "1 min", "5 mins", "1 hr", "3 hrs", "1 day", "2 days".
    static QString cardAgeText(const QDateTime& created, const QDateTime& now);
    // A byte count in SI units as file sizes are shown: "12 bytes", "345 kB", "1.2 MB".
    static QString fileSizeText(qint64 bytes);

    // Binding. Another clipping (by key) resets every loaded fact and voids the
    // loads under way. The same clipping keeps them; when its checksum changed and
    // its full text was loaded, fullTextStale() says the text must be read again.
    void bind(const CardClipping& clipping);
    const CardClipping& clipping() const { return clipping_; }
    bool isBound() const { return bound_; }

    // The full size text ("250 characters", "1.2 MB", "3 files", "File") and the
    // compact one for a narrow footer ("250 chars"). A text or link whose
    // character count is not known yet has none.
    QString sizeText() const;
    QString compactSizeText() const;

    // The characters of a text or link as a reader counts them (grapheme
    // clusters, so "é" and a family emoji are one each): known at binding when
    // the preview holds the whole text, else once a count is applied.
    std::optional<qint64> characterCount() const { return characterCount_; }
    // Starts a count of the whole text: its token, or none when nothing is to be
    // counted (known already, being counted, or not a text or link).
    std::optional<std::uint64_t> beginCharacterCount();
    // Applies a count: false (and nothing written) when the count was voided by
    // a binding to another clipping or a changed content.
    bool applyCharacterCount(std::uint64_t token, qint64 count);

    // The full text of a text or link clipping, once loaded.
    const std::optional<QString>& fullText() const { return fullText_; }
    bool fullTextStale() const { return fullTextStale_; }
    // Starts a load of the full text: its token, or none when nothing is to be
    // read (not forced and loaded or being loaded already, or not a text or link).
    // A forced load voids the one under way.
    std::optional<std::uint64_t> beginFullText(bool force);
    // Applies a load's result: false (and nothing written) when the load was
    // voided meanwhile.
    bool applyFullText(std::uint64_t token, std::optional<QString> text);
    // The value a load reads: the link's URL or the text, else the preview, else
    // the empty string; none for images and files. Reads the clipping's content
    // attributes, which listings leave in the store.
    static std::optional<QString> fullTextOf(const Clipping& clipping);
    // The text the text area shows.
    QString displayedText() const;

    // File facts of a file clipping: the number of its files, and for a single
    // file its size and, when none is at hand, a thumbnail of at most 500 pixels.
    struct FileFacts {
        std::optional<int> count;
        std::optional<qint64> size;
        std::optional<QByteArray> thumbnailData;
    };
    // What must be read of a file clipping's files, from its content: for a single
    // file its URL and whether a thumbnail is wanted (not when the clipping stores
    // one or the card image cache holds one, else exactly for supported images).
    struct FilePlan {
        std::optional<int> count; // none for content that is not a file list
        std::optional<QUrl> url;  // only for a single file
        bool wantsThumbnail = false;
    };
    static FilePlan planFileFacts(const std::optional<ClipContent>& content, bool hasStoredThumbnail,
                                  bool hasCachedThumbnail);
    // Reads a file's size and, when wanted, a thumbnail of at most 500 pixels.
    // Safe on any thread.
    static FileFacts readFileFacts(const QUrl& url, bool wantsThumbnail);
    // Starts a load of the file facts: its token, or none for clippings that are
    // not files. Voids the one under way.
    std::optional<std::uint64_t> beginFileFacts();
    // Drops the load under way: its result will not be applied.
    void cancelFileFacts() { ++fileFactsToken_; }
    // Applies a result: false (and nothing written) when the load was voided. The
    // thumbnail data, if any, is the caller's to decode and store.
    bool applyFileFacts(std::uint64_t token, const FileFacts& facts);

    const std::optional<int>& fileCount() const { return fileCount_; }
    const std::optional<qint64>& fileSize() const { return fileSize_; }
    const std::optional<QImage>& fileThumbnail() const { return fileThumbnail_; }
    void setFileThumbnail(std::optional<QImage> image) { fileThumbnail_ = std::move(image); }

private:
    void reset();
    void resetCharacterCount();
    void countFromPreview();

    CardClipping clipping_;
    bool bound_ = false;
    // Tokens of the loads; raising one voids the load under way.
    std::uint64_t fullTextToken_ = 0;
    std::uint64_t fileFactsToken_ = 0;
    std::uint64_t characterCountToken_ = 0;
    bool characterCounting_ = false;
    std::optional<qint64> characterCount_;
    bool fullTextLoading_ = false;
    std::optional<QString> fullText_;
    bool fullTextStale_ = false;
    std::optional<int> fileCount_;
    std::optional<qint64> fileSize_;
    std::optional<QImage> fileThumbnail_;
};

} // namespace brovik
