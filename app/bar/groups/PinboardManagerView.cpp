/*
 * Builds the clip-group manager's widgets and keeps them in step with the model and the bar state.
 * Clicks and edits only call the model; the widgets change when its signal or the bar state's
 * comes back. A new reload token makes reload() read the groups again and match rows to them by
 * ID, while other changes run refresh(), which shows data already held. The rows share the view's
 * drag state: hovering sets the insertion index, the rows paint from it, and a drop ends the drag
 * before queuing the move.
 */
#include "app/bar/groups/PinboardManagerView.h"

#include "app/bar/groups/ClipGroupControls.h"
#include "app/bar/panel/BarSymbols.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace brovik {

namespace {

// Starts from the widget's own font, so family and style carry over. The size is in pixels and
// loses any fraction in the int conversion.
QFont sizedFont(const QWidget* widget, double pixels, bool semibold = false) {
    QFont font = widget->font();
    font.setPixelSize(int(pixels));
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

QColor accent(const QWidget* widget) {
    return widget->palette().color(QPalette::Active, QPalette::Highlight);
}

// Sets both text roles, since labels draw with WindowText and buttons with ButtonText. The palette
// is changed as a copy and set back whole, so its other colours stay as they were.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// A borderless button that draws one of the bar's symbols.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(BarSymbol symbol, const QString& help, const QString& label, QWidget* parent)
        : QAbstractButton(parent)
        , symbol_(symbol) {
        setToolTip(help);
        setAccessibleName(label);
        // Without a focus policy, a click on the button leaves the keyboard focus where it is, for
        // instance in a rename field that is being typed in.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(22, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Disabled is tested first, so a disabled button stays at 0.25 whatever its pressed state;
        // otherwise pressed gives 1 and idle 0.7.
        const double opacity = !isEnabled() ? 0.25 : isDown() ? 1 : 0.7;
        // Centres a 14 pixel square: in the fixed 22 by 24 button the centre is (11, 12), so the
        // glyph starts at (4, 5) and ends at (18, 19).
        const QRectF glyph(QRectF(rect()).center() - QPointF(7, 7), QSizeF(14, 14));
        paintBarSymbol(painter, symbol_, glyph, primaryColour(this, opacity));
    }

private:
    BarSymbol symbol_;
};

// A plain text button in one colour (the accent, or the secondary style).
class TextButton : public QPushButton {
public:
    TextButton(const QString& text, const QColor& colour, QWidget* parent)
        : QPushButton(text, parent) {
        setFlat(true);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // HexArgb writes the colour with its alpha, which a plain name would drop, so a
        // translucent secondary colour stays translucent. The colour is fixed when the button is
        // built.
        setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 4px; color: %1; }")
                          .arg(colour.name(QColor::HexArgb)));
    }
};

