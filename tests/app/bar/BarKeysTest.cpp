// The bar's key decisions: what each key does in each situation of the bar, and
// whether the key is consumed or goes on to the focused control.
#include "app/bar/panel/BarKeys.h"

#include <gtest/gtest.h>

namespace brovik::testing {
namespace {

using BarKeys::Action;
using BarKeys::Context;
using BarKeys::Decision;
using BarKeys::Input;

// Text is empty by default, as for keys that type nothing. Cases about typed characters pass it
// explicitly, because the decision depends on the text as well as on the key code.
Input key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString text = {}) {
    return {code, modifiers, std::move(text)};
}

// Builds the key press of a plain character without modifiers. For 'x' the offset from 'a' is 23,
// and Qt::Key_A + 23 is Qt::Key_X. The arithmetic holds only for the letters a to z, so the
// composed é in the table goes through key() with Key_unknown instead. An upper-case letter gets
// the same code as its lower-case form but keeps its case in the text, and anything that is not a
// letter gets code 0.
Input typed(QChar character) {
    return {character.isLetter() ? Qt::Key_A + (character.toLower().unicode() - u'a') : 0, Qt::NoModifier,
            QString(character)};
}

// Two cards, the first selected, bottom layout, nothing focused.
Context twoCards() {
    // Fields not set here keep their defaults, and the table relies on them: plain Escape is
    // expected to hide the bar rather than clear a query, so the query has to count as empty by
    // default.
    Context context;
    context.listingCount = 2;
    context.selectedIndex = 0;
    return context;
}

// Without arguments this is a key that is swallowed with no effect, which differs from a key
// passed on. An index of -1 means that the decision names no card.
Decision consumed(Action action = Action::none, int index = -1, QString text = {}) {
    return {action, true, index, std::move(text)};
}
// A default Decision means the key goes on to the focused control. The test compares all four
// fields, so a key passed on must also carry no action, index or text.
const Decision passed{};

// One row of the table: a key pressed in a situation, and the full decision expected for it.
struct Case {
    const char* name;
    Input input;
    Context context;
    Decision expected;
};

// Takes the context by value, so the change lands on a copy and the shared bases such as
// twoCards() and searching stay as they were. Calls can build on one another's results.
Context with(Context context, const std::function<void(Context&)>& change) {
    change(context);
    return context;
}

// Besides single keys, the rows fix which situation wins when several apply. A drag comes before
// an open preview, and a preview before a query: Escape gives cancelDrag, closePreview, clearQuery
// and finally hide, one step per press. An open group menu takes letters and Return that would
// otherwise search or paste.
TEST(BarKeys, Decisions) {
    // Up and Down move the selection only when the cards are stacked at a side; in the bottom
    // layout they are passed on.
    const Context side = with(twoCards(), [](Context& c) { c.position = CarouselPosition::left; });
    // The keyboard is in the search field and there is a query. Letters, Backspace, Left and Right
    // belong to the field here, while Return still pastes and Tab still changes the group.
    const Context searching = with(twoCards(), [](Context& c) {
        c.editableText = true;
        c.queryEmpty = false;
    });
    // Differs from searching only in how the field got the keyboard. That one flag turns Left and
    // Right from caret keys into card keys, so a user who just started typing can go straight on
    // to choosing a card. Letters, Backspace and Home still reach the field.
    const Context typedInto = with(searching, [](Context& c) { c.editableTextFromTyping = true; });
    // Has a query as well as a preview, so the Escape row proves the order of the two: the preview
    // closes first and the query survives that press.
    const Context previewing = with(twoCards(), [](Context& c) {
        c.previewOpen = true;
        c.queryEmpty = false;
    });
    // Indexes count from 0 while the digit keys count from 1: Ctrl+2 pastes index 1, and Ctrl+3
    // with two cards would be index 2, so it is swallowed without pasting. Moves stop at the ends:
    // Right from index 1 of two cards stays at 1, Left from 0 stays at 0. With no cards, Right
    // still yields select with index 0, so whoever carries out the decision must expect that index
    // on an empty listing.
    const std::vector<Case> cases{
        // An open menu takes every key; the manager keeps all but Escape for its controls.
        {"menu: Return", key(Qt::Key_Return), with(twoCards(), [](Context& c) { c.groupMenuOpen = true; }),
         consumed(Action::groupMenuKey)},
        {"menu: a letter", typed(u'x'), with(twoCards(), [](Context& c) { c.groupMenuOpen = true; }),
         consumed(Action::groupMenuKey)},
        {"manager: Escape", key(Qt::Key_Escape),
         with(twoCards(), [](Context& c) { c.managingPinboards = true; }), consumed(Action::closeManager)},
        {"manager: Return", key(Qt::Key_Return),
         with(twoCards(), [](Context& c) { c.managingPinboards = true; }), passed},
        {"manager: a letter", typed(u'q'), with(twoCards(), [](Context& c) { c.managingPinboards = true; }),
         passed},
        // Escape closes the preview, then clears the query, then hides.
        {"Escape with a preview", key(Qt::Key_Escape), previewing, consumed(Action::closePreview)},
        {"Escape with a query", key(Qt::Key_Escape), searching, consumed(Action::clearQuery)},
        {"Escape", key(Qt::Key_Escape), twoCards(), consumed(Action::hide)},
        // Ctrl digits paste the n-th card; past the listing they do nothing but are kept.
        {"Ctrl+2", key(Qt::Key_2, Qt::ControlModifier), twoCards(), consumed(Action::paste, 1)},
        {"Ctrl+Shift+1", key(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier), twoCards(),
         consumed(Action::paste, 0)},
        {"Ctrl+3 with two cards", key(Qt::Key_3, Qt::ControlModifier), twoCards(), consumed()},
        {"Ctrl+0", key(Qt::Key_0, Qt::ControlModifier), twoCards(), passed},
        // Ctrl+, opens the settings, also from the search field.
        {"Ctrl+,", key(Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(",")), twoCards(),
         consumed(Action::openSettings)},
        {"Ctrl+, while searching", key(Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(",")), searching,
         consumed(Action::openSettings)},
        {"Ctrl+2 in the search field", key(Qt::Key_2, Qt::ControlModifier), searching,
         consumed(Action::paste, 1)},
        // Keys that type nothing go on.
        {"F5", key(Qt::Key_F5), twoCards(), passed},
        {"Home", key(Qt::Key_Home), twoCards(), passed},
        {"Forward Delete", key(Qt::Key_Delete), twoCards(), passed},
        {"Ctrl+A without a field", key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01")), twoCards(),
         passed},
        {"a control character", key(Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\x01")), twoCards(),
         passed},
        {"a private-use character", key(Qt::Key_unknown, Qt::NoModifier, QString(QChar(0xF704))), twoCards(),
         passed},
        // Type to search.
        {"a letter", typed(u'a'), twoCards(), consumed(Action::typeToSearch, -1, QStringLiteral("a"))},
        {"a composed letter", key(Qt::Key_unknown, Qt::NoModifier, QStringLiteral("é")), twoCards(),
         consumed(Action::typeToSearch, -1, QStringLiteral("é"))},
        // Moving the selection: Up and Down only in the side layouts.
        {"Right", key(Qt::Key_Right), twoCards(), consumed(Action::select, 1)},
        {"Right at the last card", key(Qt::Key_Right),
         with(twoCards(), [](Context& c) { c.selectedIndex = 1; }), consumed(Action::select, 1)},
        {"Left at the first card", key(Qt::Key_Left), twoCards(), consumed(Action::select, 0)},
        {"Right with no cards", key(Qt::Key_Right), Context{}, consumed(Action::select, 0)},
        {"Down at the bottom", key(Qt::Key_Down), twoCards(), passed},
        {"Up at the bottom", key(Qt::Key_Up), twoCards(), passed},
        {"Down at the side", key(Qt::Key_Down), side, consumed(Action::select, 1)},
        {"Up at the side", key(Qt::Key_Up), with(side, [](Context& c) { c.selectedIndex = 1; }),
         consumed(Action::select, 0)},
        {"Down at the side, searching", key(Qt::Key_Down),
         with(searching, [](Context& c) { c.position = CarouselPosition::right; }),
         consumed(Action::select, 1)},
        // Return, Space and Tab.
        {"Return", key(Qt::Key_Return), twoCards(), consumed(Action::paste, 0)},
        {"Enter", key(Qt::Key_Enter), twoCards(), consumed(Action::paste, 0)},
        {"Return, nothing selected", key(Qt::Key_Return), Context{}, consumed()},
        {"Return in the search field", key(Qt::Key_Return), searching, consumed(Action::paste, 0)},
        {"Space", key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")), twoCards(),
         consumed(Action::openPreview, 0)},
        {"Space with a preview", key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")), previewing,
         consumed(Action::closePreview)},
        {"Tab", key(Qt::Key_Tab), twoCards(), consumed(Action::cycleTab)},
        {"Shift+Tab", key(Qt::Key_Backtab, Qt::ShiftModifier), searching, consumed(Action::cycleTab)},
        // The search field edits its own text.
        {"a letter in the field", typed(u'a'), searching, passed},
        {"Backspace in the field", key(Qt::Key_Backspace), searching, passed},
        {"Left in the field", key(Qt::Key_Left), searching, passed},
        {"Right in the field", key(Qt::Key_Right), searching, passed},
        // Typing put the keyboard in the field: the arrows still drive the cards.
        {"Right after typing", key(Qt::Key_Right), typedInto, consumed(Action::select, 1)},
        {"Left after typing", key(Qt::Key_Left), with(typedInto, [](Context& c) { c.selectedIndex = 1; }),
         consumed(Action::select, 0)},
        {"a letter after typing", typed(u'b'), typedInto, passed},
        {"Backspace after typing", key(Qt::Key_Backspace), typedInto, passed},
        {"Home after typing", key(Qt::Key_Home), typedInto, passed},
        {"Escape after typing", key(Qt::Key_Escape), typedInto, consumed(Action::clearQuery)},
        {"Backspace with a query", key(Qt::Key_Backspace),
         with(twoCards(), [](Context& c) { c.queryEmpty = false; }), consumed(Action::deleteLastCharacter)},
        {"Backspace without a query", key(Qt::Key_Backspace), twoCards(), consumed()},
        // Copy keys.
        {"Ctrl+C", key(Qt::Key_C, Qt::ControlModifier), twoCards(), consumed(Action::copy, 0)},
        {"Ctrl+Shift+C", key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier), twoCards(),
         consumed(Action::copyWithoutLineBreaks, 0)},
        {"Ctrl+C, nothing selected", key(Qt::Key_C, Qt::ControlModifier), Context{}, consumed()},
        {"Ctrl+C with text selected on a card", key(Qt::Key_C, Qt::ControlModifier),
         with(twoCards(), [](Context& c) { c.focusedTextHasSelection = true; }),
         consumed(Action::copyTextSelection)},
        {"Ctrl+Shift+C with text selected in the field",
         key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier),
         with(searching, [](Context& c) { c.editableTextHasSelection = c.focusedTextHasSelection = true; }),
         passed},
        {"Ctrl+A in the field", key(Qt::Key_A, Qt::ControlModifier), searching,
         consumed(Action::selectAllText)},
        // A slider keeps its keys, but Return still pastes.
        {"Left on a slider", key(Qt::Key_Left), with(twoCards(), [](Context& c) { c.sliderFocused = true; }),
         passed},
        {"Return on a slider", key(Qt::Key_Return),
         with(twoCards(), [](Context& c) { c.sliderFocused = true; }), consumed(Action::paste, 0)},
        // During a drag every key is kept; Escape cancels the drag.
        {"a letter during a drag", typed(u'a'), with(twoCards(), [](Context& c) { c.dragging = true; }),
         consumed()},
        {"Escape during a drag", key(Qt::Key_Escape), with(previewing, [](Context& c) { c.dragging = true; }),
         consumed(Action::cancelDrag)},
    };
    for (const Case& c : cases) {
        // All rows fail at the same few lines, so the row's name is added to the message to tell
        // which one it was.
        SCOPED_TRACE(c.name);
        const Decision decision = BarKeys::decide(c.input, c.context);
        // Compared as ints, so that a failure prints the two enumerator numbers.
        EXPECT_EQ(int(decision.action), int(c.expected.action));
        EXPECT_EQ(decision.consumed, c.expected.consumed);
        // Checked for every row, so an action that concerns no card must leave the index at -1.
        EXPECT_EQ(decision.index, c.expected.index);
        // Only typeToSearch carries text in this table; the other decisions must leave it empty.
        EXPECT_EQ(decision.text, c.expected.text);
    }
}

