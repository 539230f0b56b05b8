/*
 * Owns the tray icon and the menu attached to it, and switches between the provisional menu and
 * one described by a StatusMenu. Both go through showWith(), which creates the icon if there is
 * none and starts reading the panel's colour once it is shown. With running content, a change
 * queues one refill on the event loop, while opening the menu refills it at once; chosen items go
 * back to the content's trigger(). content_ and refillPending_ decide whether a queued refill
 * still has work to do.
 */
#include "app/shell/StatusItem.h"

#include "app/shell/StatusMenu.h"
#include "app/shell/StatusMenuContent.h"
#include "app/shell/TrayIconLook.h"
#include "app/windowing/MenuFactory.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace brovik {

StatusItem::StatusItem(Actions actions, QObject* parent)
    : QObject(parent)
    , actions_(std::move(actions)) {}

StatusItem::~StatusItem() {
    remove();
}

QIcon StatusItem::paperclipIcon() {
    return TrayIconLook::drawnIcon(TrayIconLook::darkGlyph());
}

void StatusItem::setPanelColour(const QColor& panel) {
    const QColor glyph = TrayIconLook::glyphFor(panel);
    // glyph_ is the tint the icon was last drawn with, so a panel that leads to the same tint
    // causes no redraw.
    if (!icon_ || glyph == glyph_)
        return;
    glyph_ = glyph;
    icon_->setIcon(TrayIconLook::tinted(QIcon::fromTheme(TrayIconLook::symbolicIconName), glyph));
}

// Looks after 300 ms, then once a second while no screen is found for the icon: attempts 0 to 5,
// the last about 5.3 s after the start.
void StatusItem::followPanel(int attempt) {
    // The tray embeds the icon a moment after it is shown; its panel is read
    // from the pixels around it then.
    QTimer::singleShot(attempt == 0 ? 300 : 1000, this, [this, attempt, icon = QPointer(icon_.get())] {
        // The icon may have been removed, replaced or hidden during the wait. A replacement has
        // its own round of attempts.
        if (!icon || icon != icon_.get() || !icon->isVisible())
            return;
        const QRect at = icon->geometry();
        QScreen* screen = at.isValid() ? QGuiApplication::screenAt(at.center()) : nullptr;
        if (!screen) {
            if (attempt < 5)
                followPanel(attempt + 1);
            return;
        }
        // Two pixels on each side, cut at the screen's edge: a 24 x 24 icon at (100, 0) on a
        // screen starting at (0, 0) gives 28 x 26 at (98, 0).
        const QRect ring = at.adjusted(-2, -2, 2, 2).intersected(screen->geometry());
        const QPoint origin = ring.topLeft() - screen->geometry().topLeft();
        QImage pixels = screen->grabWindow(0, origin.x(), origin.y(), ring.width(), ring.height())
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
        // Only the ring around the icon: the icon itself is no part of the panel.
        const QRect inside = at.translated(-ring.topLeft());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (pixels.valid(x, y))
                    pixels.setPixel(x, y, qRgba(0, 0, 0, 0));
        if (const std::optional<QColor> panel = TrayIconLook::panelColourOf(pixels))
            setPanelColour(*panel);
    });
}

void StatusItem::showWith(std::unique_ptr<QMenu> menu) {
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        // Until the panel is seen: a panel in the desktop's own colours.
        glyph_ = TrayIconLook::glyphFor(QGuiApplication::palette().color(QPalette::Window));
        icon_->setIcon(TrayIconLook::tinted(QIcon::fromTheme(TrayIconLook::symbolicIconName), glyph_));
        icon_->setToolTip(QStringLiteral("Pandelworth"));
        // A click on the icon opens its menu too, as on trays that have only one button.
        connect(icon_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // menu_ is read at the click, because this connection is made once per icon
                    // while the menu under it can be replaced.
                    if (reason == QSystemTrayIcon::Trigger && menu_ && !menu_->isVisible())
                        menu_->popup(QCursor::pos());
                });
    }
    // The icon gets the new menu before the assignment below destroys the old one.
    icon_->setContextMenu(menu.get());
    menu_ = std::move(menu);
    // Read before show(), so that swapping the menu of a visible icon doesn't start a second round
    // of panel readings.
    const bool shown = icon_->isVisible();
    icon_->show();
    if (!shown)
        followPanel(0);
}

void StatusItem::showProvisional() {
    // A refill still queued from a running menu then finds no content and leaves the provisional
    // items alone.
    content_.clear();
    auto menu = std::make_unique<QMenu>();
    MenuFactory::fill(*menu, StatusMenuContent::provisionalMenu(),
                      [this](const QString& action, const QVariant&) {
                          if (action == StatusMenuContent::Action::connectHistory && actions_.tryAgain)
                              actions_.tryAgain();
                          else if (action == StatusMenuContent::Action::quit && actions_.quit)
                              actions_.quit();
                      });
    showWith(std::move(menu));
}

void StatusItem::showRunning(bool visible, StatusMenu* content) {
    remove();
    if (!visible || !content)
        return;
    content_ = content;
    auto menu = std::make_unique<QMenu>();
    connect(menu.get(), &QMenu::aboutToShow, this, [this] {
        if (!content_)
            return;
        // menuWillOpen() emits changed(), which queues a refill. The direct refill() below fills
        // the menu before it appears and clears the flag, so the queued one does nothing.
        content_->menuWillOpen();
        refill();
    });
    connect(menu.get(), &QMenu::aboutToHide, this, [this] {
        if (content_)
            content_->menuDidClose();
    });
    // With the menu as context, the connection ends when this menu is destroyed, even if the
    // content lives on.
    connect(content, &StatusMenu::changed, menu.get(), [this] { scheduleRefill(); });
    showWith(std::move(menu));
    refill();
}

void StatusItem::scheduleRefill() {
    // Changes come in bursts, and some while an item of this very menu is being
    // chosen: the menu is filled again once, from the event loop.
    if (refillPending_)
        return;
    refillPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (refillPending_)
                refill();
        },
        Qt::QueuedConnection);
}

void StatusItem::refill() {
    refillPending_ = false;
    if (!menu_ || !content_)
        return;
    MenuFactory::fill(*menu_, content_->description(),
                      [content = content_](const QString& action, const QVariant& data) {
                          if (content)
                              content->trigger(action, data);
                      });
}

// Clearing the flag turns a refill already queued into a no-op. The icon is destroyed before the
// menu it refers to.
void StatusItem::remove() {
    content_.clear();
    refillPending_ = false;
    if (icon_) {
        icon_->hide();
        icon_->setContextMenu(nullptr);
    }
    icon_.reset();
    menu_.reset();
}

bool StatusItem::isShown() const {
    return icon_ && icon_->isVisible();
}

} // namespace brovik
