/*
 * Shows a card's text read-only and decides for each left press whether it stays a click for the
 * card or becomes a text selection. A press is only recorded in tracker_; when a drag counts as
 * selecting, the press is replayed to QPlainTextEdit, which then handles the moves and the
 * release. Selection changes, scrolling, resizing and window moves all end in updateCopyBubble,
 * which places the bubble or removes it. Painting has two paths: a cached picture while nothing is
 * selected, and a highlight under freshly drawn text otherwise. textRevision_ ties the two sides
 * together, since raising it makes the cached picture stale.
 */
#include "app/cards/ClippingTextView.h"

#include "app/cards/CopyBubble.h"
#include "app/cards/CopyBubblePlacement.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace brovik {

namespace {

// The text's distance from the view's edges: 12 sideways, 10 at the top and
// bottom (the document margin plus a viewport margin on each side).
constexpr int documentMargin = 10;
constexpr int extraSideMargin = 2;
// The band at the bottom where text that continues below fades out.
constexpr int fadeHeight = 24;

QString plain(QString text) {
    // Selections separate paragraphs with U+2029 and keep non-breaking spaces apart.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace

ClippingTextView::ClippingTextView(QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable, not editable: no insertion point blinks in a focused card.
    setCursorWidth(0);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A card has no room for a scroll bar: the text scrolls under the wheel and
    // fades out where more of it follows; the preview shows it all.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(documentMargin);
    setViewportMargins(extraSideMargin, 0, extraSideMargin, 0);
    // The system's selection colours never show: the view draws its own highlight.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Highlight, Qt::transparent);
    colours.setColor(QPalette::HighlightedText, colours.color(QPalette::Text));
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Mouse, keyboard and programmatic selection changes all arrive here, so the handlers that
    // change a selection need not update the bubble themselves.
    connect(this, &QPlainTextEdit::selectionChanged, this, &ClippingTextView::selectionPresentationChanged);
    // The picture's key holds no text, so this counter is what tells paintEvent that the document
    // differs.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { ++textRevision_; });
}

// The bubble is a child of the window, not of this view, and its onCopy captures this. Left alone
// it could outlive the view and call into a destroyed object.
ClippingTextView::~ClippingTextView() {
    dismissCopyBubble();
}

void ClippingTextView::setClippingText(const QString& text) {
    // Setting the same text again must not reach setPlainText, which would drop the selection and
    // the scroll position.
    if (toPlainText() == text)
        return;
    // The cursor is collapsed while the old text is still in place, so the range of the old text
    // is gone before new text arrives under the same positions.
    if (textCursor().hasSelection() || textCursor().position() != 0)
        setTextCursor(QTextCursor(document()));
    setPlainText(text);
}

void ClippingTextView::setFontSize(double points) {
    QFont font = this->font();
    // The value is rounded to whole pixels and kept at 1 or more, because Qt rejects a pixel size
    // of zero or less: 12.6 gives 13 and 0.3 gives 1.
    font.setPixelSize(std::max(1, int(std::lround(points))));
    setFont(font);
}

// Gives the selection as a half-open range of document positions, in ascending order whichever way
// it was dragged: from 9 back to 4 is (4, 9). A bare cursor has equal ends and counts as no
// selection. The upper bound is characterCount(), which includes the final paragraph separator, so
// "abc" allows an end of up to 4.
std::optional<std::pair<int, int>> ClippingTextView::selectionRange() const {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    if (end <= start || end > document()->characterCount())
        return std::nullopt;
    return std::pair(start, end);
}

std::optional<QString> ClippingTextView::selectedText() const {
    if (!selectionRange())
        return std::nullopt;
    return plain(textCursor().selectedText());
}

void ClippingTextView::copySelectedText() {
    const auto range = selectionRange();
    if (!range)
        return;
    const QString text = plain(textCursor().selectedText());
    // The range is marked as copied before anything else runs, so that a bubble update caused by
    // the callback finds the mark and does not bring the bubble back.
    copiedSelection_ = range;
    dismissCopyBubble();
    if (onCopySelection)
        onCopySelection(text);
}

// Walks the blocks the selection touches and, in each, its laid-out lines, cutting the range to
// every line. Block and line positions are turned into document positions for the comparison and
// back into block positions for cursorToX. A line at 15 to 23 with a selection of 18 to 30 yields
// 18 to 23, widened to the end of the line's text because the selection runs on.
QList<QRectF> ClippingTextView::selectionRects() const {
    QList<QRectF> rects;
    const auto range = selectionRange();
    if (!range)
        return rects;
    const QPointF offset = contentOffset();
    for (QTextBlock block = document()->findBlock(range->first);
         block.isValid() && block.position() < range->second; block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout)
            continue;
        const QRectF blockRect = blockBoundingGeometry(block).translated(offset);
        const int blockStart = block.position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int lineStart = blockStart + line.textStart();
            const int lineEnd = lineStart + line.textLength();
            const int from = std::max(range->first, lineStart);
            const int to = std::min(range->second, lineEnd);
            // A line counts when part of its text is selected, or when the
            // selection runs on past its end into the next line.
            if (from > to || (from == to && range->second <= lineEnd))
                continue;
            const double left = line.cursorToX(from - blockStart);
            double right = line.cursorToX(to - blockStart);
            if (range->second > lineEnd) // runs on: to the end of the line's text
                right = std::max(right, line.x() + line.naturalTextWidth());
            // In right-to-left text the end can lie left of the start, hence the minimum and the
            // absolute width. The width is at least 1 so that an empty line still contributes a
            // visible piece to the highlight.
            rects.append(QRectF(blockRect.left() + std::min(left, right), blockRect.top() + line.y(),
                                std::max(std::abs(right - left), 1.0), line.height()));
        }
    }
    return rects;
}

