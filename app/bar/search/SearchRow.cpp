/*
 * Builds and paints the bar's search row and keeps it in step with BarState. Typing, the clear
 * button and the menu entries call setters on the state and leave the widgets alone; when the
 * state emits changed, stateChanged brings the field, the clear button and the filter button up to
 * date. The filter menu keeps no lasting entries: it is emptied and refilled each time it is about
 * to show or is asked for. A resize measures the placeholder in the field's font and picks the
 * whole or the short one.
 */
#include "app/bar/search/SearchRow.h"

#include "app/bar/panel/BarStore.h"
#include "app/bar/panel/BarSymbols.h"
#include "app/bar/search/SearchRowContent.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>

#include <cmath>

namespace brovik {

namespace {

QColor secondary(const QWidget* widget) {
    return primaryColour(widget, 0.55);
}

// Taken from the Active group whatever the window's own state, so the accent does not change when
// the window loses focus.
QColor accent(const QWidget* widget) {
    return widget->palette().color(QPalette::Active, QPalette::Highlight);
}

// A symbol drawn in the secondary colour.
class SymbolLabel : public QWidget {
public:
    SymbolLabel(BarSymbol symbol, QSize size, QWidget* parent)
        : QWidget(parent)
        , symbol_(symbol) {
        setFixedSize(size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintBarSymbol(painter, symbol_, QRectF(rect()), secondary(this));
    }

private:
    BarSymbol symbol_;
};

// Painted wholly by its own paintEvent, without the base class's: no frame or hover look is drawn,
// and a press shows only as a stronger symbol.
class SymbolButton : public QToolButton {
public:
    SymbolButton(BarSymbol symbol, QWidget* parent)
        : QToolButton(parent)
        , symbol_(symbol) {
        setCursor(Qt::ArrowCursor);
        // A click leaves the keyboard focus where it is, so typing in the field can go on.
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor colour = secondary(this);
        if (isDown())
            colour.setAlphaF(0.85f);
        // Three pixels stay free on each side: the 20 by 20 clear button gives its symbol 14 by
        // 14, the size of the magnifying glass.
        paintBarSymbol(painter, symbol_, QRectF(rect()).adjusted(3, 3, -3, -3), colour);
    }

private:
    BarSymbol symbol_;
};

} // namespace

// The filter menu's label: a chevron, in the accent colour on a faint accent
// background while a filter is active.
class SearchRow::FilterButton : public QToolButton {
public:
    explicit FilterButton(QWidget* parent)
        : QToolButton(parent) {
        setFixedSize(20, 28);
        setFocusPolicy(Qt::NoFocus);
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true);
        setAccessibleName(SearchRowContent::filterLabel());
    }
    // Changes flag, help text and look together. The button has no tool tip until the first call,
    // which comes from syncFilters at the end of SearchRow's constructor.
    void setActive(bool active) {
        active_ = active;
        setToolTip(SearchRowContent::filterHelp(active));
        update();
    }
    bool active() const { return active_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (active_) {
            QColor wash = accent(this);
            wash.setAlphaF(0.12f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(wash);
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        // A 10 by 10 square about the centre: in the 20 by 28 button it runs from (5, 9) to (15,
        // 19).
        const QRectF glyph(QRectF(rect()).center() - QPointF(5, 5), QSizeF(10, 10));
        paintBarSymbol(painter, BarSymbol::chevronDown, glyph, active_ ? accent(this) : secondary(this));
    }

private:
    bool active_ = false;
};

// State and store are held by reference, so both must outlive the row.
SearchRow::SearchRow(BarState& state, const BarStore& store, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , store_(store) {
    setObjectName(QStringLiteral("SearchRow"));
    setFixedHeight(34);
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(BarSymbol::magnifyingGlass, QSize(14, 14), this));

    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setPlaceholderText(SearchRowContent::placeholder());
    field_->setAccessibleName(SearchRowContent::placeholder());
    // With a clear base, the rounded box that the row paints shows through the field.
    QPalette clear = field_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(clear);
    // textEdited, unlike textChanged, is not emitted by setText, so syncQuery can write the field
    // without sending the text back to the state.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.setQuery(text); });
    row->addWidget(field_, 1);

    clear_ = new SymbolButton(BarSymbol::clearCircle, this);
    clear_->setFixedSize(20, 20);
    clear_->setAccessibleName(SearchRowContent::clearLabel());
    clear_->setToolTip(SearchRowContent::clearLabel());
    // Only the state's query is emptied here; syncQuery then empties the field and hides the
    // button.
    connect(clear_, &QToolButton::clicked, this, [this] { state_.setQuery(QString()); });
    row->addWidget(clear_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(16);
    divider->setStyleSheet(QStringLiteral("color: rgba(127,127,127,90);"));
    row->addWidget(divider);

    filter_ = new FilterButton(this);
    menu_ = new QMenu(this);
    filter_->setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &SearchRow::fillFilterMenu);
    row->addWidget(filter_);

    connect(&state_, &BarState::changed, this, &SearchRow::stateChanged);
    // The signal tells only of later changes, so the state's present values are read once here.
    syncQuery();
    syncFilters();
}

SearchRow::~SearchRow() = default;

// Defined here because turning a FilterButton into a QToolButton needs the complete nested class,
// which the header only declares.
QToolButton* SearchRow::filterButton() const {
    return filter_;
}

// Filled before it is returned, so a caller can read or trigger entries without opening the menu.
// Actions obtained from an earlier call are deleted by the refill.
QMenu* SearchRow::filterMenu() {
    fillFilterMenu();
    return menu_;
}

void SearchRow::stateChanged(BarState::Field field) {
    switch (field) {
    case BarState::Field::query:
        syncQuery();
        break;
    case BarState::Field::appFilter:
    case BarState::Field::kindFilter:
        syncFilters();
        break;
    default:
        break;
    }
}

void SearchRow::syncQuery() {
    // setText moves the cursor to the end and drops the undo history, so the field is left alone
    // when the change came from its own typing.
    if (field_->text() != state_.query())
        field_->setText(state_.query());
    clear_->setVisible(SearchRowContent::clearButtonShown(state_.query()));
}

void SearchRow::syncFilters() {
    filter_->setActive(state_.hasActiveFilters());
}

namespace {

// One exclusive picker of the filter menu under its section header.
template <typename Value, typename Choose>
void addPicker(QMenu* menu, const QString& header, const QList<SearchRowContent::Choice<Value>>& choices,
               QObject* context, Choose choose) {
    menu->addSection(header);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const auto& choice : choices) {
        QAction* action = menu->addAction(choice.title);
        action->setCheckable(true);
        action->setChecked(choice.checked);
        group->addAction(action);
        // The value is copied into the slot, because the list of choices is a temporary that is
        // gone long before a click.
        QObject::connect(action, &QAction::triggered, context,
                         [choose, value = choice.value] { choose(value); });
    }
}

} // namespace

void SearchRow::fillFilterMenu() {
    menu_->clear();
    // clear deletes the menu's actions but not the groups, which are plain children of the menu;
    // without this line each refill would leave two more behind.
    qDeleteAll(menu_->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
    // An entry hands on its optional value as it is, so "All apps" passes nullopt and lifts the
    // filter.
    addPicker(menu_, QStringLiteral("Apps"),
              SearchRowContent::appChoices(ClippingKind::sourceAppChoices(store_), state_.appFilter()), this,
              [this](const std::optional<QString>& app) { state_.setAppFilter(app); });
    menu_->addSeparator();
    addPicker(menu_, QStringLiteral("Clipping types"), SearchRowContent::kindChoices(state_.kindFilter()),
              this, [this](const std::optional<ClippingKind>& kind) { state_.setKindFilter(kind); });
    menu_->addSeparator();
    QAction* clearFilters = menu_->addAction(SearchRowContent::clearFiltersTitle());
    clearFilters->setEnabled(state_.hasActiveFilters());
    // The query stays as it is: only the two filters are dropped, and the selection returns to the
    // first card.
    connect(clearFilters, &QAction::triggered, this, [this] {
        state_.setAppFilter(std::nullopt);
        state_.setKindFilter(std::nullopt);
        state_.setSelectedIndex(0);
    });
    // The bar's only menu, so the settings are reached without the tray too.
    menu_->addSeparator();
    QAction* settings = menu_->addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    // Some platforms leave shortcuts out of context menus unless asked to show them.
    settings->setShortcutVisibleInContextMenu(true);
    connect(settings, &QAction::triggered, this, [this] {
        // Looked up at the click, so it may be assigned after the row is built; while unset, the
        // entry does nothing.
        if (openSettings)
            openSettings();
    });
}

// A field 200 wide without text margins leaves 196. A very narrow field gives a negative result,
// which simply selects the short placeholder.
int SearchRow::textRoom(int width) const {
    const QMargins margins = field_->textMargins();
    // The line edit's own frame and padding around its text.
    return width - margins.left() - margins.right() - 4;
}

// Adds the rounded-up width of the placeholder, the field's loss around its text and the room of
// the other items. The loss is textRoom's deduction turned round, so the present field width
// cancels out: an advance of 180.3 without margins needs 181 + 4 = 185.
int SearchRow::widthForWholePlaceholder() const {
    const int whole =
        int(std::ceil(QFontMetricsF(field_->font()).horizontalAdvance(SearchRowContent::placeholder())));
    const int needed = whole + (field_->width() - textRoom(field_->width()));
    // What the row gives the other items when the field is as wide as it is now.
    const int others = layout() ? layout()->sizeHint().width() - field_->sizeHint().width() : 0;
    // A hidden clear button takes no part in the layout's size hint, so the result is larger while
    // there is a query.
    return others + needed + 1;
}

void SearchRow::fitPlaceholder() {
    // The whole placeholder is measured even while the short one is shown, so the field returns to
    // it once it is wide enough.
    const QString shown = SearchRowContent::placeholderFor(
        textRoom(field_->width()),
        QFontMetricsF(field_->font()).horizontalAdvance(SearchRowContent::placeholder()));
    if (field_->placeholderText() != shown)
        field_->setPlaceholderText(shown);
    field_->setToolTip(shown == SearchRowContent::placeholder() ? QString()
                                                                : SearchRowContent::placeholder());
}

void SearchRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Carries out a pending layout change first, so that the field is measured at its new width.
    if (QLayout* row = layout())
        row->activate();
    fitPlaceholder();
}

void SearchRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the one pixel stroke on whole pixels instead of half outside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.18f);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(box, 10, 10);
}

} // namespace brovik
