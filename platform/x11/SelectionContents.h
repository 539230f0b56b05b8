#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace brovik::x11 {

// What the clipboard watcher reads of one selection, taken at once when the
// selection changes hands: the answers of the pasteboard interface, decoded and
// ready to hand out without asking the owner again. A plain value, safe to pass
// between threads.
struct SelectionContents {
    QStringList types;
    std::optional<QString> sourceBundleIdentifier;
    std::optional<QString> string;
    std::optional<QByteArray> imageData;
    QList<QUrl> fileURLs;
    std::optional<QByteArray> rtfData;

    // One conversion of the selection to a target, as the owner answered it.
    struct Transfer {
        enum class Outcome {
            delivered,  // `data` holds the owner's answer (possibly empty)
            refused,    // the owner does not convert to the target
            tooLarge,   // the data was larger than is taken: read nothing more of the change
            unanswered, // the owner did not answer in time: ask it nothing more
        };
        Outcome outcome = Outcome::refused;
        QByteArray data;
        // The type the owner gave its answer (the target itself, or for "TEXT" the
        // encoding it chose: "UTF8_STRING", "STRING", ...).
        QString type;
    };
    using Fetch = std::function<Transfer(const QString& target)>;

    // Reads the contents of a selection whose owner offers `targets` (its target
    // names, in its order), converting through `fetch`. Only what the watcher
    // may use is fetched: nothing at all beyond the password-manager hint when
    // the contents are marked concealed, transient or auto-generated; the plain
    // text from the first offered of "UTF8_STRING", "text/plain;charset=utf-8",
    // "STRING" (Latin-1), "text/plain" and "TEXT", else the text that offered
    // HTML shows; PNG, else TIFF; the file list ("text/uri-list", else
    // "x-special/gnome-copied-files"); for a text alone, its rich text;
    // and the source marker. Once an owner leaves one conversion unanswered it is
    // asked nothing more.
    static SelectionContents read(const QStringList& targets, const Fetch& fetch);

    // The type identifiers of a selection's target names: protocol targets
    // dropped, plain-text targets merged into "text/plain", duplicates removed.
    static QStringList typeIdentifiersForTargets(const QStringList& targets);

    // The local file URLs of a "text/uri-list", in order; comments, blank lines
    // and entries that are not local files are left out. Lines may end in CRLF,
    // LF or CR, the last one may have no line end, and a NUL ends the list.
    static QList<QUrl> fileURLsFromUriList(const QByteArray& uriList);
    // The same of an "x-special/gnome-copied-files" list: a first line "copy" or
    // "cut", then one URL a line; empty when the first line is neither.
    static QList<QUrl> fileURLsFromCopiedFiles(const QByteArray& copiedFiles);

    // The text that an HTML fragment shows, or none when it shows none (only
    // images, say). Decoded by its byte-order mark or charset, else as UTF-8.
    static std::optional<QString> textOfHtml(const QByteArray& html);
};

} // namespace brovik::x11
