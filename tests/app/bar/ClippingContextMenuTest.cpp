/*
 * Checks the clipping menu first as plain data, then as a live QMenu. Most tests fill a Subject by
 * hand, so a kind of clipping, its image bytes and its groups can be varied without a store; the
 * fixture tests at the end read them from real clippings and pinboards. A menu is built from a
 * Subject, a set of callbacks and a flag for image text still being read. Its items carry an
 * action and data, which run a callback either through perform or through a triggered QAction.
 */
#include "app/bar/panel/ClippingContextMenu.h"
#include "BarStoreFixture.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::BarStoreTest;
using Subject = ClippingContextMenu::Subject;

namespace {

// Real PNG bytes, so a size can be read back from them. One bit per pixel keeps even 4000 × 3000
// at about 1.5 MB in memory. The fill matters: a new QImage has undefined pixels, and the store
// test compares two separate calls byte for byte.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The titles of a description, dividers as "—", submenus as "Title > [...]".
QStringList titles(const MenuDescription& items) {
    QStringList list;
    // Recurses into submenus, so one string holds a whole nested menu. An item whose submenu is
    // empty is listed by its bare title.
    for (const MenuItemDescription& item : items) {
        if (item.isSeparator())
            list << QStringLiteral("—");
        else if (!item.submenu.empty())
            list << item.title + QStringLiteral(" > [") + titles(item.submenu).join(QStringLiteral(", ")) +
                        QStringLiteral("]");
        else
            list << item.title;
    }
    return list;
}

TEST(ClippingContextMenu, TheItemsOfEachKind) {
    // With no groups in the subject, the submenu still has its divider and the entry for a new
    // group.
    const QString groups = QStringLiteral("Move to Clip Group > [—, New Clip Group…]");
    struct Case {
        ClipType type;
        QStringList items;
    };
    const Case cases[] = {
        {ClipType::text,
         {"Paste", "Copy Without Line Breaks", "Copy", "Save as…", "Markup", groups, "Rename…", "Preview",
          "—", "Delete"}},
        {ClipType::link,
         {"Paste", "Copy Without Line Breaks", "Copy", "Save as…", "Markup", groups, "Rename…", "Preview",
          "—", "Delete"}},
        {ClipType::file,
         {"Paste", "Copy", "Save as…", "Markup", groups, "Rename…", "Preview", "—", "Delete"}},
        // An image whose size cannot be read has no sizes to offer.
        {ClipType::image,
         {"Paste", "Copy", "Copy Text", "Save as…", "Markup", groups, "Rename…", "Preview", "—", "Delete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        const Subject subject{.clipType = c.type,
                              .imageData = c.type == ClipType::image
                                               ? std::optional<QByteArray>(QByteArrayLiteral("not an image"))
                                               : std::nullopt};
        // The callbacks can stay empty here, as the items are only described and none is run.
        const ClippingContextMenu menu(subject, {}, false);
        EXPECT_EQ(titles(menu.items()), c.items);
        EXPECT_TRUE(menu.items().back().destructive);
    }
}

TEST(ClippingContextMenu, ImageCopySizesWithTheirTargetsAndEstimates) {
    struct Case {
        int width, height;
        QStringList sizes;
    };
    // The longer side is brought to 2560, 1280 or 640 and the other follows: 4000 × 3000 at 2560 /
    // 4000 = 0.64 gives 2560 × 1920. An image 2000 wide is smaller than the large size, so that
    // entry is left out rather than scaled up.
    const Case cases[] = {
        {4000,
         3000,
         {"Full size · 4000 × 3000", "Large · 2560 × 1920", "Medium · 1280 × 960", "Small · 640 × 480"}},
        {2000, 1000, {"Full size · 2000 × 1000", "Medium · 1280 × 640", "Small · 640 × 320"}},
    };
    for (const Case& c : cases) {
        const QByteArray data = png(c.width, c.height);
        const ClippingContextMenu menu({.clipType = ClipType::image, .imageData = data}, {}, false);
        const MenuItemDescription* sizes = findMenuItem(menu.items(), QStringLiteral("Copy Image at Size"));
        ASSERT_TRUE(sizes);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(sizes->submenu.size(), std::size_t(c.sizes.size()));
        for (std::size_t i = 0; i < sizes->submenu.size(); ++i) {
            const QString& title = sizes->submenu[i].title;
            // Compares only the start: the estimate after it depends on how many bytes the PNG
            // encoder produced.
            EXPECT_TRUE(title.startsWith(c.sizes[int(i)] + QStringLiteral(" · ~"))) << title.toStdString();
        }
    }
    // The estimate scales the data's byte count by area.
    EXPECT_EQ(ClippingContextMenu::copySizeTitle(PinnedImageCopySize::large, 4000, 3000, 12'000'000),
              QStringLiteral("Large · 2560 × 1920 · ~4.9 MB"));
    // 640 × 480 is 307,200 of 12,000,000 pixels, or 0.0256 of the area; that share of 12,000,000
    // bytes is 307,200, shown in decimal units as 307 KB.
    EXPECT_EQ(ClippingContextMenu::copySizeTitle(PinnedImageCopySize::small, 4000, 3000, 12'000'000),
              QStringLiteral("Small · 640 × 480 · ~307 KB"));
}

TEST(ClippingContextMenu, CopyTextWaitsWhileTheImageTextIsRead) {
    for (const bool reading : {false, true}) {
        const ClippingContextMenu menu({.clipType = ClipType::image}, {}, reading);
        // Third after Paste and Copy, since an image has no Copy Without Line Breaks.
        const MenuItemDescription& item = menu.items()[2];
        EXPECT_EQ(item.title, reading ? QStringLiteral("Reading Text…") : QStringLiteral("Copy Text"));
        EXPECT_EQ(item.enabled, !reading);
        EXPECT_EQ(item.symbol, QStringLiteral("text.viewfinder"));
    }
}

TEST(ClippingContextMenu, EveryItemOfTheQMenuRunsItsAction) {
    QStringList ran;
    ClippingMenuActions actions;
    // The returned lambda copies name, because the parameter is gone by the time the action runs;
    // ran is held by reference and has to outlive the menu.
    const auto note = [&](const char* name) { return [&ran, name] { ran << QString::fromLatin1(name); }; };
    actions.paste = note("paste");
    actions.copyWithoutLineBreaks = note("copyWithoutLineBreaks");
    actions.copy = note("copy");
    actions.copyImageAtSize = [&](PinnedImageCopySize size) {
        ran << QStringLiteral("size %1").arg(int(size));
    };
    actions.copyImageText = note("copyImageText");
    actions.save = note("save");
    actions.pinToScreen = note("pinToScreen");
    actions.rename = note("rename");
    actions.preview = note("preview");
    actions.deleteClipping = note("delete");

    // At 2000 wide there is no large size, which makes index 1 of the size submenu the medium one.
    const ClippingContextMenu image({.clipType = ClipType::image, .imageData = png(2000, 1000)}, actions,
                                    false);
    QMenu* menu = image.makeMenu(nullptr);
    // Built without a parent, so nothing in Qt would delete the menu.
    const std::unique_ptr<QMenu> owner(menu);
    // Triggers from top to bottom, so ran proves the order as well as the wiring. The group
    // submenu is passed over, and its callbacks are left unset.
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->text() == QStringLiteral("Copy Image at Size"))
            action->menu()->actions().at(1)->trigger(); // medium
        else if (!action->menu() && !action->isSeparator())
            action->trigger();
    }
    // The entry titled Markup is the one that runs pinToScreen.
    EXPECT_EQ(ran, (QStringList{"paste", "copy", "copyImageText",
                                QStringLiteral("size %1").arg(int(PinnedImageCopySize::medium)), "save",
                                "pinToScreen", "rename", "preview", "delete"}));
    EXPECT_TRUE(menu->actions().last()->property("destructive").toBool());
}

