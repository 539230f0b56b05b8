#pragma once

#include "core/model/ClipContent.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace brovik {

// One piece of new content for the history, as every capture form of
// ClippingStore and the clipboard capture queue take it.
struct CaptureRequest {
    ClipContent content;
    // The application it came from: its display name and its identifier.
    std::optional<QString> sourceAppName = std::nullopt;
    std::optional<QString> sourceBundleID = std::nullopt;
    // The moment of the copy; now unless told.
    QDateTime date = QDateTime::currentDateTimeUtc();
    // The rich text that goes with a text (kept only for texts).
    std::optional<QByteArray> rtfData = std::nullopt;
    std::optional<QByteArray> thumbnailData = std::nullopt;
    // A title for a new clipping, or for a refreshed one that has none.
    std::optional<QString> suggestedTitle = std::nullopt;
};

} // namespace brovik