bool ClippingTextView::startsOnCharacter(const QPointF& point) const {
    if (document()->isEmpty())
        return false;
    // The cursor position is a gap between two characters, the one nearest to the point. The
    // character under the pointer can be on either side of that gap, so both neighbours are
    // tested.
    const int position = cursorForPosition(point.toPoint()).position();
    const QPointF offset = contentOffset();
    for (const int candidate : {position, position - 1}) {
        // characterCount() includes the final paragraph separator, so for "abc" it is 4 and only
        // 0, 1 and 2 are characters.
        if (candidate < 0 || candidate >= document()->characterCount() - 1)
            continue;
        const QTextBlock block = document()->findBlock(candidate);
        const QTextLayout* layout = block.layout();
        if (!layout || candidate - block.position() >= block.length() - 1)
            continue; // the end of a paragraph is no character
        const int inBlock = candidate - block.position();
        const QTextLine line = layout->lineForTextPosition(inBlock);
        if (!line.isValid())
            continue;
        const QRectF blockRect = blockBoundingGeometry(block).translated(offset);
        const double left = line.cursorToX(inBlock);
        const double right = line.cursorToX(inBlock + 1);
        const QRectF box(blockRect.left() + std::min(left, right), blockRect.top() + line.y(),
                         std::abs(right - left), line.height());
        // The tolerance is measured from the character's own box, so a press far to the right of a
        // short line is still blank space even though the nearest cursor position is in that line.
        // A box from x 20 to 27 accepts x from 10 up to 37.
        if (box.adjusted(-10, -6, 10, 6).contains(point))
            return true;
    }
    return false;
}

void ClippingTextView::paintText(QPainter& painter, const QRect& area) {
    // As the plain text view draws its blocks, without a selection or a cursor.
    painter.setClipRect(area);
    painter.setPen(getPaintContext().palette.text().color());
    // The offset starts at the first visible block and grows by each block's height, so it is the
    // top of the block being drawn. It must advance for skipped blocks too, or those after them
    // would be drawn too high.
    QPointF offset = contentOffset();
    const int bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= bottom;
         block = block.next()) {
        const QRectF box = blockBoundingRect(block).translated(offset);
        if (block.isVisible() && box.bottom() >= area.top() && box.top() <= area.bottom())
            block.layout()->draw(&painter, offset, {}, area);
        offset.ry() += box.height();
    }
}