class ClippingContextMenuStoreTest : public BarStoreTest {};

TEST_F(ClippingContextMenuStoreTest, GroupsAndTheWayBackToTheHistory) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    Pinboard* recipes = addPinboard(QString(), 1);
    recipes->setName(std::nullopt);
    addPinboard(QString(), 2);
    save();
    Subject subject = {.clipType = ClipType::text, .inGroup = true};
    // Takes only the store's groups from a text that is in none of them; inGroup stays true as set
    // by hand.
    subject.groups = Subject::of(*addText(QStringLiteral("x"), 0), *store).groups;
    QList<std::optional<ObjectID>> moves;
    int newGroups = 0;
    ClippingMenuActions actions;
    actions.moveToGroup = [&](const std::optional<ObjectID>& group) { moves << group; };
    actions.newGroup = [&] { ++newGroups; };
    const ClippingContextMenu menu(subject, actions, false);

    // Five items come before the group submenu in a text's menu, and the way back follows it
    // directly.
    EXPECT_EQ(titles(menu.items()).mid(5, 2),
              (QStringList{"Move to Clip Group > [Work, Untitled, Untitled, —, New Clip Group…]",
                           "Move to Clipboard History"}));
    const MenuItemDescription* groups = findMenuItem(menu.items(), QStringLiteral("Move to Clip Group"));
    // Two groups read Untitled, both the null and the empty name, so the item's data has to tell
    // them apart.
    menu.perform(groups->submenu[1].action, groups->submenu[1].data);
    const MenuItemDescription* back = findMenuItem(menu.items(), QStringLiteral("Move to Clipboard History"));
    // The way back uses the same callback as a move to a group, with no ID standing for the
    // history.
    menu.perform(back->action, back->data);
    // Index 4 lies past three groups and the divider.
    menu.perform(groups->submenu[4].action, groups->submenu[4].data);
    EXPECT_EQ(moves, (QList<std::optional<ObjectID>>{recipes->objectID(), std::nullopt}));
    EXPECT_NE(recipes->objectID(), work->objectID());
    EXPECT_EQ(newGroups, 1);

    subject.inGroup = false;
    EXPECT_FALSE(findMenuItem(ClippingContextMenu(subject, {}, false).items(),
                              QStringLiteral("Move to Clipboard History")));
}

