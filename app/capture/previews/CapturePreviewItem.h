#pragma once

#include "core/model/ClipContent.h"
#include "core/objectstore/ObjectID.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace brovik {

class ClippingStore;

// One preview of a stored screenshot in the capture preview column: the picture, the
// look of its header, what its copy button copies, where its open button goes, and its
// countdown. Counts down only while nothing pauses it (pinned, hovered, its menu shown,
// its text being read); the "Copied" state wears off on its own clock. Every flag
// writes notify `changed()`; the countdown notifies only when its whole-second text
// changes. Interface thread only.
class CapturePreviewItem : public QObject {
    Q_OBJECT
public:
    // Builds the tile's context menu, parented to `parent`, with its text entry showing
    // whether text is being read. Set by the creator once it has the item.
    using MenuFactory = std::function<QMenu*(QWidget* parent, bool isRecognizingText)>;

    // How long "Copied" shows, and the least a preview stays after a copy.
    static constexpr double copiedDuration = 1.5;

    // `remaining` is the countdown in seconds, none for a preview that stays until it is
    // dismissed. `open` receives the pointer in global screen points (y up).
    CapturePreviewItem(QImage image, QColor headerColor, std::optional<QImage> sourceIcon,
                       ClipContent content, std::optional<double> remaining,
                       std::function<void(QPointF)> open, std::optional<ObjectID> clipping = std::nullopt,
                       ClippingStore* store = nullptr, QObject* parent = nullptr);

    const QUuid& id() const { return id_; }
    const QImage& image() const { return image_; }
    const QColor& headerColor() const { return headerColor_; }
    const std::optional<QImage>& sourceIcon() const { return sourceIcon_; }
    const ClipContent& content() const { return content_; }
    const std::function<void(QPointF)>& open() const { return open_; }
    const std::optional<ObjectID>& clipping() const { return clipping_; }
    ClippingStore* store() const { return store_; }

    const MenuFactory& menuActions() const { return menuActions_; }
    void setMenuActions(MenuFactory factory) { menuActions_ = std::move(factory); }
    // Whether the tile offers a context menu: only for a stored clipping with its store
    // and the actions on it.
    bool hasContextMenu() const { return clipping_ && store_ && menuActions_; }

    bool pinned() const { return pinned_; }
    void setPinned(bool value) { write(pinned_, value); }
    bool hovering() const { return hovering_; }
    void setHovering(bool value) { write(hovering_, value); }
    bool hoveringImage() const { return hoveringImage_; }
    void setHoveringImage(bool value) { write(hoveringImage_, value); }
    bool menuOpen() const { return menuOpen_; }
    void setMenuOpen(bool value) { write(menuOpen_, value); }
    bool processingText() const { return processingText_; }
    void setProcessingText(bool value) { write(processingText_, value); }
    bool copied() const { return copied_; }
    double copiedRemaining() const { return copiedRemaining_; }

    const std::optional<double>& remaining() const { return remaining_; }
    // A new countdown (a changed duration setting); notifies when it differs.
    void setRemaining(std::optional<double> value);

    // "Pinned", "Until dismissed", or the seconds left rounded up (at least 1) and "s".
    QString countdownText() const;
    static QString countdownText(bool pinned, const std::optional<double>& remaining);

    // Advances both countdowns by `elapsed` seconds; true once the preview has run out.
    bool tick(double elapsed);
    // Shows "Copied" for 1.5 s and keeps a counting preview at least that long.
    void markCopied();

signals:
    void changed();

private:
    void write(bool& flag, bool value);

    QUuid id_;
    QImage image_;
    QColor headerColor_;
    std::optional<QImage> sourceIcon_;
    ClipContent content_;
    std::function<void(QPointF)> open_;
    std::optional<ObjectID> clipping_;
    ClippingStore* store_ = nullptr;
    MenuFactory menuActions_;
    bool pinned_ = false;
    bool hovering_ = false;
    bool hoveringImage_ = false;
    bool menuOpen_ = false;
    bool processingText_ = false;
    std::optional<double> remaining_;
    bool copied_ = false;
    double copiedRemaining_ = 0;
};

} // namespace brovik
