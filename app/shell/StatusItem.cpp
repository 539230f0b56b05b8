#include "app/shell/StatusItem.h"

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
    }
    icon_->setContextMenu(menu.get());
    menu_ = std::move(menu);
    icon_->show();
}

void StatusItem::showProvisional() {
    auto menu = std::make_unique<QMenu>();
    QAction* opening = menu->addAction(QStringLiteral("Opening Pandelworth…"));
    opening->setEnabled(false);
    connect(menu->addAction(QStringLiteral("Try Again")), &QAction::triggered, this, [this] {
        if (actions_.tryAgain)
            actions_.tryAgain();
    });
    QAction* quit = menu->addAction(QStringLiteral("Quit Pandelworth"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [this] {
        if (actions_.quit)
            actions_.quit();
    });
    showWith(std::move(menu));
}

void StatusItem::showRunning(bool visible) {
    remove();
    if (!visible)
        return;
    auto menu = std::make_unique<QMenu>();
    QAction* bar = menu->addAction(QIcon::fromTheme(QStringLiteral("view-list-details")),
                                   QStringLiteral("Open Clipboard Bar"));
    connect(bar, &QAction::triggered, this, [this] {
        if (actions_.openBar)
            actions_.openBar();
    });
    menu->addSeparator();
    QAction* quit = menu->addAction(QIcon::fromTheme(QStringLiteral("application-exit")),
                                    QStringLiteral("Quit Pandelworth"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [this] {
        if (actions_.quit)
            actions_.quit();
    });
    showWith(std::move(menu));
}

void StatusItem::remove() {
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