// "New clip group" with a plus, over the whole width on a faint rounded fill.
class NewGroupButton : public QAbstractButton {
public:
    explicit NewGroupButton(QWidget* parent)
        : QAbstractButton(parent) {
        setText(QStringLiteral("New clip group"));
        setAccessibleName(text());
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The width must cover what paintEvent() lays out: text starts at 9 + 14 + 6 = 29, and the
        // 40 added here leaves 11 to its right. The height leaves 9 above and below the text.
        return {QFontMetrics(font()).horizontalAdvance(text()) + 18 + 22, QFontMetrics(font()).height() + 18};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(primaryColour(this, isDown() ? 0.08 : 0.04));
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
        const QColor colour = primaryColour(this, 0.85);
        const double glyph = 14;
        paintBarSymbol(painter, BarSymbol::plusCircle, QRectF(9, (height() - glyph) / 2, glyph, glyph),
                       colour);
        painter.setPen(colour);
        painter.drawText(QRectF(9 + glyph + 6, 0, width() - 9 - glyph - 6, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// A faintly filled rounded box.
class RoundedBox : public QFrame {
public:
    RoundedBox(double radius, QWidget* parent)
        : QFrame(parent)
        , radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(primaryColour(this, 0.04));
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    double radius_;
};

// The pencil badge over the new group's swatch; clicks go through to the swatch.
class EditBadge : public QWidget {
public:
    explicit EditBadge(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(12, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Insetting by half the pen width keeps the outline inside the widget: the circle runs
        // from 0.5 to 11.5, so its 1 pixel stroke covers 0 to 12 and is not cut off.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(palette().color(QPalette::Window));
        painter.setPen(QPen(primaryColour(this, 0.15), 1));
        painter.drawEllipse(circle);
        paintBarSymbol(painter, BarSymbol::pencil, circle.adjusted(2.5, 2.5, -2.5, -2.5),
                       primaryColour(this, 1));
    }
};

// Draws a 6 pixel dot at the left edge and a 2 pixel bar from it to the right, both centred on y.
// The dot needs 3 pixels on either side of y, which is why callers stay 3 away from a row's edge.
void paintInsertion(QPainter& painter, double y, double width, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, y - 3, 6, 6));
    painter.drawRect(QRectF(6, y - 1, width - 6, 2));
}

} // namespace

// MARK: - Row

PinboardManagerRow::PinboardManagerRow(PinboardManagerView& manager, const PinboardManagerModel::Row& row)
    : manager_(manager)
    , row_(row) {
    setAcceptDrops(true);
    column_ = new QVBoxLayout(this);
    // The 4 is the strip that paintEvent() leaves unpainted at the top and bottom, and the 5 is
    // padding inside the painted plate. Rows can therefore touch, leaving no dead space between
    // drop targets, and still look separate.
    column_->setContentsMargins(8, 5 + 4, 8, 5 + 4);
    column_->setSpacing(8);
    line_ = new QHBoxLayout;
    line_->setSpacing(6);
    column_->addLayout(line_);

    // The callbacks below copy the ID instead of holding on to the row argument, which may refer
    // to a list entry that the next reload replaces. Name, colour and drag token are not set here;
    // update() fills them in.
    const ObjectID id = row.id;
    PinboardManagerModel* model = &manager_.model();
    handle_ = new ClipGroupDragHandle(manager_.groupDrag(), this);
    handle_->moveUp = [model, id] { model->moveGroup(id, -1); };
    handle_->moveDown = [model, id] { model->moveGroup(id, +1); };
    line_->addWidget(handle_);

    swatch_ = new ClipGroupColourWell(this);
    swatch_->setFixedSize(16, 16);
    swatch_->changed = [model, id](qint64 argb) { model->recolourGroup(id, argb); };
    line_->addSpacing(1);
    line_->addWidget(swatch_, 0, Qt::AlignVCenter);
    line_->addSpacing(1);

    name_ = new QLabel(this);
    // Ignoring the label's own width hint stops a long name from widening the row and pushing the
    // buttons out; the label just takes the space that is left.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Names are typed by the user, so text that looks like markup must appear literally.
    name_->setTextFormat(Qt::PlainText);
    name_->installEventFilter(this);
    line_->addWidget(name_, 1);

    renameButton_ = new SymbolButton(BarSymbol::pencil, QStringLiteral("Rename"),
                                     QStringLiteral("Rename clip group"), this);
    connect(renameButton_, &QAbstractButton::clicked, this, [model, id] { model->startRename(id); });
    line_->addWidget(renameButton_);

    deleteButton_ = new SymbolButton(BarSymbol::trash, QStringLiteral("Delete clip group"),
                                     QStringLiteral("Delete clip group"), this);
    connect(deleteButton_, &QAbstractButton::clicked, this, [model, id] { model->toggleDelete(id); });
    line_->addWidget(deleteButton_);
}

// Stores the row first, because showEditing() and showConfirmation() take the group ID from row_.
// The index and count also decide which insertion line this row paints and which index a drop on
// it yields.
void PinboardManagerRow::update(const PinboardManagerModel::Row& row, int index, int count) {
    row_ = row;
    index_ = index;
    count_ = count;
    name_->setText(row.title());
    swatch_->setArgb(row.colorARGB);
    handle_->token = PinboardManagerModel::dragToken(row.id);
    handle_->setAccessibleName(row.handleLabel());
    const PinboardManagerModel& model = manager_.model();
    // With no group being edited the optional is empty and compares unequal to every ID, so each
    // row leaves editing mode. The deletion check below works the same way.
    showEditing(model.editing() == row.id);
    showConfirmation(model.deleting() == row.id);
    // Qualified because the row's own update() hides the repaint function of QWidget.
    QWidget::update();
}

// Runs on each refresh, so it builds the field only when editing starts and removes it only when
// editing ends. In between, the same field stays in place and keeps its focus and caret while the
// user types.
void PinboardManagerRow::showEditing(bool editing) {
    PinboardManagerModel* model = &manager_.model();
    if (editing && !renameField_) {
        const ObjectID id = row_.id;
        auto* field = new ClipGroupRenameField(this);
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        field->edited = [model](const QString& text) { model->setEditedName(text); };
        field->save = [model, id] { model->commitRename(id); };
        auto* save = new SymbolButton(BarSymbol::checkmark, QStringLiteral("Save name"),
                                      QStringLiteral("Save clip group name"), this);
        connect(save, &QAbstractButton::clicked, this, [model, id] { model->commitRename(id); });
        // The field takes the label's place and the save button follows it, which moves the hidden
        // label behind both. Counting the two spacers, the label sits at 4; afterwards the field
        // is at 4, save at 5 and the label at 6.
        const int at = line_->indexOf(name_);
        line_->insertWidget(at, field, 1);
        line_->insertWidget(at + 1, save);
        renameField_ = field;
        saveButton_ = save;
    } else if (!editing && renameField_) {
        for (QWidget* gone :
             {static_cast<QWidget*>(renameField_.data()), static_cast<QWidget*>(saveButton_.data())}) {
            // This can run from within the field's save callback or the save button's click, so
            // deleting either at once would destroy an object still in use. Hiding takes them off
            // screen until the event loop deletes them.
            gone->hide();
            gone->deleteLater();
        }
        // The guarded pointers would stay set until the deferred deletion, and an edit started
        // before then would reuse a field about to vanish. Clearing them now makes the next edit
        // build a new one.
        renameField_ = nullptr;
        saveButton_ = nullptr;
    }
    name_->setVisible(!editing);
    renameButton_->setVisible(!editing);
    if (editing) {
        renameField_->syncText(model->editedName());
        saveButton_->setEnabled(model->canSaveRename());
    }
}

void PinboardManagerRow::showConfirmation(bool open) {
    // Nothing to do when the box already matches the requested state, so repeated refreshes
    // neither rebuild nor duplicate it.
    if (open == bool(confirmation_))
        return;
    if (!open) {
        confirmation_->hide();
        // Deferred because a click on one of the box's own buttons can lead here. Both buttons are
        // children of the box and go with it, so all three pointers are cleared together.
        confirmation_->deleteLater();
        confirmation_ = nullptr;
        confirmDelete_ = nullptr;
        cancelDelete_ = nullptr;
        return;
    }
    PinboardManagerModel* model = &manager_.model();
    const ObjectID id = row_.id;
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* question = new QLabel(PinboardManagerModel::deleteQuestion(), box);
    question->setWordWrap(true);
    question->setFont(sizedFont(this, 11));
    setTextColour(question, primaryColour(this, 0.55));
    column->addWidget(question);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), box);
    cancel->setFocusPolicy(Qt::NoFocus);
    // Cancel sends the same toggle as the trash button; the box exists only while the model names
    // this group as the one being deleted.
    connect(cancel, &QAbstractButton::clicked, this, [model, id] { model->toggleDelete(id); });
    auto* remove = new QPushButton(QStringLiteral("Delete"), box);
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setStyleSheet(QStringLiteral("QPushButton { color: #d70015; }")); // destructive
    connect(remove, &QAbstractButton::clicked, this, [model, id] { model->deleteGroup(id); });
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    column_->addWidget(box);
    confirmation_ = box;
    confirmDelete_ = remove;
    cancelDelete_ = cancel;
}