void ClippingTextView::paintEvent(QPaintEvent* event) {
    const QList<QRectF> rects = selectionRects();
    if (rects.isEmpty()) {
        // Without a selection the text is drawn once and kept until it, its
        // layout or its place in the view changes.
        const qreal ratio = viewport()->devicePixelRatioF();
        TextKey key{textRevision_, viewport()->size(), ratio, contentOffset()};
        // An empty textKey_ never equals a key, so the first paint and the first one after hiding
        // always draw afresh. Painting with a selection leaves the picture alone, and it can be
        // used again once the selection is cleared.
        if (key != textKey_) {
            // The pixmap is sized in device pixels but painted in logical ones: a 200 by 100
            // viewport at ratio 2 gets 400 by 200 pixels. Without the ratio set on it, text would
            // come out at half size on such a screen.
            text_ = QPixmap(viewport()->size() * ratio);
            text_.setDevicePixelRatio(ratio);
            text_.fill(Qt::transparent);
            QPainter painter(&text_);
            paintText(painter, viewport()->rect());
            // The scroll bar is never shown, but its range still follows the text, so a value
            // below the maximum means that more text follows.
            if (verticalScrollBar()->value() < verticalScrollBar()->maximum()) {
                const QRect bottom =
                    viewport()->rect().adjusted(0, std::max(0, viewport()->height() - fadeHeight), 0, 0);
                QLinearGradient fade(bottom.topLeft(), bottom.bottomLeft());
                fade.setColorAt(0, Qt::black);
                fade.setColorAt(1, Qt::transparent);
                painter.setClipping(false);
                // DestinationIn multiplies what is already drawn by the gradient's alpha, so only
                // the gradient's opacity matters, not its black. The text stays whole at the top
                // of the band and vanishes at the bottom, and the picture stays transparent for
                // whatever lies behind the card. In a viewport 100 high the band starts at 76.
                painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                painter.fillRect(bottom, fade);
            }
            textKey_ = std::move(key);
        }
        QPainter(viewport()).drawPixmap(0, 0, text_);
        return;
    }
    {
        // The highlight, painted and done before the text view paints the text.
        QPainterPath path;
        // Each rectangle grows by 1 up and down, so neighbouring lines overlap. The winding rule
        // keeps the overlaps filled, and simplified() merges the pieces into one outline;
        // otherwise the border would be drawn between the lines as well.
        path.setFillRule(Qt::WindingFill);
        for (const QRectF& rect : rects)
            path.addRoundedRect(rect.adjusted(-2, -1, 2, 1), 3, 3);
        path = path.simplified();
        // This painter has to end with the block, because the base class opens its own on the same
        // viewport.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path.translated(0, 1), QColor(0, 0, 0, 31)); // a soft shadow below
        // An opaque base goes over the shadow first, so the shadow shows only where it sticks out
        // below and does not darken the tint.
        painter.fillPath(path, palette().color(QPalette::Active, QPalette::Window));
        // The colour comes from the application's default palette, since the view's own Highlight
        // was made transparent in the constructor.
        QColor accent = QPalette().color(QPalette::Active, QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.18f);
        painter.fillPath(path, fill);
        accent.setAlphaF(0.5f);
        painter.setPen(QPen(accent, 0.75));
        painter.drawPath(path);
    }
    QPlainTextEdit::paintEvent(event); // the text above the highlight
}

// Begins a click or a drag without telling QPlainTextEdit, so nothing is selected yet. The old
// selection is cleared and the copied mark forgotten, which lets the bubble appear again even if
// the same range is selected anew. Other buttons are ignored and so pass on to the parent widget.
void ClippingTextView::press(QMouseEvent* event, int clickCount) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    tracker_.emplace(event->position(), startsOnCharacter(event->position()), clickCount);
    copiedSelection_.reset();
    dismissCopyBubble();
    QTextCursor start(document());
    setTextCursor(start);
    event->accept();
}

void ClippingTextView::mousePressEvent(QMouseEvent* event) {
    press(event, 1);
}

// Qt sends the second press of a double click as this event. The base handler, which would select
// a word, is not called.
void ClippingTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    press(event, 2);
}

void ClippingTextView::mouseMoveEvent(QMouseEvent* event) {
    if (selectingWithMouse_) {
        QPlainTextEdit::mouseMoveEvent(event);
        return;
    }
    // A move without a recorded left press, or with the button no longer held, starts nothing.
    if (!tracker_ || !(event->buttons() & Qt::LeftButton))
        return;
    if (tracker_->drag(event->position()) != TextPressTracker::Outcome::startSelection)
        return;
    // Hand the press to the text: a plain press at the starting point (Shift
    // never extends an older selection), then this move.
    selectingWithMouse_ = true;
    copiedSelection_.reset();
    dismissCopyBubble();
    const QPointF origin = tracker_->origin();
    // The replayed press uses the recorded origin, so the selection is anchored where the button
    // went down. If it went down at x 40 and the move to x 46 starts the selection, the stretch
    // from 40 to 46 is included.
    QMouseEvent start(QEvent::MouseButtonPress, origin, mapToGlobal(origin.toPoint()), Qt::LeftButton,
                      Qt::LeftButton, event->modifiers() & ~Qt::ShiftModifier);
    // selectingWithMouse_ is already set here, so the selection changes these two calls cause keep
    // the bubble away until the release.
    QPlainTextEdit::mousePressEvent(&start);
    QPlainTextEdit::mouseMoveEvent(event);
}

void ClippingTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (selectingWithMouse_) {
        QPlainTextEdit::mouseReleaseEvent(event);
        // The flag must be cleared and the focus taken before updateCopyBubble, which shows no
        // bubble during a drag or in a view without focus.
        selectingWithMouse_ = false;
        tracker_.reset();
        if (selectionRange()) {
            setFocus(Qt::MouseFocusReason);
            updateCopyBubble();
        }
        return;
    }
    if (!tracker_ || event->button() != Qt::LeftButton)
        return;
    const auto outcome = tracker_->release(event->position());
    // The press is over before a callback runs, so a callback that hides or refills the view meets
    // no half-finished click.
    tracker_.reset();
    if (outcome == TextPressTracker::Outcome::singleClick && onSingleClick)
        onSingleClick();
    else if (outcome == TextPressTracker::Outcome::doubleClick && onDoubleClick)
        onDoubleClick();
}

