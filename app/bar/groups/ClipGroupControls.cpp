/*
 * Supplies three controls for editing clip groups: a colour swatch, a name field and a reorder
 * handle. They report through callbacks and leave storing the change to whoever set them. Swatches
 * in one window share a colour dialog, and a single owner record says which swatch its colours go
 * to; showPicker claims that record and deactivate gives it up. The handle brackets each drag with
 * a session in ClipGroupDragState, ended after the drag or by the destructor.
 */
#include "app/bar/groups/ClipGroupControls.h"

#include "app/bar/groups/ClipGroupDragState.h"
#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarSymbols.h"

#include <QAccessibleWidget>
#include <QColorDialog>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace brovik {

namespace {

const QString colourDialogName = QStringLiteral("ClipGroupColourDialog");

// The swatch the colour dialog reports to, and how the dialog stacked before a
// swatch put it in front of the bar (remembered once, given back on deactivation).
struct ColourDialogOwner {
    // A weak pointer, so a swatch that has been destroyed reads as no owner.
    QPointer<ClipGroupColourWell> well;
    std::optional<Qt::WindowFlags> previousFlags;
    // The swatch's colour when the dialog opened for it, which Escape restores.
    qint64 openingArgb = 0;
};

// One record serves the whole process although each window has its own dialog, so at most one
// swatch is active across windows.
ColourDialogOwner& colourDialogOwner() {
    static ColourDialogOwner owner;
    return owner;
}

// Escape in the colour dialog gives the swatch back the colour it had when the
// dialog opened, then closes the dialog as before.
class EscapeRestoresColour : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            ColourDialogOwner& owner = colourDialogOwner();
            // This runs before the dialog handles the key, while the swatch still owns it; closing
            // then clears the owner. An unchanged colour is left alone, so no needless change is
            // reported.
            if (ClipGroupColourWell* well = owner.well; well && well->argb() != owner.openingArgb)
                well->restore(owner.openingArgb);
        }
        return QObject::eventFilter(watched, event);
    }
};

QColor tertiaryLabel(const QWidget* widget) {
    return primaryColour(widget, 0.3);
}

// Three lines, 3 apart and inset by 3: in an 18 x 28 handle they lie at y 11, 14 and 17, from x 3
// to 15.
void paintHandleLines(QPainter& painter, const QRectF& bounds, const QColor& colour) {
    painter.setPen(QPen(colour, 1));
    const double middle = bounds.center().y();
    for (const double y : {middle - 3, middle, middle + 3})
        painter.drawLine(QPointF(bounds.left() + 3, y), QPointF(bounds.right() - 3, y));
}

// The handle as assistive technologies see it: a grip with two named actions.
class DragHandleAccessible : public QAccessibleWidget {
public:
    explicit DragHandleAccessible(ClipGroupDragHandle* handle)
        : QAccessibleWidget(handle, QAccessible::Grip) {}

    static QString moveUpName() { return QStringLiteral("Move up"); }
    static QString moveDownName() { return QStringLiteral("Move down"); }

    QStringList actionNames() const override { return {moveUpName(), moveDownName()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        auto* handle = static_cast<ClipGroupDragHandle*>(widget());
        // An unknown name selects the empty function, which the test below skips. It is a static
        // object because `action` is a reference and needs something that outlives the expression.
        const std::function<void()>& action = name == moveUpName()     ? handle->moveUp
                                              : name == moveDownName() ? handle->moveDown
                                                                       : noAction();
        if (action)
            action();
    }

private:
    static const std::function<void()>& noAction() {
        static const std::function<void()> none;
        return none;
    }
};

// Returning null for other classes leaves them to the remaining accessibility factories.
QAccessibleInterface* dragHandleAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(ClipGroupDragHandle::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new DragHandleAccessible(static_cast<ClipGroupDragHandle*>(object));
    return nullptr;
}

} // namespace

// MARK: - Colour well

ClipGroupColourWell::ClipGroupColourWell(QWidget* parent)
    : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Choose any clip group colour"));
    setAccessibleName(QStringLiteral("Choose clip group colour"));
    connect(this, &QAbstractButton::clicked, this, &ClipGroupColourWell::showPicker);
}

