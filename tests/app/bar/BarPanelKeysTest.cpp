// The shown bar driven by its keys (offscreen): typing searches and hands the
// keyboard to the search field, input-method text reaches it too, Return and
// Ctrl+digit paste, Space previews, Escape closes one thing at a time, Tab
// cycles the tabs.
#include "app/bar/panel/BarPanel.h"
#include "app/bar/panel/BarPanelController.h"
#include "app/bar/panel/BarView.h"
#include "app/bar/preview/PreviewOverlay.h"
#include "app/bar/search/SearchRow.h"
#include "app/bar/strip/CardStrip.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "tests/app/bar/BarStoreFixture.h"
#include "tests/support/FakePasteboard.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace brovik::testing {
namespace {

// Drives a real BarPanelController by key events, over the fixture's store and a fake clipboard.
// Tests add clippings and save them, show the bar and wait for its cards, send keys, and then read
// the BarState, the widget with the keyboard or the clipboard. Keys go either straight to the
// panel or to whichever widget has the focus, and several tests depend on that difference.
class BarPanelKeysTest : public BarStoreTest {
protected:
    BarPanelKeysTest()
        : paste(
              settings, nullptr, [] { return false; }, [] {}) {
        // Direct paste off: the paste only writes the clipboard.
        defaults.set(QStringLiteral("directPaste"), false);
        controller = std::make_unique<BarPanelController>(*store, paste, settings);
        controller->screens = [] {
            return QList<BarPanelModel::Screen>{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800)}};
        };
        // Asks the screens hook set just above, so both hooks describe the same single screen.
        controller->primaryScreen = [this] { return controller->screens().first(); };
        controller->pointer = [] { return QPointF(100, 100); };
        controller->useClipboard(&pasteboard);
    }

    // Shows the bar and waits until the strip has stopped loading and the state holds a listing
    // for this view's store with the expected number of cards. Keys sent earlier would act on an
    // empty or outdated list.
    void showWithListing(std::size_t cards) {
        controller->show();
        BarView* view = controller->view();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !view->strip()->loading() && controller->state().hasListingFor(view->barStore()) &&
                       controller->state().cachedListing().size() == cards;
            },
            5000));
    }
    // Sends the key to the panel even when the search field has the focus. Tests about where
    // typing lands use the focus widget instead.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(controller->panel(), Qt::Key(key), modifiers);
    }

    // Declared in the order they depend on one another; the controller comes last and is therefore
    // destroyed first, before the clipboard and settings it uses.
    UserDefaults defaults;
    AppSettings settings{defaults};
    PasteService paste;
    FakePasteboard pasteboard;
    std::unique_ptr<BarPanelController> controller;
};

// The settings without the tray: Ctrl+, and the search row's menu.
TEST_F(BarPanelKeysTest, CtrlCommaAndTheMenusSettingsItemOpenTheSettingsAndHideTheBar) {
    int opened = 0;
    controller->openSettings = [&] { ++opened; };
    showWithListing(0);
    press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(controller->barShown());

    // The shortcut hid the bar, so it is shown again for the second way in, the menu.
    showWithListing(0);
    QMenu* menu = controller->view()->searchRow()->filterMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Settings…"));
    actions.last()->trigger();
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(controller->barShown());
}

TEST_F(BarPanelKeysTest, TypingSearchesAndTheSearchFieldTakesTheKeyboard) {
    addText(QStringLiteral("alpha"), -20);
    addText(QStringLiteral("beta"), -10);
    save();
    showWithListing(2);
    BarState& state = controller->state();
    // Selects the second card so that typing can be seen to put the selection back on the first.
    state.setSelectedIndex(1);
    // Keys go where the keyboard is: the panel, then the field once typing gave it the keyboard.
    QTest::keyClick(controller->panel(), Qt::Key_A, Qt::NoModifier);
    // The focus widget is looked up after the first key, because that key moves the keyboard from
    // the panel to the field. Both letters must arrive in order, giving "al".
    QTest::keyClicks(controller->panel()->focusWidget(), QStringLiteral("l"));
    EXPECT_EQ(state.query(), QStringLiteral("al"));
    EXPECT_EQ(state.selectedIndex(), 0);
    QLineEdit* field = controller->view()->searchRow()->field();
    EXPECT_EQ(controller->panel()->focusWidget(), field);
    EXPECT_EQ(field->text(), QStringLiteral("al"));
    // The field types from here on.
    QTest::keyClicks(field, QStringLiteral("p"));
    EXPECT_EQ(state.query(), QStringLiteral("alp"));

    // Text an input method commits while the field does not have the keyboard.
    controller->panel()->setFocus();
    // Leaves the field without the keyboard while the query is still "alp". The committed text
    // must be added to that query, not replace it, and the field gets the keyboard back.
    field->clearFocus();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(controller->panel(), &commit);
    EXPECT_EQ(state.query(), QStringLiteral("alp日本"));
    EXPECT_EQ(controller->panel()->focusWidget(), field);
}

