#include "app/pinned/PinnedClippingState.h"

#include "core/model/Clipping.h"

#include <QRegularExpression>

namespace brovik {

namespace {

QString kindName(ClipType type) {
    switch (type) {
    case ClipType::text:
        return QStringLiteral("Text");
    case ClipType::link:
        return QStringLiteral("Link");
    case ClipType::image:
        return QStringLiteral("Image");
    case ClipType::file:
        return QStringLiteral("File");
    }
    return QStringLiteral("Clipping");
}

} // namespace

PinnedClippingState PinnedClippingState::of(const Clipping& clipping) {
    PinnedClippingState state;
    const std::optional<QString> title = clipping.title();
    state.title = title && !title->trimmed().isEmpty() ? *title : kindName(clipping.clipType());
    state.content = clipping.content();
    if (state.content) {
        if (state.content->type() == ClipType::image)
            state.imageData = state.content->imageData();
        else
            state.text = state.content->plainText();
    }
    return state;
}

QString PinnedClippingState::suggestedFileName() const {
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    QString name = title;
    name.replace(unsafe, QStringLiteral(" "));
    // Not hidden, and not "." or "..".
    static const QRegularExpression leading(QStringLiteral("^[.\\s]+"));
    name = name.simplified().remove(leading);
    if (name.isEmpty())
        name = QStringLiteral("Clipping");
    return name.left(200) + (imageData ? QStringLiteral(".png") : QStringLiteral(".txt"));
}

} // namespace brovik
