#pragma once

#include "core/services/PasteboardReading.h"
#include "core/services/PasteboardWriting.h"
#include "platform/x11/SelectionContents.h"
#include "platform/x11/X11SelectionReader.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QClipboard;
class QMimeData;

namespace brovik::x11 {

// The X11 CLIPBOARD selection as the application's pasteboard. The interface
// thread never waits on another program here.
//
// When another program takes the selection, its contents are read at once on a
// reading thread of our own, over a private X11 connection (see
// X11SelectionReader: the list of targets, then the data the watcher reads,
// each answer waited for at most `ownerTimeoutMs`). Only when they are in does
// the change count advance, and every member then answers from what was read,
// without asking the owner again. An owner that does not list its targets in
// time reads as empty; one that stops answering during the data keeps only what
// it sent. A newer change abandons the read of an older one, so several changes
// in a row are seen as one.
//
// Another program's contents are read by one pass of the watcher: the large
// ones (a string, image or rich text above `largeContentsBytes`) are kept only
// until the event loop turns after the first of them is asked for, so that a
// 100 MB copy does not stay in memory while it stays on the clipboard. Asked
// again for the same change, they read as absent.
//
// Our own writes (and any contents on a platform other than X11, where the
// clipboard lives in this process) advance the count at once and are answered
// from the clipboard object itself.
//
// MIME mapping: see SelectionContents. A selection that offers
// "x-kde-passwordManagerHint" with the value "secret" also lists
// "org.nspasteboard.ConcealedType", and nothing else of it is read.
//
// Main thread only. Wiring: construct it on the main thread with an event loop
// running; nothing else is needed (the reading thread starts and stops with it).
class X11Clipboard : public QObject, public PasteboardReading, public PasteboardWriting {
    Q_OBJECT
public:
    static constexpr int ownerTimeoutMs = X11SelectionReader::answerTimeoutMs;
    static constexpr qsizetype largeContentsBytes = 1024 * 1024;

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

    // Offers our own clipboard contents as the PRIMARY selection as well, for a
    // paste into a terminal that pastes PRIMARY (xterm's Shift+Insert). Nothing
    // happens while another program holds the clipboard. PRIMARY is never watched.
    void offerAsPrimary();

    // Whether the contents of another program's newest change are still being
    // read (the change count advances when they are in).
    bool isReading() const { return reading_ && published_ != generation_; }

signals:
    // The change count advanced.
    void changeCountChanged();

private:
    class ReadingThread;

    void selectionChanged();
    void publish(quint64 generation, SelectionContents contents);
    const SelectionContents& contents();
    void forgetLargeContents();

    QClipboard* clipboard_;
    qint64 changeCount_ = 0;
    // One per change Qt reports; a read answers for the generation it was asked for.
    quint64 generation_ = 0;
    quint64 published_ = 0;
    // Our own contents last counted as a change (only compared, never read).
    const QMimeData* countedOwnContents_ = nullptr;
    // None while our own (or in-process) contents have not been asked for yet.
    std::optional<SelectionContents> contents_;
    // Another program's contents are in and none of them was asked for yet.
    bool keepsLargeContents_ = false;
    std::unique_ptr<ReadingThread> reading_;
};

} // namespace brovik::x11
