#pragma once

#include "app/bar/panel/ClippingMenuActions.h"
#include "app/windowing/MenuDescription.h"
#include "core/model/ClipType.h"
#include "core/objectstore/ObjectID.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QMenu;
class QWidget;

namespace brovik {

class Clipping;
class ClippingStore;

// The context menu of one clipping, as a description: which items apply to the
// clipping, with their titles, symbols and enabled states, in order. What the
// items do comes from its ClippingMenuActions; makeMenu turns it into a QMenu.
// Made fresh for each opening (it keeps what it read of the clipping and the
// clip groups at that moment). Main thread only.
class ClippingContextMenu {
public:
    // What the menu reads of its clipping and the store.
    struct Subject {
        ClipType clipType = ClipType::text;
        // The encoded image of an image clipping.
        std::optional<QByteArray> imageData = {};
        // Whether the clipping is in a clip group.
        bool inGroup = false;
        struct Group {
            ObjectID id;
            std::optional<QString> name = {};
        };
        // Every clip group, in display order.
        QList<Group> groups = {};

        static Subject of(const Clipping& clipping, const ClippingStore& store);
    };

    ClippingContextMenu(Subject subject, ClippingMenuActions actions, bool isRecognizingText);
    ClippingContextMenu(const Clipping& clipping, const ClippingStore& store, ClippingMenuActions actions,
                        bool isRecognizingText);

    // The items, in order; items that do not apply to the clipping are absent.
    const MenuDescription& items() const { return items_; }
    // Runs the action behind an item's action name and data.
    void perform(const QString& action, const QVariant& data) const;
    // A menu of the items whose choices run the actions; deleted when closed.
    QMenu* makeMenu(QWidget* parent) const;

    // The title of a copy size for an image: "Large · 2560 × 1920 · ~1.2 MB".
    static QString copySizeTitle(PinnedImageCopySize size, int width, int height, qint64 byteCount);

private:
    Subject subject_;
    ClippingMenuActions actions_;
    MenuDescription items_;
};

} // namespace brovik