bool PinboardManagerRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name_ && event->type() == QEvent::MouseButtonDblClick) {
        manager_.model().startRename(row_.id);
        // Consumes the double-click so that the label does not handle it as well; other events
        // take the normal path.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void PinboardManagerRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(primaryColour(this, 0.045));
    // The plate stops 4 pixels short of the top and bottom, so two neighbouring rows show an 8
    // pixel gap, where the insertion bar is drawn.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 4, 0, -4), 9, 9);
    const std::optional<int>& insertion = manager_.groupDrag().insertion();
    // Each row paints the line above itself, and the last row also paints the one below. With
    // three rows, insertions 0, 1 and 2 appear above the rows with those indexes, while 3 has no
    // such row and appears at the bottom of row 2.
    if (insertion == index_)
        paintInsertion(painter, 3, width(), accent(this));
    else if (index_ == count_ - 1 && insertion == count_)
        paintInsertion(painter, height() - 3, width(), accent(this));
}

// Takes a drag only while the manager's own drag state is active, the data has the group format
// and the drag comes from this process. The isOwnDrag hook, when set, replaces the source check.
bool PinboardManagerRow::acceptsDrop(const QDropEvent* event) const {
    const bool own = manager_.isOwnDrag ? manager_.isOwnDrag(event) : event->source() != nullptr;
    return manager_.groupDrag().isActive() && event->mimeData() &&
           event->mimeData()->hasFormat(ClipGroupDragState::mimeType()) && own;
}