ClipGroupColourWell::~ClipGroupColourWell() {
    deactivate();
}

// Changes only what is shown. The `changed` callback is left to pick and restore, so setting a
// colour from outside does not echo back.
void ClipGroupColourWell::setArgb(qint64 argb) {
    if (argb_ == argb)
        return;
    argb_ = argb;
    update();
}

void ClipGroupColourWell::setCircular(bool circular) {
    circular_ = circular;
    update();
}

// The dialog is found by name among the window's direct children, so no pointer to it has to be
// kept up to date when the window is destroyed.
QColorDialog* ClipGroupColourWell::colourDialog(const QWidget* window) {
    return window ? window->findChild<QColorDialog*>(colourDialogName, Qt::FindDirectChildrenOnly) : nullptr;
}

bool ClipGroupColourWell::isActive() const {
    return colourDialogOwner().well == this;
}

// Any other owner is deactivated first, which also puts its dialog's window flags back before this
// swatch records them.
void ClipGroupColourWell::showPicker() {
    ColourDialogOwner& owner = colourDialogOwner();
    if (owner.well && owner.well != this)
        owner.well->deactivate(); // one swatch at a time
    QWidget* bar = window();
    QColorDialog* dialog = colourDialog(bar);
    if (!dialog) {
        // A window of its own in front of the bar, closed with the bar's window.
        dialog = new QColorDialog(bar);
        dialog->setObjectName(colourDialogName);
        dialog->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::NoButtons);
        dialog->setModal(false);
        // The handlers look the owner up when they run instead of capturing this swatch, because
        // the dialog outlives one use and later serves others.
        connect(dialog, &QColorDialog::currentColorChanged, dialog, [](const QColor& colour) {
            if (ClipGroupColourWell* well = colourDialogOwner().well)
                well->pick(colour);
        });
        dialog->installEventFilter(new EscapeRestoresColour(dialog));
        connect(dialog, &QDialog::finished, dialog, [] {
            if (ClipGroupColourWell* well = colourDialogOwner().well)
                well->deactivate();
        });
    }
    owner.well = this;
    // Later picks overwrite argb_, so the colour to go back to is kept apart from it.
    owner.openingArgb = argb_;
    {
        // Showing the swatch's colour is no pick.
        const QSignalBlocker quiet(dialog);
        dialog->setCurrentColor(GroupTabs::colour(argb_));
    }
    // Read before the flag below is added. A second click on the active swatch finds a value here
    // and keeps it, so the changed flags are never taken for the original ones.
    if (!owner.previousFlags)
        owner.previousFlags = dialog->windowFlags();
    // Changing a window flag hides the window, so an already raised dialog is spared that, and
    // show has to come afterwards.
    if (!dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Does nothing unless this swatch is the owner, so it can be called from the destructor, on hiding
// and when the dialog finishes. The owner is cleared first, which makes a nested call return at
// once.
void ClipGroupColourWell::deactivate() {
    ColourDialogOwner& owner = colourDialogOwner();
    if (owner.well != this)
        return;
    owner.well = nullptr;
    QWidget* bar = window();
    QColorDialog* dialog = colourDialog(bar);
    if (!dialog)
        return;
    // Read before the dialog is hidden, to tell whether there was a dialog in front of the bar at
    // all.
    const bool wasShown = dialog->isVisible();
    dialog->hide();
    if (owner.previousFlags) {
        dialog->setWindowFlags(*owner.previousFlags);
        owner.previousFlags.reset();
    }
    // A bar that is itself hidden must not be raised or activated, as when its hiding is what
    // brought us here.
    if (wasShown && bar->isVisible()) {
        // The bar stacks in front again and takes the keyboard back.
        bar->raise();
        bar->activateWindow();
    }
}

// Takes the packed value as it is, without a trip through QColor, so exactly the opening value is
// reported back.
void ClipGroupColourWell::restore(qint64 argb) {
    setArgb(argb);
    if (changed)
        changed(argb);
}

void ClipGroupColourWell::pick(const QColor& colour) {
    const std::optional<qint64> packed = GroupTabs::packedARGB(colour);
    // A colour that cannot be packed is ignored, and the swatch keeps the one it has.
    if (!packed)
        return;
    setArgb(*packed);
    if (changed)
        changed(*packed);
}

void ClipGroupColourWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the 1 wide outline on whole pixels. A circular swatch 20 high
    // thus has a box of 19 and a radius of 9.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = circular_ ? box.height() / 2 : 4;
    painter.setBrush(GroupTabs::colour(argb_));
    painter.setPen(QPen(primaryColour(this, isDown() ? 0.4 : 0.18), 1));
    painter.drawRoundedRect(box, radius, radius);
}