// One press removes a whole grapheme cluster, however many UTF-16 units QString stores for it. The
// thumb with a skin tone takes four units, so its string shrinks from 5 to 1; the joined family
// takes eight, three emoji of two units and two joiners, so 9 becomes 1. Cutting a single unit
// would leave half a surrogate pair or strip only the accent from the e.
TEST(BarKeys, DeleteRemovesWholeCharactersAsTheUserSeesThem) {
    // An empty query stays empty, so the function can be called without checking first.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("ab"), QStringLiteral("a")},
        {QStringLiteral("a"), QString()},
        {QString(), QString()},
        {QStringLiteral("x👍🏽"), QStringLiteral("x")},           // emoji with a skin tone
        {QStringLiteral("ce\u0301"), QStringLiteral("c")},            // e with a combining acute
        {QStringLiteral("a👨‍👩‍👧"), QStringLiteral("a")}, // a joined family
        {QStringLiteral("日本"), QStringLiteral("日")},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(BarKeys::withoutLastCharacter(query), expected) << qPrintable(query);
}

TEST(BarKeys, TabVisitsTheHistoryAndEveryGroupInTurn) {
    // The three groups differ only in the last number of their ids, so finding the current tab
    // depends on that number being compared.
    const QList<Tab> tabs{Tab::history(), Tab::pinboard(ObjectID::permanent(QUuid(), nullptr, 1)),
                          Tab::pinboard(ObjectID::permanent(QUuid(), nullptr, 2)),
                          Tab::pinboard(ObjectID::permanent(QUuid(), nullptr, 3))};
    Tab tab = Tab::history();
    QList<Tab> visited;
    // Four steps for four tabs, each starting from the previous result: the history leads to
    // groups 1, 2 and 3, and the fourth step wraps round to the history.
    for (int i = 0; i < 4; ++i) {
        tab = BarKeys::nextTab(tabs, tab);
        visited << tab;
    }
    // The wrapped step comes last in the list, so a cycle that stopped at group 3 or skipped the
    // history would fail here.
    EXPECT_EQ(visited, (QList<Tab>{tabs[1], tabs[2], tabs[3], tabs[0]}));
    // A group that was deleted meanwhile goes back to the history.
    EXPECT_EQ(BarKeys::nextTab(tabs, Tab::pinboard(ObjectID::permanent(QUuid(), nullptr, 9))),
              Tab::history());
}

} // namespace
} // namespace brovik::testing
