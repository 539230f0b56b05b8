#include "core/services/TindrellCaptureReader.h"

namespace brovik {

TindrellCaptureReader::TindrellCaptureReader(NamedPasteboard& pasteboard)
    : pasteboard_(pasteboard)
    , lastChangeCount_(pasteboard.changeCount()) {}

std::optional<TindrellCapture> TindrellCaptureReader::takeCapture() {
    const qint64 count = pasteboard_.changeCount();
    if (count == lastChangeCount_)
        return std::nullopt;
    const std::optional<QByteArray> data = pasteboard_.data(captureType);
    if (!data)
        return std::nullopt;
    // A write during the read: leave the record for the next call.
    if (pasteboard_.changeCount() != count)
        return std::nullopt;
    lastChangeCount_ = count;
    return TindrellCapture::decode(*data);
}

} // namespace brovik
