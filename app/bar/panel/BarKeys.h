#pragma once

#include "app/bar/panel/Tab.h"
#include "core/model/CarouselPosition.h"

#include <QList>
#include <QString>
#include <Qt>

namespace brovik {

// The bar's key handling as a pure decision: a key press and what the bar looks
// like at that moment in, what to do and whether the press is consumed (dropped)
// or goes on to the focused control (the search field, a slider, the clip-group
// manager) out. The bar's controller gathers the context and carries the
// decision out. Ctrl stands for the command key of the bar's shortcuts.
namespace BarKeys {

struct Input {
    int key = 0; // a Qt::Key
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // The characters the press types (empty for arrows, F-keys and the like).
    QString text;
};

struct Context {
    bool managingPinboards = false;
    bool groupMenuOpen = false;
    // A size slider has the keyboard.
    bool sliderFocused = false;
    // A card is being dragged, or a drag was cancelled and its release is still to come.
    bool dragging = false;
    // The search field has the keyboard, and whether it has text selected.
    bool editableText = false;
    // The search field has it only because typing into the bar put it there (so
    // that an input method composes in it): Left and Right still move the
    // selection; only a click into the field makes them move its caret.
    bool editableTextFromTyping = false;
    bool editableTextHasSelection = false;
    // Some text view has the keyboard (editable or not) and text selected in it.
    bool focusedTextHasSelection = false;
    int listingCount = 0;
    int selectedIndex = 0;
    bool previewOpen = false;
    bool queryEmpty = true;
    CarouselPosition position = CarouselPosition::bottom;
};

enum class Action {
    none,
    // Hand the key to the open clip-group menu.
    groupMenuKey,
    // Close the clip-group manager (and any group being made).
    closeManager,
    // End the drag preview; the coming mouse release does nothing.
    cancelDrag,
    selectAllText,
    // The focused text view copies its own selection.
    copyTextSelection,
    // Copy the clipping at `index` whole; or on one line.
    copy,
    copyWithoutLineBreaks,
    paste,
    openPreview,
    closePreview,
    // Empty the query; the search field gives up the keyboard.
    clearQuery,
    hide,
    // Select the card at `index` and scroll to it.
    select,
    deleteLastCharacter,
    cycleTab,
    // Append `text` to the query, first card selected, the search field focused.
    typeToSearch,
    // Ctrl+,: the settings window (the bar hides).
    openSettings,
};

struct Decision {
    Action action = Action::none;
    bool consumed = false;
    int index = -1;
    QString text;

    bool operator==(const Decision&) const = default;
};

Decision decide(const Input& input, const Context& context);

// The query without its last character as the user sees it (a whole grapheme:
// an emoji with its modifiers, a letter with its combining marks).
QString withoutLastCharacter(const QString& query);
// The tab after `current` in `tabs` (the history first, then the clip groups),
// wrapping; the history when `current` is not among them.
Tab nextTab(const QList<Tab>& tabs, const Tab& current);

} // namespace BarKeys

} // namespace brovik
