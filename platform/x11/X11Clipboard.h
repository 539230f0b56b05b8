#pragma once

#include "core/services/PasteboardReading.h"
#include "core/services/PasteboardWriting.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QClipboard;
class QMimeData;

namespace brovik::x11 {

class X11SelectionProbe;

// The X11 CLIPBOARD selection as the application's pasteboard, through
// QClipboard. Its change count is our own: it advances once for every change of
// the selection that Qt reports (another client taking ownership, or one of our
// own writes), so an unchanged clipboard costs no X11 traffic to check.
//
// Contents are read defensively, because an owner may never answer: the list of
// targets is asked for once per change on a private connection and waited for
// at most `ownerTimeoutMs`; an owner that does not answer in time reads as an
// empty clipboard, and only targets in its list are ever converted.
//
// MIME mapping: UTF8_STRING, STRING, TEXT and text/plain variants read as
// "text/plain"; PNG is "image/png", TIFF "image/tiff", RTF "text/rtf", file
// lists "text/uri-list" (file: URLs only, else none at all). A selection that
// offers "x-kde-passwordManagerHint" with the value "secret" also lists
// "org.nspasteboard.ConcealedType". Main thread only.
class X11Clipboard : public QObject, public PasteboardReading, public PasteboardWriting {
    Q_OBJECT
public:
    static constexpr int ownerTimeoutMs = 1000;

    explicit X11Clipboard(QObject* parent = nullptr);
    ~X11Clipboard() override;

    std::optional<QString> sourceBundleIdentifier() override;
    qint64 changeCount() override { return changeCount_; }
    QStringList typeIdentifiers() override;
    std::optional<QString> string() override;
    std::optional<QByteArray> imageData() override;
    QList<QUrl> fileURLs() override;
    std::optional<QByteArray> rtfData() override;

    void write(const PasteboardContents& contents) override;

    // The type identifiers of a selection's target names: protocol targets
    // dropped, plain-text targets merged into "text/plain", duplicates removed.
    static QStringList typeIdentifiersForTargets(const QStringList& targets);

private:
    struct Snapshot {
        qint64 changeCount = -1;
        QStringList targets; // the owner's target names (or our own formats)
        QStringList types;
    };

    const Snapshot& snapshot();
    bool offers(const QString& target) { return snapshot().targets.contains(target); }
    // The data of one offered target, or none.
    std::optional<QByteArray> data(const QString& target);
    const QMimeData* mimeData() const;

    QClipboard* clipboard_;
    qint64 changeCount_ = 0;
    Snapshot snapshot_;
    std::unique_ptr<X11SelectionProbe> probe_;
};

} // namespace brovik::x11
