/*
 * Decides what a key press means for the bar without carrying it out: decide looks at the input
 * and a snapshot of the bar's state and returns an action or passes the key on. The first matching
 * check wins, from the manager, menu, slider and drag states through the Ctrl shortcuts and the
 * text field to navigation and type-to-search, so reordering them changes who gets a key. Two
 * helpers compute the shortened query and the following tab.
 */
#include "app/bar/panel/BarKeys.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace brovik::BarKeys {

namespace {

// Masks out flags such as the keypad one, so that exact comparisons with Qt::ControlModifier hold
// wherever the key sits.
constexpr Qt::KeyboardModifiers shortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// With the defaults the key is swallowed without effect; index -1 stands for no card.
Decision consumed(Action action = Action::none, int index = -1, QString text = {}) {
    return {action, true, index, std::move(text)};
}

Decision passed() {
    return {};
}

bool isReturn(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isTab(int key) {
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// The digit a key stands for whatever the modifiers; -1 for other keys.
int digitOf(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    return -1;
}

// The lower-case letter a key stands for whatever the modifiers; none otherwise.
QChar letterOf(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(u'a' + (key - Qt::Key_A));
    return {};
}

bool typesText(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar character : text) {
        const ushort code = character.unicode();
        // Control characters, newlines, and the private-use block some keyboards
        // give to function keys.
        if (character.category() == QChar::Other_Control || code == 0x2028 || code == 0x2029 ||
            (code >= 0xF700 && code <= 0xF8FF))
            return false;
    }
    return true;
}

Decision typeToSearch(const Input& input, bool commandHeld) {
    if (commandHeld || !typesText(input.text))
        return passed();
    return consumed(Action::typeToSearch, -1, input.text);
}

} // namespace

Decision decide(const Input& input, const Context& context) {
    const int key = input.key;
    // The routing: the clip-group manager keeps every key but Escape for its own controls.
    if (context.managingPinboards) {
        if (key == Qt::Key_Escape)
            return consumed(Action::closeManager);
        return passed();
    }
    if (context.groupMenuOpen)
        return consumed(Action::groupMenuKey);
    if (context.sliderFocused && (isTab(key) || key == Qt::Key_Left || key == Qt::Key_Right ||
                                  key == Qt::Key_Down || key == Qt::Key_Up))
        return passed();
    if (context.dragging)
        return consumed(key == Qt::Key_Escape ? Action::cancelDrag : Action::none);

    const Qt::KeyboardModifiers modifiers = input.modifiers & shortcutModifiers;
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    const QChar letter = letterOf(key);
    // False for an empty list or an index outside it, so the card actions below swallow the key
    // rather than name a card that is not there.
    const bool selected = context.selectedIndex >= 0 && context.selectedIndex < context.listingCount;

    if (modifiers == Qt::ControlModifier) {
        if (key == Qt::Key_Comma)
            return consumed(Action::openSettings);
        if (letter == u'a' && context.editableText)
            return consumed(Action::selectAllText);
        if (letter == u'c' && context.focusedTextHasSelection)
            return consumed(Action::copyTextSelection);
    }
    // Shift is masked out to admit Ctrl+C and Ctrl+Shift+C but not Ctrl+Alt+C. Plain Ctrl+C with a
    // selection in the focused text was taken above.
    if (letter == u'c' && (modifiers & ~Qt::ShiftModifier) == Qt::ControlModifier) {
        if (context.editableText && context.editableTextHasSelection)
            return passed();
        if (!selected)
            return consumed();
        const bool oneLine = modifiers.testFlag(Qt::ShiftModifier);
        return consumed(oneLine ? Action::copyWithoutLineBreaks : Action::copy, context.selectedIndex);
    }
    if (command) {
        // Ctrl+3 pastes index 2; with only two cards it is swallowed. Ctrl+0 falls through.
        const int digit = digitOf(key);
        if (digit >= 1 && digit <= 9) {
            if (context.listingCount < digit)
                return consumed();
            return consumed(Action::paste, digit - 1);
        }
    }
    // The field edits its text; the arrows move its caret only when the user chose it.
    const bool selectionKey =
        key == Qt::Key_Down || key == Qt::Key_Up ||
        (context.editableTextFromTyping && (key == Qt::Key_Left || key == Qt::Key_Right));
    // Space and Backspace thus edit the field instead of opening a preview or shortening the query
    // below.
    if (context.editableText && key != Qt::Key_Escape && !isReturn(key) && !isTab(key) && !selectionKey)
        return passed();

    const bool side = context.position != CarouselPosition::bottom;
    // Kept at 0 or above so that an empty list does not give -1. With five cards last is 4, and
    // Right on card 4 stays there instead of wrapping.
    const int last = std::max(context.listingCount - 1, 0);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return selected ? consumed(Action::paste, context.selectedIndex) : consumed();
    case Qt::Key_Space:
        if (context.previewOpen)
            return consumed(Action::closePreview);
        return selected ? consumed(Action::openPreview, context.selectedIndex) : consumed();
    // Repeated Escape undoes one layer at a time: preview, query, then the bar itself.
    case Qt::Key_Escape:
        if (context.previewOpen)
            return consumed(Action::closePreview);
        if (!context.queryEmpty)
            return consumed(Action::clearQuery);
        return consumed(Action::hide);
    // Up and Down move the selection only when the bar is at a side; at the bottom an arrow key
    // that carries no text is passed on.
    case Qt::Key_Down:
        if (!side)
            return typeToSearch(input, command);
        [[fallthrough]];
    case Qt::Key_Right:
        return consumed(Action::select, std::min(context.selectedIndex + 1, last));
    case Qt::Key_Up:
        if (!side)
            return typeToSearch(input, command);
        [[fallthrough]];
    case Qt::Key_Left:
        return consumed(Action::select, std::max(context.selectedIndex - 1, 0));
    case Qt::Key_Backspace:
        return consumed(context.queryEmpty ? Action::none : Action::deleteLastCharacter);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return consumed(Action::cycleTab);
    default:
        return typeToSearch(input, command);
    }
}

QString withoutLastCharacter(const QString& query) {
    if (query.isEmpty())
        return query;
    // A visible character can span several code units: for "e" plus a combining accent, length 2,
    // the boundary before the end is 0, so both go together.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, query);
    graphemes.toEnd();
    const qsizetype start = graphemes.toPreviousBoundary();
    return query.left(std::max<qsizetype>(start, 0));
}

Tab nextTab(const QList<Tab>& tabs, const Tab& current) {
    // Wraps around: with three tabs, index 2 gives (2 + 1) % 3 = 0. A tab that is not in the list,
    // or an empty list, leads to the history.
    const qsizetype at = tabs.indexOf(current);
    if (at < 0 || tabs.isEmpty())
        return Tab::history();
    return tabs.at((at + 1) % tabs.size());
}

} // namespace brovik::BarKeys
