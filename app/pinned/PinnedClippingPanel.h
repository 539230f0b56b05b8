#pragma once

#include "app/pinned/PinnedImageCopySize.h"

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace brovik {

class PinnedClippingState;
class PinnedClippingView;
class PinnedImageRenderer;
class PinnedClippingWindowModel;

// The lid and lashes drawn for the eye button while the markup controls are hidden.
QPainterPath closedEyePath(const QRectF& rect);

// The title row of a pinned window: the title and the eye button that hides or
// shows the markup controls at the leading end; "Save as…" and "Copy" (with the
// copy-size menu of a picture, built each time it opens) at the trailing end.
class PinnedWindowHeader : public QWidget {
    Q_OBJECT
public:
    PinnedWindowHeader(const QString& title, PinnedClippingState& state, PinnedClippingWindowModel& model,
                       QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QToolButton* eyeButton() const { return eye_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* copyButton() const { return copy_; }
    // The arrow beside Copy of a picture; none for text.
    QToolButton* copySizeButton() const { return sizes_; }
    QMenu* copySizeMenu() const { return sizeMenu_; }
    // Fills the copy-size menu for the picture as it is now.
    void rebuildCopySizeMenu();

    // The worker's byte counts for the entries of the copy-size menu.
    void showMeasuredSizes(const QList<qint64>& counts);

private:
    void refresh();

    PinnedClippingState& state_;
    PinnedClippingWindowModel& model_;
    QLabel* title_;
    QToolButton* eye_;
    QPushButton* save_;
    QPushButton* copy_;
    QToolButton* sizes_ = nullptr;
    QMenu* sizeMenu_ = nullptr;
    // Renders and encodes the picture at each size offered on a worker; the
    // entries show the real byte counts once it answers.
    PinnedImageRenderer* sizeRenderer_ = nullptr;
    QList<PinnedImageCopySize> menuSizes_;
    QSize menuCrop_;
    // The full-size PNG's byte count as last measured, for the entries' first
    // estimate.
    std::optional<qint64> measuredBytes_;
};

// The floating window of one pinned clipping: above other windows, on every
// desktop, shown without taking the keyboard until it is clicked. Its keys:
// Return copies and closes, Ctrl+C copies, Ctrl+S saves, Ctrl+Z and
// Shift+Ctrl+Z undo and redo, Ctrl+W closes, Delete removes the selected mark,
// Escape drops the markup tool and then closes.
class PinnedClippingPanel : public QWidget {
    Q_OBJECT
public:
    PinnedClippingPanel(const QString& title, PinnedClippingState& state, PinnedClippingWindowModel& model,
                        double textSize);
    ~PinnedClippingPanel() override;

    PinnedWindowHeader* header() const { return header_; }
    PinnedClippingView* view() const { return view_; }

    // The window closed (once).
    std::function<void()> onClosed;
    // The window manager framed or moved the window just after it was shown:
    // its frame geometry is now the real one.
    std::function<void()> onFrameKnown;

    // The height of the rows around the content (title row, markup strip and
    // bottom bar) as laid out now.
    double controlsHeight() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool handleKey(QObject* watched, QKeyEvent* event);

    PinnedClippingState& state_;
    PinnedClippingWindowModel& model_;
    PinnedWindowHeader* header_;
    PinnedClippingView* view_;
    bool closed_ = false;
    // Between showing and the window manager settling the frame.
    bool settling_ = false;
};

} // namespace brovik
