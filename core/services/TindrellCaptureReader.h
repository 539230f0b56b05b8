#pragma once

#include "core/services/TindrellCapture.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brovik {

// A private named pasteboard: typed data with its own change count.
class NamedPasteboard {
public:
    virtual ~NamedPasteboard() = default;

    // Changes whenever the contents are written.
    virtual qint64 changeCount() = 0;
    // The data stored under `type`, or none.
    virtual std::optional<QByteArray> data(const QString& type) = 0;
};

// Reads the dictation app's transcript records from the private pasteboard
// named `pasteboardName`, where they lie as JSON under `captureType`. Takes each
// record at most once; a record left there before the reader was built is never
// taken. Main thread only.
class TindrellCaptureReader : public TindrellCaptureReading {
public:
    static inline const QString pasteboardName = QStringLiteral("app.brovik.Brovik.tindrell");
    static inline const QString captureType = QStringLiteral("app.brovik.Brovik.tindrell-capture");

    // The pasteboard must outlive the reader.
    explicit TindrellCaptureReader(NamedPasteboard& pasteboard);

    std::optional<TindrellCapture> takeCapture() override;

private:
    NamedPasteboard& pasteboard_;
    qint64 lastChangeCount_;
};

} // namespace brovik
