// The copy bubble in a real X11 session with a window manager: it shows beside
// a selection without taking the keyboard from the bar, and clicking it copies.
#include "app/cards/ClippingTextView.h"
#include "app/cards/CopyBubble.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Hosts the text view in a frameless top-level window holding 40 lines, more than its height of
// 220 can show, so that the selection can be scrolled out of view.
class CopyBubbleIntegrationTest : public ::testing::Test {
protected:
    QWidget bar{nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint};
    // Owned by the bar through Qt's parent link, so it is never deleted here.
    ClippingTextView* text = nullptr;
    QStringList copied;

    CopyBubbleIntegrationTest() {
        auto* layout = new QVBoxLayout(&bar);
        text = new ClippingTextView(&bar);
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines.append(QStringLiteral("line %1 of a long clipping").arg(i));
        text->setClippingText(lines.join(QLatin1Char('\n')));
        text->onCopySelection = [this](const QString& selected) { copied.append(selected); };
        layout->addWidget(text);
        bar.setGeometry(300, 300, 320, 220);
        bar.show();
        bar.activateWindow();
    }

    // Both waits are needed: a window can be on screen without being active, and the focus checks
    // mean nothing until the window manager has activated it.
    bool ready() { return QTest::qWaitForWindowExposed(&bar) && QTest::qWaitForWindowActive(&bar, 5000); }
    void selectFirstWords() {
        text->setFocus();
        // Gives the focus change time to settle before selecting, since the bubble depends on the
        // view having the focus.
        QTest::qWait(50);
        QTextCursor cursor(text->document());
        cursor.setPosition(0);
        cursor.setPosition(6, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
    }
};

TEST_F(CopyBubbleIntegrationTest, ShowsWithoutTakingTheFocusAndCopiesWhenClicked) {
    ASSERT_TRUE(ready());
    selectFirstWords();
    ASSERT_TRUE(text->hasFocus());
    CopyBubble* bubble = text->copyBubble();
    ASSERT_TRUE(bubble);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble));
    // Leaves the window manager time to react to the new window, so that a late change of
    // activation would show up in the checks below.
    QTest::qWait(200);
    EXPECT_EQ(QApplication::activeWindow(), &bar);
    EXPECT_EQ(QApplication::focusWidget(), text);
    // Beside the selection, inside the screen.
    EXPECT_TRUE(bar.screen()->availableGeometry().contains(bubble->frameGeometry()));

    // The middle of the 98 by 44 bubble.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, QPoint(49, 22));
    EXPECT_EQ(copied, QStringList{"line 0"});
    EXPECT_FALSE(text->copyBubble());
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeWindow(), &bar);
    EXPECT_EQ(QApplication::focusWidget(), text);

    // The same selection does not bring it back.
    text->updateCopyBubble();
    EXPECT_FALSE(text->copyBubble());
}

TEST_F(CopyBubbleIntegrationTest, GoesAwayWhenTheSelectionScrollsOutOfView) {
    ASSERT_TRUE(ready());
    selectFirstWords();
    // No wait comes before this: the bubble already exists when setting the cursor returns.
    ASSERT_TRUE(text->copyBubble());
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    EXPECT_FALSE(text->copyBubble());
    // Nothing was copied in this test, so the same selection gets its bubble back once it is
    // visible again.
    text->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(text->copyBubble());

    // Losing the focus removes it too.
    auto* other = new QLineEdit(&bar);
    bar.layout()->addWidget(other);
    other->setFocus();
    QTest::qWait(50);
    EXPECT_FALSE(text->copyBubble());
}

} // namespace
