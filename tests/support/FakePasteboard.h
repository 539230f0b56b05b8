/*
 * Keeps one set of contents and one change count behind both the reading and the writing
 * interface, so what set() or write() stores is what the next reads return. Both setText() and
 * write() end in set(), which replaces everything at once and moves the count on by one. Reads of
 * the type list and reads of the data are counted apart, while the source and the change count can
 * be asked for without raising either counter.
 */
#pragma once

#include "core/services/PasteboardReading.h"
#include "core/services/PasteboardWriting.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace brovik::testing {

// An in-memory pasteboard for unit tests: other applications' writes are
// simulated with set(), this application's with write(). Counts the reads of
// contents so tests can check that nothing was read.
class FakePasteboard : public PasteboardReading, public PasteboardWriting {
public:
    struct Contents {
        std::optional<QString> string = {};
        std::optional<QByteArray> png = {};
        std::optional<QByteArray> tiff = {};
        std::optional<QByteArray> rtf = {};
        QList<QUrl> fileURLs = {};
        std::optional<QString> source = {}; // "org.nspasteboard.source"
        QStringList extraTypes = {};        // markers and other types
    };

    // Replaces the contents as another application would; advances the change count.
    void set(const Contents& contents) {
        contents_ = contents;
        ++changeCount_;
    }
    // Starts from empty contents, so images, file URLs and the source of an earlier set() are gone
    // afterwards.
    void setText(const QString& text, QStringList extraTypes = {}) {
        Contents contents;
        contents.string = text;
        contents.extraTypes = std::move(extraTypes);
        set(contents);
    }

    void write(const PasteboardContents& contents) override {
        set(Contents{.string = contents.string,
                     .png = contents.pngData,
                     .rtf = contents.rtfData,
                     .fileURLs = contents.fileURLs});
        // Kept apart from the contents: a later set() replaces what is read but leaves this value
        // as it was.
        lastWrite = contents;
    }

    std::optional<QString> sourceBundleIdentifier() override { return contents_.source; }
    qint64 changeCount() override { return changeCount_; }
    QStringList typeIdentifiers() override {
        ++typeReads;
        // Built from what is present: text with the extra type "x" gives text/plain, then x. A
        // string that is set but empty still counts as present, whereas an empty URL list does
        // not.
        QStringList types;
        if (contents_.string)
            types << QStringLiteral("text/plain");
        if (contents_.png)
            types << QStringLiteral("image/png");
        if (contents_.tiff)
            types << QStringLiteral("image/tiff");
        if (contents_.rtf)
            types << QStringLiteral("text/rtf");
        if (!contents_.fileURLs.isEmpty())
            types << QStringLiteral("text/uri-list");
        if (contents_.source)
            types << QStringLiteral("org.nspasteboard.source");
        return types + contents_.extraTypes;
    }
    std::optional<QString> string() override {
        ++contentReads;
        return contents_.string;
    }
    std::optional<QByteArray> imageData() override {
        ++contentReads;
        // PNG wins when both images are set; TIFF is only the fallback, and the call counts as one
        // read either way.
        return contents_.png ? contents_.png : contents_.tiff;
    }
    QList<QUrl> fileURLs() override {
        ++contentReads;
        return contents_.fileURLs;
    }
    std::optional<QByteArray> rtfData() override {
        ++contentReads;
        return contents_.rtf;
    }

    int typeReads = 0;
    int contentReads = 0;
    std::optional<PasteboardContents> lastWrite = {};

private:
    Contents contents_;
    qint64 changeCount_ = 0;
};

} // namespace brovik::testing
