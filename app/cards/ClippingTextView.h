#pragma once

#include "app/cards/CopyBubble.h"
#include "app/cards/TextPressTracker.h"

#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

namespace brovik {

// The read-only text of a text or link card. Clicks and double clicks on it
// stay the card's (select, paste); a drag that starts on a character selects
// text, one that starts on blank space does nothing. A selection is drawn as
// one rounded highlight under the text and gets a "Copy" bubble beside it;
// copying (the bubble, the context menu's "Copy Selected Text" or Ctrl+C) only
// hands the selected text to onCopySelection.
class ClippingTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ClippingTextView(QWidget* parent = nullptr);
    ~ClippingTextView() override;

    std::function<void()> onSingleClick;
    std::function<void()> onDoubleClick;
    std::function<void(const QString&)> onCopySelection;

    // Shows a text; a different text resets the selection to the start first,
    // the same text keeps it.
    void setClippingText(const QString& text);
    void setFontSize(double points);

    // The selected text; none without a selection.
    std::optional<QString> selectedText() const;
    // The range copied last while it is still the selection: the bubble stays
    // away until the selection changes.
    std::optional<std::pair<int, int>> copiedSelection() const { return copiedSelection_; }
    // Copies the selection through onCopySelection; nothing without a selection.
    void copySelectedText();

    // The selection's rectangles in the viewport's coordinates, one per line.
    QList<QRectF> selectionRects() const;
    // Whether a viewport point lies on a character (the character's box grown
    // by 10 points sideways and 6 up and down).
    bool startsOnCharacter(const QPointF& point) const;

    // Shows, moves or removes the bubble for the current selection.
    void updateCopyBubble();
    void dismissCopyBubble();
    CopyBubble* copyBubble() const { return bubble_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void press(QMouseEvent* event, int clickCount);
    void selectionPresentationChanged();
    void paintText(QPainter& painter, const QRect& area);
    std::optional<std::pair<int, int>> selectionRange() const;

    std::optional<TextPressTracker> tracker_;
    bool selectingWithMouse_ = false;
    std::optional<std::pair<int, int>> copiedSelection_;
    QPointer<CopyBubble> bubble_;
    QPointer<QWidget> watchedWindow_;

    // The text as drawn without a selection, kept until the text's revision
    // (raised by every change of the document, the font or the palette), the
    // viewport's size, its pixel ratio or the scroll position changes.
    struct TextKey {
        std::uint64_t revision = 0;
        QSize size;
        qreal pixelRatio = 1;
        QPointF offset;
        bool operator==(const TextKey&) const = default;
    };
    QPixmap text_;
    std::optional<TextKey> textKey_;
    std::uint64_t textRevision_ = 0;
};

} // namespace brovik