// Keys as the keyboard sends them: to whichever widget has it. A step is a key
// ("Left", "Right", "Escape"), a click into the search field ("click"), or text typed.
TEST_F(BarPanelKeysTest, LeftAndRightMoveTheSelectionAfterTypingAndAfterEscapeButEditAFieldTheUserClicked) {
    // Each text contains "a " so that the queries "a" and "a " both keep all three cards. That
    // leaves room to move the selection, and the wait in the loop can count on three.
    addText(QStringLiteral("a one"), -30);
    addText(QStringLiteral("a two"), -20);
    addText(QStringLiteral("a three"), -10);
    save();
    // The steps to play, then what must hold after the last one: the selected card, the query, and
    // whether the search field has the keyboard.
    struct Case {
        const char* name;
        QStringList steps;
        int selected;
        QString query;
        bool fieldHasKeyboard;
    };
    // The selection starts at 0. In the second case typing keeps it there and the arrows take it
    // to 1, 2 and back to 1. In the third the space joins the query instead of opening a preview.
    // In the cases that end with an arrow in a clicked field it stays at 0.
    const Case cases[] = {
        {"Right", {"Right"}, 1, "", false},
        {"typing, then Right, Right, Left", {"a", "Right", "Right", "Left"}, 1, "a", true},
        {"typing twice, then Right", {"a", " ", "Right"}, 1, "a ", true},
        {"typing, Escape, then Right", {"a", "Escape", "Right"}, 1, "", false},
        {"typing, Escape, Right, then typing again and Right",
         {"a", "Escape", "Right", "a", "Right"},
         1,
         "a",
         true},
        {"a click into the field, typing, Left", {"click", "a", "Left"}, 0, "a", true},
        {"a click after typing, then Right", {"a", "click", "Right"}, 0, "a", true},
        {"a click, typing, Escape, then Right", {"click", "a", "Escape", "Right"}, 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showWithListing(3);
        BarState& state = controller->state();
        QLineEdit* field = controller->view()->searchRow()->field();
        for (const QString& step : c.steps) {
            // Looked up again for each step, since the step before may have moved the keyboard.
            QWidget* focus = controller->panel()->focusWidget();
            ASSERT_TRUE(focus);
            if (step == QLatin1String("click")) {
                QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(5, field->height() / 2));
                // Gives the field the focus explicitly, with the mouse as the reason, so that the
                // step does not rest on the simulated click alone.
                field->setFocus(Qt::MouseFocusReason);
            } else if (step == QLatin1String("Left") || step == QLatin1String("Right") ||
                       step == QLatin1String("Escape")) {
                QTest::keyClick(focus, step == QLatin1String("Left")    ? Qt::Key_Left
                                       : step == QLatin1String("Right") ? Qt::Key_Right
                                                                        : Qt::Key_Escape);
            } else {
                QTest::keyClicks(focus, step);
                // The listing of the new query comes in before the next key.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return !controller->view()->strip()->loading() &&
                               state.hasListingFor(controller->view()->barStore()) &&
                               state.cachedListing().size() == 3;
                    },
                    5000));
            }
        }
        EXPECT_EQ(state.selectedIndex(), c.selected);
        EXPECT_EQ(state.query(), c.query);
        EXPECT_EQ(field->text(), c.query);
        EXPECT_EQ(controller->panel()->focusWidget() == field, c.fieldHasKeyboard);
        // A field the user clicked took the arrow: its caret moved instead.
        if (c.steps.contains(QStringLiteral("click")) && c.steps.last() == QLatin1String("Left")) {
            // After typing "a" the caret is at 1, and Left takes it to 0, the length of the query
            // less one.
            EXPECT_EQ(field->cursorPosition(), c.query.size() - 1);
        }
        // Ends the case with the bar hidden, so that the next one starts from a newly shown bar.
        controller->hide(false);
    }
}

