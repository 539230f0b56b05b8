#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brovik {

// The record the dictation app Tindrell leaves next to a transcript it puts on
// the clipboard. JSON form: {"text": string, "pasteboardChangeCount": integer,
// "capturedAt": number}; all three are required, other members are ignored.
struct TindrellCapture {
    QString text;
    // A clipboard change count noted by the dictation app; the record matches only
    // a clipboard change whose count is higher.
    qint64 pasteboardChangeCount = 0;
    // When the transcript was made, seconds since 1970-01-01 00:00:00 UTC.
    double capturedAt = 0;

    bool operator==(const TindrellCapture&) const = default;

    // The record of a JSON document, or none when it is not in the form above.
    static std::optional<TindrellCapture> decode(const QByteArray& json);
    QByteArray encode() const;
};

// Where the clipboard watcher takes transcript records from.
class TindrellCaptureReading {
public:
    virtual ~TindrellCaptureReading() = default;

    // The newest record not taken yet, or none.
    virtual std::optional<TindrellCapture> takeCapture() = 0;
};

} // namespace brovik
