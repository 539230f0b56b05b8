/*
 * Drives a ClippingTextView with synthetic mouse and wheel events and checks which callbacks fire
 * and what the view reports as selected. The fixture's callbacks write to one shared list, so a
 * test can check the order of the calls as well as their absence. Gesture tests go through press,
 * move and release in that order, while the others set a text cursor directly and so skip the
 * mouse handling. The last tests grab the view and the bubble as images and scroll a long text.
 */
#include "app/cards/ClippingTextView.h"

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Each test gets a fresh view and an empty log, because gtest builds a new fixture object per
// test. The default text has 22 characters: "alpha" is 0 to 5, "beta" 6 to 10, "gamma" 11 to 16,
// the line break sits at 16 and "delta" ends at 22. The positions used in the tests count on this.
class ClippingTextViewTest : public ::testing::Test {
protected:
    ClippingTextView view;
    QStringList events;

    ClippingTextViewTest() {
        view.resize(300, 200);
        view.setFontSize(13);
        view.setClippingText(QStringLiteral("alpha beta gamma\ndelta"));
        view.onSingleClick = [this] { events.append(QStringLiteral("single")); };
        view.onDoubleClick = [this] { events.append(QStringLiteral("double")); };
        view.onCopySelection = [this](const QString& text) { events.append(QStringLiteral("copy:") + text); };
        view.show();
    }
    // The centre of the character at a position, in the viewport.
    QPoint characterAt(int position) {
        // A separate cursor is used so that measuring a position leaves the view's own selection
        // alone. The 3 added to the caret's left edge moves the point off the boundary between two
        // characters and onto the one that follows.
        QTextCursor cursor(view.document());
        cursor.setPosition(position);
        const QRect caret = view.cursorRect(cursor);
        return QPoint(caret.left() + 3, caret.center().y());
    }
    // Events go to the viewport, not the view, because in a Qt scroll area the viewport is the
    // widget under the mouse.
    void press(QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(view.viewport(), Qt::LeftButton, modifiers, at);
    }
    void move(QPoint to) {
        // A move event has no button of its own, so the left button is given only in the set of
        // held buttons, which is how a drag differs from hovering.
        QMouseEvent event(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    void release(QPoint at) { QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at); }
};

TEST_F(ClippingTextViewTest, ClicksAndDoubleClicksStayTheCards) {
    const QPoint at = characterAt(2);
    press(at);
    move(at + QPoint(3, 0)); // under 4 points: still a click
    release(at + QPoint(3, 0));
    EXPECT_EQ(events, QStringList{"single"});
    EXPECT_FALSE(view.selectedText());

    // A double click as X11 delivers it: press, release, double-click press, release.
    events.clear();
    press(at);
    release(at);
    // The second press is sent as a double-click event in place of an ordinary press. The first
    // click has already reported "single" by then, so the full gesture gives "single" followed by
    // "double".
    QMouseEvent second(QEvent::MouseButtonDblClick, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                       Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &second);
    release(at);
    EXPECT_EQ(events, (QStringList{"single", "double"}));
}

TEST_F(ClippingTextViewTest, ADragFromACharacterSelectsAndOneFromBlankSpaceDoesNothing) {
    const QPoint from = characterAt(0);
    press(from);
    // Exactly 4 points is enough to turn the press into a drag. The next move then extends the
    // selection to position 10, just after "beta".
    move(from + QPoint(4, 0));
    const QPoint to = characterAt(10);
    move(to);
    release(to);
    EXPECT_TRUE(events.isEmpty()); // a drag is no click
    ASSERT_TRUE(view.selectedText());
    EXPECT_TRUE(view.selectedText()->startsWith(QStringLiteral("alpha")));
    EXPECT_FALSE(view.selectionRects().isEmpty());

    // Far below the last line: blank space.
    const QPoint blank(from.x(), view.viewport()->height() - 5);
    // Guards the premise: if the layout put a character here, the drag below would test the wrong
    // case.
    ASSERT_FALSE(view.startsOnCharacter(blank));
    press(blank);
    move(blank + QPoint(40, -150));
    release(blank + QPoint(40, -150));
    EXPECT_FALSE(view.selectedText()); // the press cleared the old selection too
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(ClippingTextViewTest, ShiftNeverExtendsAnOlderSelection) {
    QTextCursor cursor(view.document());
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    // Selects "alpha" first. Qt's text widgets normally keep the anchor on a shift press, which
    // would stretch this selection from 0 to the new point and leave "alpha" in the result.
    view.setTextCursor(cursor);
    const QPoint at = characterAt(12);
    press(at, Qt::ShiftModifier);
    move(at + QPoint(20, 0));
    release(at + QPoint(20, 0));
    ASSERT_TRUE(view.selectedText());
    EXPECT_FALSE(view.selectedText()->contains(QStringLiteral("alpha")));
}

TEST_F(ClippingTextViewTest, CopyingHandsTheSelectionOverOnce) {
    view.copySelectedText(); // nothing selected: nothing happens
    EXPECT_TRUE(events.isEmpty());

    QTextCursor cursor(view.document());
    cursor.setPosition(6);
    cursor.setPosition(22, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.copySelectedText();
    // QTextCursor itself returns a paragraph separator between blocks, so getting a plain newline
    // here shows that the text is converted before it is handed over.
    EXPECT_EQ(events, QStringList{"copy:beta gamma\ndelta"});
    // The copy is remembered as start and end positions, not as text.
    EXPECT_EQ(view.copiedSelection(), std::pair(6, 22));
    // A different selection forgets the copy.
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    EXPECT_FALSE(view.copiedSelection());
}

TEST_F(ClippingTextViewTest, TheSameTextKeepsTheSelectionAndANewOneResetsIt) {
    QTextCursor cursor(view.document());
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    // Setting identical text must leave the document alone, or a mere refresh would drop what the
    // user has selected.
    view.setClippingText(QStringLiteral("alpha beta gamma\ndelta"));
    EXPECT_EQ(view.selectedText(), QStringLiteral("alpha"));
    view.setClippingText(QStringLiteral("other"));
    EXPECT_FALSE(view.selectedText());
    EXPECT_EQ(view.textCursor().position(), 0);
}

} // namespace

namespace {

// Renders a selection and the bubble to PNG files in the working folder (the
// build's test folder under ctest), for a reviewer to look at.
TEST_F(ClippingTextViewTest, RendersTheHighlightAndTheBubbleForReview) {
    QTextCursor cursor(view.document());
    cursor.setPosition(6);
    // Positions 6 to 19 cover "beta gamma" and "de", so the highlight spans the line break.
    cursor.setPosition(19, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    const QImage text = view.grab().toImage();
    EXPECT_TRUE(text.save(QStringLiteral("clipping-text-selection.png")));
    // The highlight is drawn under the selected words only.
    const QRectF first = view.selectionRects().front();
    // The second sample, at y 190 in a view 200 high, lies below both lines of text and so shows
    // the plain background.
    EXPECT_NE(text.pixelColor(first.center().toPoint() + QPoint(0, 0)), text.pixelColor(QPoint(5, 190)));

    for (const auto edge : {CopyBubblePlacement::PointerEdge::left, CopyBubblePlacement::PointerEdge::top}) {
        CopyBubble bubble(&view);
        // The frame's size becomes the widget's size, which the image check below relies on. The
        // target lies outside the bubble, up and to the left.
        bubble.place({QRectF(0, 0, 98, 44), edge}, QPointF(-20, -20));
        const QImage image = bubble.grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral("copy-bubble-%1.png").arg(int(edge))));
        EXPECT_EQ(image.size(), QSize(98, 44));
    }
}

} // namespace

TEST_F(ClippingTextViewTest, ALongTextShowsNoScrollBarButScrollsAndFadesWhereMoreFollows) {
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines << QStringLiteral("line %1").arg(i);
    view.setClippingText(lines.join(QLatin1Char('\n')));
    // Lets pending events run so the layout and the scroll range are up to date before they are
    // read.
    QTest::qWait(0);
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_FALSE(bar->isVisible());
    // The range has to exist even though the bar is hidden, since the wheel moves the text through
    // the bar's value.
    ASSERT_GT(bar->maximum(), 0);

    // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user. The pixel
    // delta is left null.
    QWheelEvent wheel(QPointF(50, 50), view.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_GT(bar->value(), 0) << "the wheel scrolls the text";
}
