#include "app/shell/WelcomeWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace brovik {

WelcomeWindow::WelcomeWindow(std::function<void(bool syncEnabled)> onStart, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , getStarted_(new QPushButton(QStringLiteral("Get Started"), this)) {
    setWindowTitle(QStringLiteral("Welcome to Pandelworth"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(defaultWidth,
           heightFor(screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 18);
    layout->setSpacing(24);

    auto* title = new QLabel(QStringLiteral("Welcome to Pandelworth"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    title->setFont(titleFont);
    auto* subtitle = new QLabel(QStringLiteral("Screenshots & clipboard."), this);
    auto* history = new QLabel(QStringLiteral("Keep a searchable history of text, links, images and files. "
                                              "Your history stays on this computer."),
                               this);
    history->setWordWrap(true);
    auto* note =
        new QLabel(QStringLiteral("After you select Get Started, Pandelworth saves what you copy."), this);
    note->setWordWrap(true);

    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addWidget(history);
    layout->addStretch(1);
    layout->addWidget(note);
    layout->addWidget(getStarted_, 0, Qt::AlignRight);
    getStarted_->setDefault(true);
    getStarted_->setAutoDefault(true);

    connect(getStarted_, &QPushButton::clicked, this, [onStart = std::move(onStart)] { onStart(false); });
}

int WelcomeWindow::heightFor(std::optional<int> availableHeight) {
    if (!availableHeight)
        return 720;
    return std::min(*availableHeight - 60, 720);
}

void WelcomeWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        getStarted_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brovik