void ClippingTextView::contextMenuEvent(QContextMenuEvent* event) {
    if (!selectionRange()) {
        event->ignore(); // the card's own menu
        return;
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy Selected Text"), this, &ClippingTextView::copySelectedText);
    menu.exec(event->globalPos());
}

void ClippingTextView::keyPressEvent(QKeyEvent* event) {
    // Caught before the base class, whose own copy would write straight to the clipboard and
    // bypass onCopySelection and the copied mark. The key is consumed even when nothing is
    // selected.
    if (event->matches(QKeySequence::Copy)) {
        copySelectedText();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ClippingTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    dismissCopyBubble();
}

void ClippingTextView::resizeEvent(QResizeEvent* event) {
    // The base class goes first so that the selection's rectangles are measured in the new layout.
    QPlainTextEdit::resizeEvent(event);
    updateCopyBubble();
}

void ClippingTextView::scrollContentsBy(int dx, int dy) {
    QPlainTextEdit::scrollContentsBy(dx, dy);
    updateCopyBubble();
}

void ClippingTextView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    // A view can be moved to another window between two showings, so the filter follows it.
    // watchedWindow_ is a QPointer and reads as null if the former window has been destroyed.
    if (watchedWindow_ != window()) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
}

void ClippingTextView::hideEvent(QHideEvent* event) {
    dismissCopyBubble();
    QPlainTextEdit::hideEvent(event);
    text_ = QPixmap(); // a spare card holds no picture
    // Picture and key go together: a key left behind would match on the next paint and an empty
    // pixmap would be drawn.
    textKey_.reset();
}

void ClippingTextView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::ActivationChange: // the palette's colour group
    case QEvent::EnabledChange:
        // Colours and font are not part of TextKey, so a change in them has to count as a new
        // revision.
        ++textRevision_;
        break;
    default:
        break;
    }
}

// Watches the window because the bubble is a window of its own at a fixed screen position: it must
// be placed again when the card's window moves or is resized, and go when that window is hidden or
// loses activation. The events are only observed and continue to their target.
bool ClippingTextView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            selectionPresentationChanged();
            break;
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            dismissCopyBubble();
            break;
        default:
            break;
        }
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

// Forgets the copied mark once the selection is a different one or gone. After copying 4 to 9,
// extending to 4 to 12 brings the bubble back, while a mere window move leaves the mark and the
// bubble stays away.
void ClippingTextView::selectionPresentationChanged() {
    if (copiedSelection_ && copiedSelection_ != selectionRange())
        copiedSelection_.reset();
    updateCopyBubble();
}

void ClippingTextView::updateCopyBubble() {
    // Repainting is asked for before the early returns, because the highlight has to follow a
    // selection change even when no bubble is shown.
    viewport()->update();
    const auto range = selectionRange();
    const bool hidden = selectingWithMouse_ || (copiedSelection_ && copiedSelection_ == range) ||
                        !window()->isVisible() || !hasFocus() || !isVisible();
    if (hidden) {
        dismissCopyBubble();
        return;
    }
    // Only the parts inside the viewport count, so the bubble points at what can be seen. A
    // selection scrolled fully out of view leaves the box null and removes the bubble.
    QRectF box;
    for (const QRectF& rect : selectionRects()) {
        const QRectF shown = rect.intersected(QRectF(viewport()->rect()));
        if (!shown.isEmpty())
            box = box.isNull() ? shown : box.united(shown);
    }
    if (box.isNull()) {
        dismissCopyBubble();
        return;
    }
    const QRectF onScreen(viewport()->mapToGlobal(box.topLeft()), box.size());
    const QScreen* screen = window()->screen();
    const QRectF available = screen ? QRectF(screen->availableGeometry()) : QRectF(window()->frameGeometry());
    const auto placement = CopyBubblePlacement::place(onScreen, available);
    // One bubble is kept and moved as long as the selection stays presentable; after a dismissal
    // the next update creates a new one.
    if (!bubble_) {
        bubble_ = new CopyBubble(window());
        bubble_->onCopy = [this] { copySelectedText(); };
    }
    bubble_->place(placement, onScreen.center());
    bubble_->show();
    bubble_->raise();
}

// Clears bubble_ before hiding, so a nested call finds nothing left to do. Deletion is deferred
// because this can run inside the bubble's own mouse release, through onCopy and copySelectedText,
// and the bubble must survive until that handler returns.
void ClippingTextView::dismissCopyBubble() {
    if (!bubble_)
        return;
    CopyBubble* bubble = bubble_;
    bubble_ = nullptr;
    bubble->hide();
    bubble->deleteLater();
}

} // namespace brovik
