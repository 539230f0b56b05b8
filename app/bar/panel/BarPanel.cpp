#include "app/bar/panel/BarPanel.h"

#include "platform/x11/X11WindowState.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace brovik {

BarPanel::BarPanel(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , content_(content)
    , animation_(content, "pos") {
    setObjectName(QStringLiteral("BarPanel"));
    setWindowTitle(QStringLiteral("Clipboard Bar"));
    content_->setParent(this);
    content_->move(0, 0);
    connect(&animation_, &QPropertyAnimation::finished, this, [this] {
        if (auto finished = std::exchange(finished_, nullptr))
            finished();
    });
}

BarPanel::~BarPanel() = default;

void BarPanel::slideIn(const QRect& frame, QPoint offset, int milliseconds) {
    const bool wasVisible = isVisible();
    finished_ = nullptr;
    animation_.stop();
    setGeometry(frame);
    content_->resize(frame.size());
    if (!wasVisible)
        content_->move(offset);
    if (!wasVisible) {
        stickyRequested_ = false;
        // A taskbar entry while the bar is open, when the settings ask for one
        // (the window manager reads the window's type as it maps it).
        x11::setTaskbarEntry(quint32(winId()), qApp->property("brovik.showsTaskbarEntry").toBool());
    }
    show();
    raise();
    activateWindow();
    animation_.setDuration(milliseconds);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    animation_.setStartValue(content_->pos());
    animation_.setEndValue(QPoint(0, 0));
    animation_.start();
}

void BarPanel::slideOut(QPoint offset, int milliseconds, std::function<void()> finished) {
    animation_.stop();
    finished_ = std::move(finished);
    animation_.setDuration(milliseconds);
    animation_.setEasingCurve(QEasingCurve::InOutQuad);
    animation_.setStartValue(content_->pos());
    animation_.setEndValue(offset);
    animation_.start();
}

void BarPanel::place(const QRect& frame) {
    animation_.stop();
    finished_ = nullptr;
    setGeometry(frame);
    content_->setGeometry(QRect(QPoint(0, 0), frame.size()));
}

void BarPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    content_->resize(size());
}

bool BarPanel::event(QEvent* event) {
    // The window manager keeps a window on every desktop only once it is mapped
    // (and forgets it when the window is withdrawn): ask each time it is shown.
    if (event->type() == QEvent::WindowActivate && !stickyRequested_ && windowHandle()) {
        stickyRequested_ = true;
        x11::setOnAllDesktops(quint32(windowHandle()->winId()));
    }
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        // Deactivation also comes when one of our own windows (a menu, an alert)
        // takes the keyboard; only a window of another application counts. A
        // modal prompt of ours may not have the focus yet when this runs.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!QGuiApplication::focusWindow() && !QApplication::activeModalWidget())
                    emit deactivated();
            },
            Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

} // namespace brovik
