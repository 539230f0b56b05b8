#pragma once

#include "core/model/ClipContent.h"

#include <QString>

#include <optional>

namespace brovik {

class Clipping;

// What a pinned clipping shows and saves, read once from its clipping: the
// title (the kind's name when it has none), the content, its plain text and,
// for an image, the encoded image.
struct PinnedClippingState {
    QString title;
    std::optional<ClipContent> content;
    std::optional<QString> text;
    std::optional<QByteArray> imageData;

    static PinnedClippingState of(const Clipping& clipping);

    // The file name a save offers: the title without characters file names
    // cannot hold, with ".png" for an image and ".txt" otherwise.
    QString suggestedFileName() const;
};

} // namespace brovik
