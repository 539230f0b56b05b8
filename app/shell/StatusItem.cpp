#include "app/shell/StatusItem.h"

#include "app/shell/MenuFactory.h"
#include "app/shell/StatusMenu.h"
#include "app/shell/StatusMenuContent.h"

#include <QCursor>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace brovik {

StatusItem::StatusItem(Actions actions, QObject* parent)
    : QObject(parent)
    , actions_(std::move(actions)) {}

StatusItem::~StatusItem() {
    remove();
}

QIcon StatusItem::paperclipIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 24.0, size / 24.0);
        QPen pen(QColor(0x30, 0x30, 0x30), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        // A paperclip: one wire bent into three nested loops.
        QPainterPath wire;
        wire.moveTo(16, 6);
        wire.lineTo(16, 17);
        wire.arcTo(QRectF(8, 13, 8, 8), 0, -180);
        wire.lineTo(8, 5);
        wire.arcTo(QRectF(8, 2.5, 5, 5), 180, -180);
        wire.lineTo(13, 16);
        wire.arcTo(QRectF(11, 15, 2, 2), 0, -180);
        wire.lineTo(11, 8);
        painter.drawPath(wire);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void StatusItem::showWith(std::unique_ptr<QMenu> menu) {
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        icon_->setIcon(QIcon::fromTheme(QStringLiteral("paperclip"), paperclipIcon()));
        icon_->setToolTip(QStringLiteral("Pandelworth"));
        // A click on the icon opens its menu too, as on trays that have only one button.
        connect(icon_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger && menu_ && !menu_->isVisible())
                        menu_->popup(QCursor::pos());
                });
    }
    icon_->setContextMenu(menu.get());
    menu_ = std::move(menu);
    icon_->show();
}

void StatusItem::showProvisional() {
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
        content_->menuWillOpen();
        refill();
    });
    connect(menu.get(), &QMenu::aboutToHide, this, [this] {
        if (content_)
            content_->menuDidClose();
    });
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
