/*
 * Hosts one content widget in a frameless top-level window, turns Escape into onCancel and reports
 * handled input through onRefreshCursor.
 */
#include "app/capture/picker/CaptureSelectionPanel.h"

#include <QKeyEvent>

namespace brovik {

CaptureSelectionPanel::CaptureSelectionPanel(QWidget* content)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
    , content_(content) {
    // The panel becomes the content's parent, so deleting the panel deletes the content too.
    content_->setParent(this);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool CaptureSelectionPanel::event(QEvent* event) {
    // Handling comes first, so the cursor is chosen from the state the event has left. If a
    // handler drops the panel's handle, onRefreshCursor is empty by the time it is read below.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::KeyPress:
    case QEvent::Show:
        if (const auto refresh = onRefreshCursor)
            refresh();
        break;
    default:
        break;
    }
    return handled;
}

void CaptureSelectionPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (const auto cancel = onCancel)
            cancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaptureSelectionPanel::hideEvent(QHideEvent* event) {
    // Another panel may have taken the keyboard by now, and hiding this one must leave that grab
    // alone.
    if (QWidget::keyboardGrabber() == this)
        releaseKeyboard();
    QWidget::hideEvent(event);
}

void CaptureSelectionPanel::resizeEvent(QResizeEvent* event) {
    // There is no layout, so the content is fitted to the window by hand.
    content_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace brovik