void ClipGroupColourWell::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    deactivate(); // a swatch that goes takes the dialog with it
}

// MARK: - Rename field

ClipGroupRenameField::ClipGroupRenameField(QWidget* parent)
    : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("Clip group name"));
    setAccessibleName(QStringLiteral("Clip group name"));
    setFixedHeight(24);
    setMinimumWidth(55);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    // textEdited comes from the user's typing and not from setText, so syncText does not trigger
    // `edited`.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (edited)
            edited(text);
    });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (save)
            save();
    });
}

void ClipGroupRenameField::syncText(const QString& text) {
    // Setting equal text would still move the cursor and drop the selection, which would disturb
    // someone typing.
    if (this->text() != text)
        setText(text);
}

void ClipGroupRenameField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    // Once on screen (the layout has placed it), take the keyboard with the whole name selected.
    QTimer::singleShot(0, this, [this] {
        // The field may have been hidden again before the timer fired; it must not take the
        // keyboard then.
        if (!isVisible())
            return;
        window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
        selectAll();
    });
}

// MARK: - Drag handle

ClipGroupDragHandle::ClipGroupDragHandle(ClipGroupDragState& drag, QWidget* parent)
    : QWidget(parent)
    , drag_(&drag) {
    // The static's initializer runs once, so the factory is installed with the first handle and
    // not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&dragHandleAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("Drag to reorder"));
    setFixedSize(18, 28);
}

// Covers a handle destroyed while its drag is still running, where startDrag returns early without
// ending the session.
ClipGroupDragHandle::~ClipGroupDragHandle() {
    if (session_ && drag_)
        drag_->endDrag(session_);
}

void ClipGroupDragHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintHandleLines(painter, QRectF(rect()), tertiaryLabel(this));
}

void ClipGroupDragHandle::mousePressEvent(QMouseEvent* event) {
    // A press with another button leaves no press point, so moving the mouse then starts no drag.
    if (event->button() == Qt::LeftButton)
        pressPoint_ = event->position();
    event->accept();
}

void ClipGroupDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    pressPoint_.reset();
    event->accept();
}

void ClipGroupDragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPoint_ || !ClipGroupDragState::shouldStartDrag(*pressPoint_, event->position()))
        return;
    pressPoint_.reset(); // one drag per press
    startDrag();
}

// Blocks in exec until the drop or cancellation. The session is opened before that, so the drag
// state knows of the drag while targets are being hovered.
void ClipGroupDragHandle::startDrag() {
    session_ = drag_ ? std::optional<QUuid>(drag_->beginDrag()) : std::nullopt;
    auto* data = new QMimeData;
    data->setData(ClipGroupDragState::mimeType(), token.toUtf8());
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and painted in logical ones: at a ratio of 2 it holds
    // 36 x 56 pixels for an 18 x 28 image.
    QPixmap image(QSize(18, 28) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintHandleLines(painter, QRectF(0, 0, 18, 28), primaryColour(this, 0.6));
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(image);
    // The middle of the 18 x 28 image, so the pointer holds it at its centre.
    drag->setHotSpot(QPoint(9, 14));
    // Events keep running during exec, and a drop may rebuild the rows and delete this handle. No
    // member may be touched afterwards until this pointer has been checked.
    const QPointer<ClipGroupDragHandle> self(this);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (!self)
        return;
    // Dropped elsewhere or cancelled: the insertion line goes with the drag.
    if (session_ && drag_)
        drag_->endDrag(session_);
    session_.reset();
}

} // namespace brovik
