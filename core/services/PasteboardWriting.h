#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace brovik {

// One complete set of contents to put on a pasteboard. Each field that is set
// (or, for the file list, not empty) is offered in its standard form:
// `string` as plain text (UTF-8), `rtfData` as RTF, `pngData` as a PNG image,
// `fileURLs` as a list of file URLs. An empty value clears the pasteboard.
struct PasteboardContents {
    std::optional<QString> string = {};
    std::optional<QByteArray> rtfData = {};
    std::optional<QByteArray> pngData = {};
    QList<QUrl> fileURLs = {};

    bool operator==(const PasteboardContents&) const = default;
};

// Writing side of a pasteboard, used by the paste service and the application's
// own copies. Main thread only.
//
// A write replaces the whole contents in one step (clearing and writing are not
// separate changes) and advances the pasteboard's change count exactly once, so
// a writer that calls ClipboardWatcher::ignoreNextChange() right before it keeps
// the write from being captured again.
class PasteboardWriting {
public:
    virtual ~PasteboardWriting() = default;

    virtual void write(const PasteboardContents& contents) = 0;
};

} // namespace brovik