int PinboardManagerRow::insertionAt(const QDropEvent* event) const {
    // The pointer position is relative to this row, so its index is needed to place it in the
    // whole list. The default height stands in while the row has none yet.
    const double rowHeight = height() > 0 ? height() : ClipGroupDragState::defaultRowHeight;
    return ClipGroupDragState::insertionIndex(index_, event->position().y(), rowHeight);
}

void PinboardManagerRow::dragEnterEvent(QDragEnterEvent* event) {
    // Entering has to be answered like moving, since Qt sends no moves or drop to a widget that
    // refuses the enter event.
    dragOver(event);
}

void PinboardManagerRow::dragOver(QDragMoveEvent* event) {
    if (!acceptsDrop(event)) {
        event->ignore();
        return;
    }
    manager_.groupDrag().setInsertion(insertionAt(event));
    // Sets the action outright, so the drop counts as a move whatever action was proposed.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PinboardManagerRow::dragMoveEvent(QDragMoveEvent* event) {
    dragOver(event);
}

void PinboardManagerRow::dragLeaveEvent(QDragLeaveEvent* event) {
    // Removes the line when the drag leaves the list; if it goes on to another row, that row's
    // enter event sets a new index.
    manager_.groupDrag().clearInsertion();
    event->accept();
}

void PinboardManagerRow::dropEvent(QDropEvent* event) {
    ClipGroupDragState& drag = manager_.groupDrag();
    if (!drag.isActive()) {
        event->ignore();
        return;
    }
    const int insertion = insertionAt(event);
    // Acceptance must be worked out before endDrag(), because acceptsDrop() requires an active
    // drag.
    const bool accepted = acceptsDrop(event);
    drag.endDrag(); // the insertion line goes at once
    const QString token =
        accepted ? QString::fromUtf8(event->mimeData()->data(ClipGroupDragState::mimeType())) : QString();
    // An empty token covers both a refused drop and a drag that carries no token, so neither
    // queues a move.
    if (token.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The move runs once the drag has finished, outside the drop's own event.
    PinboardManagerModel* model = &manager_.model();
    // The token and index are captured by value because the event and its data are gone by then.
    // With the model as context, the call is dropped if the model is destroyed first.
    QTimer::singleShot(0, model, [model, token, insertion] { model->moveDropped(token, insertion); });
}

// MARK: - Manager

PinboardManagerView::PinboardManagerView(BarState& state, ClippingStore& store, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , model_(store, state) {
    setObjectName(QStringLiteral("PinboardManagerView"));
    setFont(sizedFont(this, 12));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Clip Groups"), this);
    title->setFont(sizedFont(this, 14, true));
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new TextButton(QStringLiteral("Done"), accent(this), this);
    connect(done, &QAbstractButton::clicked, this, [this] { model_.done(); });
    done_ = done;
    header->addWidget(done);
    root->addLayout(header);

    auto* newGroup = new NewGroupButton(this);
    connect(newGroup, &QAbstractButton::clicked, this, [this] { model_.startCreating(); });
    newGroup_ = newGroup;
    root->addWidget(newGroup);

    auto* form = new RoundedBox(10, this);
    form_ = form;
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(10, 10, 10, 10);
    formColumn->setSpacing(9);
    auto* formTitle = new QLabel(QStringLiteral("New clip group"), form);
    formTitle->setFont(sizedFont(this, 11, true));
    setTextColour(formTitle, primaryColour(this, 0.55));
    formColumn->addWidget(formTitle);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    auto* swatchFrame = new QWidget(form);
    swatchFrame->setFixedSize(28, 28);
    newColour_ = new ClipGroupColourWell(swatchFrame);
    newColour_->setCircular(true);
    // The swatch and badge overlap, so they are placed by hand instead of by a layout. The swatch
    // covers 2 to 26 in the 28 pixel frame and the badge 16 to 28; created later, the badge lies
    // on top.
    newColour_->setGeometry(2, 2, 24, 24);
    newColour_->changed = [this](qint64 argb) { model_.setNewColour(argb); };
    auto* badge = new EditBadge(swatchFrame);
    badge->move(28 - 12, 28 - 12);
    fields->addWidget(swatchFrame);
    newName_ = new QLineEdit(form);
    newName_->setPlaceholderText(QStringLiteral("Clip group name"));
    newName_->setAccessibleName(QStringLiteral("Clip group name"));
    // textEdited fires only for the user's typing, so the setText() in refresh() does not come
    // back here as another edit.
    connect(newName_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setNewName(text); });
    connect(newName_, &QLineEdit::returnPressed, this, [this] { model_.createGroup(); });
    fields->addWidget(newName_, 1);
    formColumn->addLayout(fields);
    auto* formButtons = new QHBoxLayout;
    formButtons->addStretch(1);
    auto* cancel = new TextButton(QStringLiteral("Cancel"), primaryColour(this, 0.55), form);
    connect(cancel, &QAbstractButton::clicked, this, [this] { model_.cancelCreate(); });
    cancel_ = cancel;
    add_ = new QPushButton(QStringLiteral("Add"), form);
    add_->setFocusPolicy(Qt::NoFocus);
    connect(add_, &QAbstractButton::clicked, this, [this] { model_.createGroup(); });
    formButtons->addWidget(cancel);
    formButtons->addWidget(add_);
    formColumn->addLayout(formButtons);
    root->addWidget(form);

    error_ = new QLabel(this);
    error_->setFont(sizedFont(this, 11));
    error_->setWordWrap(true);
    setTextColour(error_, QColor(0xd7, 0x00, 0x15));
    root->addWidget(error_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the list take the viewport's width, so long texts wrap instead of running out sideways,
    // where no scroll bar could reach them.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* listHolder = new QWidget;
    listHolder->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listHolder);
    list_->setContentsMargins(0, 6, 0, 6);
    list_->setSpacing(0);
    empty_ = new QLabel(PinboardManagerModel::emptyText(), listHolder);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(0, 12, 0, 12);
    setTextColour(empty_, primaryColour(this, 0.55));
    list_->addWidget(empty_);
    // The stretch takes the spare height below, keeping a short list at the top.
    list_->addStretch(1);
    scroll_->setWidget(listHolder);
    root->addWidget(scroll_, 1);

    auto* hint = new QLabel(PinboardManagerModel::hintText(), this);
    hint->setFont(sizedFont(this, 10));
    hint->setWordWrap(true);
    setTextColour(hint, primaryColour(this, 0.55));
    root->addWidget(hint);

    connect(&state_, &BarState::changed, this, &PinboardManagerView::stateChanged);
    connect(&model_, &PinboardManagerModel::changed, this, &PinboardManagerView::refresh);
    // Moving the line means erasing it in one row and drawing it in another, so all rows repaint.
    connect(&groupDrag_, &ClipGroupDragState::insertionChanged, this, [this] {
        for (PinboardManagerRow* row : rows())
            row->QWidget::update();
    });
    // Builds the first rows before the manager is shown and, through refresh(), hides either the
    // new-group button or the form.
    reload();
}

PinboardManagerView::~PinboardManagerView() = default;

// Follows groups_ because the hash has no useful order.
QList<PinboardManagerRow*> PinboardManagerView::rows() const {
    QList<PinboardManagerRow*> rows;
    for (const PinboardManagerModel::Row& group : groups_) {
        if (PinboardManagerRow* row = rowsByGroup_.value(group.id))
            rows.append(row);
    }
    return rows;
}

PinboardManagerRow* PinboardManagerView::row(const ObjectID& group) const {
    return rowsByGroup_.value(group);
}

void PinboardManagerView::stateChanged(BarState::Field field) {
    switch (field) {
    case BarState::Field::reloadToken:
        reload();
        break;
    case BarState::Field::creatingPinboard:
        // Refreshes first, so the form is already visible when the deferred focus call checks it.
        refresh();
        if (state_.creatingPinboard())
            focusNewName();
        break;
    default:
        break;
    }
}

// Keeps the row widget of each group still listed, so an open rename or confirmation survives.
// With rows A, B, C and a new list C, A, D, it takes C and A out of the old hash, builds D, and is
// left with B to remove.
void PinboardManagerView::reload() {
    groups_ = model_.rows();
    QHash<ObjectID, PinboardManagerRow*> kept;
    for (const PinboardManagerModel::Row& group : std::as_const(groups_)) {
        PinboardManagerRow* row = rowsByGroup_.take(group.id);
        if (!row)
            row = new PinboardManagerRow(*this, group);
        kept.insert(group.id, row);
    }
    // Rows of groups that are gone: one of them may be the sender of the click that got here.
    for (PinboardManagerRow* gone : std::as_const(rowsByGroup_)) {
        gone->hide();
        gone->deleteLater();
    }
    rowsByGroup_ = kept;
    // Places rows from the top down, each taken out before it goes in at its index. Rows awaiting
    // deletion, the empty text and the stretch all end up behind them.
    int at = 0;
    for (const PinboardManagerModel::Row& group : std::as_const(groups_)) {
        PinboardManagerRow* row = rowsByGroup_.value(group.id);
        list_->removeWidget(row);
        list_->insertWidget(at++, row);
    }
    empty_->setVisible(groups_.isEmpty());
    // Comes last because it hands each row its new index and the count, which needs the final list
    // and hash.
    refresh();
}

// Does not read the store, so it is cheap enough to run on each model change.
void PinboardManagerView::refresh() {
    const bool creating = state_.creatingPinboard();
    newGroup_->setVisible(!creating);
    form_->setVisible(creating);
    // Setting the text moves the caret to the end, so it is written only when it differs. Typing
    // in the middle of a name keeps its place, while a form reset by the model still clears the
    // field.
    if (newName_->text() != model_.newName())
        newName_->setText(model_.newName());
    newColour_->setArgb(model_.newColour());
    add_->setEnabled(model_.canAdd());
    error_->setText(model_.error().value_or(QString()));
    error_->setVisible(model_.error().has_value());
    const int count = int(groups_.size());
    for (int i = 0; i < count; ++i) {
        if (PinboardManagerRow* row = rowsByGroup_.value(groups_[i].id))
            row->update(groups_[i], i, count);
    }
}

void PinboardManagerView::focusNewName() {
    // Waits for the next event loop pass, so that showing the form or window has finished. The
    // form may have closed by then, hence the visibility check. The window is activated because
    // focus in an inactive one receives no keys.
    QTimer::singleShot(0, this, [this] {
        if (!newName_->isVisible())
            return;
        window()->activateWindow();
        newName_->setFocus(Qt::OtherFocusReason);
    });
}

void PinboardManagerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events also arrive when a minimised window is restored; the flag limits the opening
    // steps to the first one.
    if (appeared_)
        return;
    appeared_ = true;
    // Creation may have been requested before this view existed, in which case no state change
    // arrives to move the focus.
    if (state_.creatingPinboard())
        focusNewName();
    model_.appeared();
}

void PinboardManagerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and does not close the
    // manager, so the waiting clipping and any drag are left alone.
    if (event->spontaneous())
        return;
    model_.disappeared();
    // Clears the drag along with the view; dropEvent() ignores a drop that arrives without an
    // active drag.
    groupDrag_.endDrag();
}

} // namespace brovik