TEST_F(BarPanelKeysTest, ReturnAndCtrlDigitsPasteTheChosenCard) {
    addText(QStringLiteral("oldest"), -30);
    addText(QStringLiteral("middle"), -20);
    addText(QStringLiteral("newest"), -10);
    save();
    showWithListing(3);
    press(Qt::Key_Right);
    // The newest card comes first, so index 1 is "middle".
    EXPECT_EQ(controller->state().selectedIndex(), 1);
    press(Qt::Key_Return);
    EXPECT_FALSE(controller->barShown());
    EXPECT_EQ(pasteboard.string(), QStringLiteral("middle"));
    // Pasting also moves the clipping to the top of the history.
    EXPECT_EQ(store->history().first()->content()->plainText(), QStringLiteral("middle"));

    controller->hide(false);
    showWithListing(3);
    // After the first paste the order is middle, newest, oldest, so the third card is still
    // "oldest".
    press(Qt::Key_3, Qt::ControlModifier);
    EXPECT_FALSE(controller->barShown());
    EXPECT_EQ(pasteboard.string(), QStringLiteral("oldest"));
}

TEST_F(BarPanelKeysTest, CtrlDigitPastTheCardsIsKeptAndDoesNothing) {
    addText(QStringLiteral("one"), -20);
    addText(QStringLiteral("two"), -10);
    save();
    showWithListing(2);
    press(Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(controller->barShown());
    // Nothing was written to the clipboard, and the empty query below shows that the digit was not
    // taken as typing either.
    EXPECT_EQ(pasteboard.changeCount(), 0);
    EXPECT_TRUE(controller->state().query().isEmpty());
}

TEST_F(BarPanelKeysTest, SpacePreviewsAndEscapeClosesThePreviewThenTheQueryThenTheBar) {
    addText(QStringLiteral("a text to preview"), -10);
    save();
    showWithListing(1);
    BarState& state = controller->state();
    press(Qt::Key_Space);
    ASSERT_TRUE(state.previewedClipping().has_value());
    ASSERT_TRUE(controller->view()->previewOverlay());
    // Set directly while the preview is open, so that preview, query and bar are all there to be
    // closed. The three Escapes must take them in that order, one at a time.
    state.setQuery(QStringLiteral("text"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(state.previewedClipping().has_value());
    EXPECT_FALSE(controller->view()->previewOverlay());
    EXPECT_EQ(state.query(), QStringLiteral("text"));
    EXPECT_TRUE(controller->barShown());
    press(Qt::Key_Escape);
    EXPECT_TRUE(state.query().isEmpty());
    EXPECT_TRUE(controller->barShown());
    press(Qt::Key_Escape);
    EXPECT_FALSE(controller->barShown());
}

TEST_F(BarPanelKeysTest, TabCyclesTheHistoryAndTheClipGroups) {
    Pinboard* first = addPinboard(QStringLiteral("First"), 0);
    Pinboard* second = addPinboard(QStringLiteral("Second"), 1);
    addText(QStringLiteral("loose"), -10);
    save();
    showWithListing(1);
    BarState& state = controller->state();
    // Starts on the history and follows the groups' positions, 0 then 1; the third Tab wraps round
    // to the history.
    press(Qt::Key_Tab);
    EXPECT_EQ(state.selectedTab(), Tab::pinboard(first->objectID()));
    press(Qt::Key_Tab);
    EXPECT_EQ(state.selectedTab(), Tab::pinboard(second->objectID()));
    press(Qt::Key_Tab);
    EXPECT_TRUE(state.selectedTab().isHistory());
}

} // namespace
} // namespace brovik::testing