TEST_F(ClippingContextMenuStoreTest, ReadsTheClippingAndTheStoresGroups) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    Pinboard* unnamed = addPinboard(QString(), 1);
    unnamed->setName(std::nullopt);
    Clipping* member = addText(QStringLiteral("in a group"), 0, work);
    Clipping* image = Clipping::create(context());
    image->setId(QUuid::createUuid());
    image->setCreatedAt(at(1));
    image->populate(ClipContent::image(png(64, 32)));
    save();

    const Subject inGroup = Subject::of(*member, *store);
    EXPECT_EQ(inGroup.clipType, ClipType::text);
    EXPECT_TRUE(inGroup.inGroup);
    ASSERT_EQ(inGroup.groups.size(), 2);
    EXPECT_EQ(inGroup.groups[0].id, work->objectID());
    // The missing name is kept as null in the subject; Untitled appears only in the menu's titles.
    EXPECT_EQ(inGroup.groups[1].name, std::nullopt);

    const Subject picture = Subject::of(*image, *store);
    EXPECT_FALSE(picture.inGroup);
    EXPECT_EQ(picture.imageData, png(64, 32));
    // Builds straight from the clipping and store; the size entry shows that the stored image data
    // reached the menu and could be read.
    const ClippingContextMenu menu(*image, *store, {}, false);
    EXPECT_TRUE(findMenuItem(menu.items(), QStringLiteral("Copy Image at Size")));
}

} // namespace
