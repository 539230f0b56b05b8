/*
 * Builds a clipping's context menu as a list of item descriptions and turns a chosen item back
 * into a call. Subject::of copies what the menu needs from the clipping and the store, the
 * constructor lays out the items from that copy, and makeMenu fills a QMenu whose choices go to
 * perform. An item is tied to its closure in ClippingMenuActions by an action name, with an
 * integer as data where the name alone is not enough. The group items' integers are positions in
 * the subject's own list, so the items are only meaningful together with the subject they were
 * built from.
 */
#include "app/bar/panel/ClippingContextMenu.h"

#include "app/windowing/MenuFactory.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"

#include <QMenu>

namespace brovik {

namespace {

namespace Action {
// These names join the constructor's items to the branches in perform. A name without a branch
// there does nothing when chosen, so a new item needs both.
const QString paste = QStringLiteral("paste");
const QString copyWithoutLineBreaks = QStringLiteral("copyWithoutLineBreaks");
const QString copy = QStringLiteral("copy");
const QString copyImageAtSize = QStringLiteral("copyImageAtSize");
const QString copyImageText = QStringLiteral("copyImageText");
const QString save = QStringLiteral("save");
const QString pinToScreen = QStringLiteral("pinToScreen");
const QString moveToGroup = QStringLiteral("moveToGroup");
const QString moveToHistory = QStringLiteral("moveToHistory");
const QString newGroup = QStringLiteral("newGroup");
const QString rename = QStringLiteral("rename");
const QString preview = QStringLiteral("preview");
const QString deleteClipping = QStringLiteral("delete");
} // namespace Action

MenuItemDescription item(const QString& title, const QString& action, const QString& symbol = {}) {
    return {.title = title, .symbol = symbol, .action = action};
}

// An unset closure makes its item do nothing; calling an empty std::function would throw.
template <typename... Args> void run(const std::function<void(Args...)>& action, Args... args) {
    if (action)
        action(args...);
}

} // namespace

ClippingContextMenu::Subject ClippingContextMenu::Subject::of(const Clipping& clipping,
                                                              const ClippingStore& store) {
    Subject subject;
    subject.clipType = clipping.clipType();
    if (subject.clipType == ClipType::image) {
        // The content can be absent or of another type than the clipping states. The image data
        // then stays unset, and the constructor leaves out the size submenu.
        const std::optional<ClipContent> content = clipping.content();
        if (content && content->type() == ClipType::image)
            subject.imageData = content->imageData();
    }
    subject.inGroup = clipping.pinboard() != nullptr;
    // Ids and names are copied, so the subject keeps no pointer to a group and stays usable after
    // the store's groups change.
    for (const Pinboard* group : store.pinboards())
        subject.groups.append({group->objectID(), group->name()});
    return subject;
}

QString ClippingContextMenu::copySizeTitle(PinnedImageCopySize size, int width, int height,
                                           qint64 byteCount) {
    // The byte count is that of the existing encoded image, while the width and height shown are
    // those of the chosen size.
    const PinnedImageCopySizes::PixelSize target = PinnedImageCopySizes::pixelSize(size, width, height);
    return PinnedImageCopySizes::name(size) + QStringLiteral(" · ") + QString::number(target.width) +
           QStringLiteral(" × ") + QString::number(target.height) + QStringLiteral(" · ") +
           PinnedImageCopySizes::estimatedSizeLabel(byteCount, size, width, height);
}

// The clipping and the store are read only during this call; the menu keeps no reference to
// either.
ClippingContextMenu::ClippingContextMenu(const Clipping& clipping, const ClippingStore& store,
                                         ClippingMenuActions actions, bool isRecognizingText)
    : ClippingContextMenu(Subject::of(clipping, store), std::move(actions), isRecognizingText) {}

ClippingContextMenu::ClippingContextMenu(Subject subject, ClippingMenuActions actions, bool isRecognizingText)
    : subject_(std::move(subject))
    , actions_(std::move(actions)) {
    // Read from the member because the parameter has already been moved from.
    const ClipType type = subject_.clipType;
    items_.push_back(item(QStringLiteral("Paste"), Action::paste));
    if (type == ClipType::text || type == ClipType::link)
        items_.push_back(item(QStringLiteral("Copy Without Line Breaks"), Action::copyWithoutLineBreaks));
    items_.push_back(item(QStringLiteral("Copy"), Action::copy));
    if (type == ClipType::image) {
        MenuItemDescription copyText =
            item(isRecognizingText ? QStringLiteral("Reading Text…") : QStringLiteral("Copy Text"),
                 Action::copyImageText, QStringLiteral("text.viewfinder"));
        // While text is being read the item stays in place, greyed out as "Reading Text…", so this
        // menu cannot ask for it again. The state is fixed at construction and does not follow a
        // reading that ends while the menu is open.
        copyText.enabled = !isRecognizingText;
        items_.push_back(copyText);
        // Without image data, or when no pixel size can be had from it, there is no size submenu,
        // but the other image item remains.
        const auto pixels =
            subject_.imageData ? PinnedImageCopySizes::imagePixelSize(*subject_.imageData) : std::nullopt;
        if (pixels) {
            MenuItemDescription sizes{.title = QStringLiteral("Copy Image at Size")};
            for (const PinnedImageCopySize size :
                 PinnedImageCopySizes::available(pixels->width, pixels->height)) {
                MenuItemDescription choice =
                    item(copySizeTitle(size, pixels->width, pixels->height, subject_.imageData->size()),
                         Action::copyImageAtSize);
                // The size travels as an integer, which perform casts back to the enum.
                choice.data = int(size);
                sizes.submenu.push_back(choice);
            }
            items_.push_back(sizes);
        }
    }
    items_.push_back(item(QStringLiteral("Save as…"), Action::save, QStringLiteral("square.and.arrow.down")));
    items_.push_back(
        item(QStringLiteral("Markup"), Action::pinToScreen, QStringLiteral("pencil.tip.crop.circle")));

    MenuItemDescription groups{.title = QStringLiteral("Move to Clip Group")};
    for (qsizetype i = 0; i < subject_.groups.size(); ++i) {
        const std::optional<QString>& name = subject_.groups[i].name;
        MenuItemDescription group =
            item(name && !name->isEmpty() ? *name : QStringLiteral("Untitled"), Action::moveToGroup);
        // The position, not the name, identifies the group, so two groups that share a name, or
        // both show as "Untitled", stay distinct. The third group carries 2, and perform looks up
        // groups[2] in the subject.
        group.data = int(i);
        groups.submenu.push_back(group);
    }
    // Added even when there are no groups, so the submenu still offers a new one.
    groups.submenu.push_back(MenuItemDescription::separator());
    groups.submenu.push_back(item(QStringLiteral("New Clip Group…"), Action::newGroup));
    items_.push_back(groups);

    // Moving back to the history has no closure of its own: perform calls moveToGroup with no
    // group.
    if (subject_.inGroup)
        items_.push_back(item(QStringLiteral("Move to Clipboard History"), Action::moveToHistory));
    items_.push_back(item(QStringLiteral("Rename…"), Action::rename));
    items_.push_back(item(QStringLiteral("Preview"), Action::preview));
    items_.push_back(MenuItemDescription::separator());
    MenuItemDescription remove = item(QStringLiteral("Delete"), Action::deleteClipping);
    remove.destructive = true;
    items_.push_back(remove);
}

void ClippingContextMenu::perform(const QString& action, const QVariant& data) const {
    if (action == Action::paste)
        run(actions_.paste);
    else if (action == Action::copyWithoutLineBreaks)
        run(actions_.copyWithoutLineBreaks);
    else if (action == Action::copy)
        run(actions_.copy);
    else if (action == Action::copyImageAtSize)
        run(actions_.copyImageAtSize, static_cast<PinnedImageCopySize>(data.toInt()));
    else if (action == Action::copyImageText)
        run(actions_.copyImageText);
    else if (action == Action::save)
        run(actions_.save);
    else if (action == Action::pinToScreen)
        run(actions_.pinToScreen);
    else if (action == Action::moveToGroup) {
        // The index refers to the list copied at construction, so a later reordering in the store
        // cannot redirect the move. Callers must pass the item's own data, since an empty QVariant
        // reads as 0, the first group. The template argument is spelled out below because an id or
        // nullopt alone would not deduce to the closure's optional parameter.
        const int index = data.toInt();
        if (index >= 0 && index < subject_.groups.size())
            run<const std::optional<ObjectID>&>(actions_.moveToGroup, subject_.groups[index].id);
    } else if (action == Action::moveToHistory)
        run<const std::optional<ObjectID>&>(actions_.moveToGroup, std::nullopt);
    else if (action == Action::newGroup)
        run(actions_.newGroup);
    else if (action == Action::rename)
        run(actions_.rename);
    else if (action == Action::preview)
        run(actions_.preview);
    else if (action == Action::deleteClipping)
        run(actions_.deleteClipping);
}

QMenu* ClippingContextMenu::makeMenu(QWidget* parent) const {
    // The menu destroys itself on closing, so a caller that keeps the pointer longer needs a
    // guarded one such as QPointer. The lambda's copy lets this description go away while the menu
    // is still open.
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu keeps its own copy of what it was made from.
    MenuFactory::fill(*menu, items_, [copy = *this](const QString& action, const QVariant& data) {
        copy.perform(action, data);
    });
    return menu;
}

} // namespace brovik
