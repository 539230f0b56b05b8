/*
 * Builds the toolbar row, its appearance popover and the text sheet over one shared controls
 * model. Input travels from a widget's signal to a model call; the model's changed signal then
 * runs the toolbar's refresh, which reads the values back into the widgets and passes the refresh
 * on to the popover, while it is visible, and to the sheet. Those two do not listen to the model
 * themselves, so they depend on the toolbar for updates. The model is held by reference and must
 * outlive the widgets.
 */
#include "app/markup/MarkupToolbar.h"

#include "app/markup/EditorToolButton.h"
#include "app/markup/MarkupControlsModel.h"
#include "app/markup/PinnedImageDocument.h"
#include "app/windowing/SheetDialog.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovik {

namespace {

// The slider works in hundredths of a pixel, so widths have no step.
constexpr int sliderUnits = 100;

// Paints at double resolution in logical units: size 20 gives a pixmap of 40 by 40 pixels and a
// circle from 0.5 to 19.5. The half-unit inset keeps the outline, which is 1 wide, from being cut
// off at the border.
QIcon colourDot(const QColor& color, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(QPen(QColor(0, 0, 0, 38), 1));
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    return QIcon(pixmap);
}

// Shared by the toolbar and the popover. Pressing the handle opens a width drag in the model,
// value changes feed it and the release closes it, which is what makes a whole drag one undo step.
// Positions run from 100 to 6400 for widths of 1 to 64 pixels.
QSlider* widthSlider(MarkupControlsModel& model, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(1 * sliderUnits, 64 * sliderUnits);
    QObject::connect(slider, &QSlider::sliderPressed, parent, [&model] { model.beginWidthDrag(); });
    QObject::connect(slider, &QSlider::sliderReleased, parent, [&model] { model.endWidthDrag(); });
    QObject::connect(slider, &QSlider::valueChanged, parent, [&model, slider](int value) {
        // While the handle is held, each new value goes to the model. Other changes, such as those
        // from the keyboard or the wheel, go through when they differ from the model by at least a
        // hundredth of a pixel: with a width of 4.7, position 470 is ignored and 480 sets 4.8.
        if (qAbs(model.lineWidth() * sliderUnits - value) >= 1 || slider->isSliderDown())
            model.dragWidth(double(value) / sliderUnits);
    });
    return slider;
}

// Shows a width from the model without sending it back. A slider being held is left alone, so a
// refresh caused by the drag does not move the handle under the pointer.
void setSliderQuietly(QSlider* slider, double width) {
    if (slider->isSliderDown())
        return;
    // Without the blocker, setValue would emit valueChanged and could alter the model: a width of
    // 80 is clamped to position 6400 and would be written back as 64.
    const QSignalBlocker blocker(slider);
    slider->setValue(int(std::lround(width * sliderUnits)));
}

} // namespace

// As a popup window it closes on a click outside it. The labels and buttons are created without a
// parent and come to belong to the popover through its layouts.
AnnotationAppearancePopover::AnnotationAppearancePopover(MarkupControlsModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , model_(model)
    , title_(new QLabel)
    , widthLabel_(new QLabel) {
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(232);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(16);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    layout->addWidget(title_);

    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(8);
    for (const MarkupControlsModel::Swatch& swatch : MarkupControlsModel::palette()) {
        auto* button = new QToolButton;
        button->setAutoRaise(true);
        button->setIcon(colourDot(swatch.color, 20));
        button->setIconSize(QSize(20, 20));
        button->setToolTip(swatch.name);
        button->setAccessibleName(swatch.name);
        connect(button, &QToolButton::clicked, this,
                [this, color = swatch.color] { model_.chooseColor(color); });
        swatches->addWidget(button);
    }
    layout->addLayout(swatches);
    auto* custom = new QPushButton(QStringLiteral("Custom colour"));
    connect(custom, &QPushButton::clicked, this, [this] {
        const QColor picked = QColorDialog::getColor(model_.color(), this, QStringLiteral("Custom colour"));
        // The colour dialog returns an invalid colour when it is cancelled, and the current colour
        // then stays.
        if (picked.isValid())
            model_.chooseColor(picked);
    });
    layout->addWidget(custom);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addWidget(widthLabel_);
    slider_ = widthSlider(model_, this);
    slider_->setAccessibleName(QStringLiteral("Stroke width"));
    layout->addWidget(slider_);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(6);
    for (const int width : MarkupControlsModel::widthPresets()) {
        auto* button = new QPushButton(MarkupControlsModel::presetLabel(width));
        button->setFixedHeight(30);
        button->setCheckable(true);
        button->setToolTip(MarkupControlsModel::presetHelp(width));
        connect(button, &QPushButton::clicked, this, [this, width] { model_.choosePreset(width); });
        // Keyed by width, so that refresh can ask the model about each preset without a second
        // list.
        presets_.insert(width, button);
        presets->addWidget(button);
    }
    layout->addLayout(presets);
    refresh();
}

// Expects the whole popover to be built. The toolbar calls it just before showing the popover and
// again on model changes while it is open.
void AnnotationAppearancePopover::refresh() {
    title_->setText(model_.appearanceTitle());
    widthLabel_->setText(model_.strokeWidthText());
    setSliderQuietly(slider_, model_.lineWidth());
    for (auto it = presets_.cbegin(); it != presets_.cend(); ++it)
        it.value()->setChecked(model_.isPresetSelected(it.key()));
}

AnnotationTextSheet::AnnotationTextSheet(MarkupControlsModel& model, QWidget* parent)
    : QDialog(parent)
    , model_(model)
    , field_(new QLineEdit)
    , add_(new QPushButton(QStringLiteral("Add"))) {
    // The window's title says what it is for; the sheet repeats nothing of it.
    setWindowTitle(QStringLiteral("Add Text"));
    SheetDialog::attach(*this);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    field_->setPlaceholderText(QStringLiteral("Text to place on the image"));
    layout->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(cancel);
    add_->setDefault(true);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    // textEdited fires for typing but not for setText, so the text that refresh writes into the
    // field does not come back as an edit.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setTextDraft(text); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Adding does not close the dialog here; the sheet goes away when refresh finds that the model
    // no longer wants it shown.
    connect(add_, &QPushButton::clicked, this, [this] { model_.addText(); });
    // Escape, the close button and Cancel all close the sheet, keeping the text.
    connect(this, &QDialog::rejected, this, [this] { model_.cancelText(); });
}

// Makes the dialog follow the model, including whether it is open. The visibility checks let it
// run on every change without opening or hiding the sheet twice.
void AnnotationTextSheet::refresh() {
    // Equal text is not written again, because setText moves the cursor to the end and would
    // disturb typing in the middle of the line.
    if (field_->text() != model_.textDraft())
        field_->setText(model_.textDraft());
    add_->setEnabled(model_.canAddText());
    if (model_.isTextSheetShown() && !isVisible()) {
        // open returns at once, unlike exec, so the refresh can finish while the sheet is up.
        open();
        field_->setFocus();
    } else if (!model_.isTextSheetShown() && isVisible()) {
        // hide does not emit rejected, so a sheet closed by the model does not call cancelText as
        // well.
        hide();
    }
}

MarkupToolbar::MarkupToolbar(MarkupControlsModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(6);
    for (const QList<PinnedImageTool>& group : MarkupControlsModel::toolGroups()) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("markupToolGroup"));
        // The selector names the box, so the background and the rounded corners do not spread to
        // the buttons inside it.
        box->setStyleSheet(QStringLiteral(
            "#markupToolGroup { border-radius: 10px; background: rgba(128, 128, 128, 0.09); }"));
        auto* buttons = new QHBoxLayout(box);
        buttons->setContentsMargins(3, 3, 3, 3);
        buttons->setSpacing(2);
        for (const PinnedImageTool tool : group) {
            auto* button =
                new EditorToolButton(PinnedImageTools::symbolName(tool), PinnedImageTools::title(tool),
                                     MarkupControlsModel::toolHelp(tool));
            connect(button, &QToolButton::clicked, this, [this, tool] { model_.chooseTool(tool); });
            // The enum value serves as the key; refresh casts it back to the tool, and toolButton
            // looks buttons up by the same number.
            toolButtons_.insert(int(tool), button);
            buttons->addWidget(button);
        }
        row->addWidget(box);
    }

    appearanceButton_ = new QToolButton;
    appearanceButton_->setAutoRaise(true);
    appearanceButton_->setToolTip(
        QStringLiteral("Choose colour and stroke width, stroke width for the selected annotation."));
    appearanceButton_->setAccessibleName(QStringLiteral("Annotation appearance"));
    appearanceButton_->setIconSize(QSize(16, 16));
    appearanceButton_->setArrowType(Qt::NoArrow);
    popover_ = new AnnotationAppearancePopover(model_, this);
    connect(appearanceButton_, &QToolButton::clicked, this, [this] {
        // A hidden popover is not kept up to date, so it is refreshed first. The size must be
        // settled before its width is used for centring: a button 24 wide at x = 300 puts a
        // popover of 232 at 300 + (24 - 232) / 2 = 196, and both are centred on 312.
        popover_->refresh();
        popover_->adjustSize();
        const QPoint below = appearanceButton_->mapToGlobal(QPoint(0, appearanceButton_->height()));
        popover_->move(below.x() + (appearanceButton_->width() - popover_->width()) / 2, below.y());
        popover_->show();
    });
    row->addWidget(appearanceButton_);

    thickness_ = new QWidget;
    thickness_->setToolTip(
        QStringLiteral("Adjust the thickness of the selected mark, or the next mark you draw."));
    auto* thicknessRow = new QHBoxLayout(thickness_);
    thicknessRow->setContentsMargins(0, 0, 0, 0);
    thicknessRow->setSpacing(4);
    auto* word = new QLabel(QStringLiteral("Width"));
    QFont small = word->font();
    small.setPixelSize(11);
    small.setWeight(QFont::Medium);
    word->setFont(small);
    thicknessRow->addWidget(word);
    slider_ = widthSlider(model_, this);
    slider_->setFixedWidth(64);
    slider_->setAccessibleName(QStringLiteral("Annotation thickness"));
    thicknessRow->addWidget(slider_);
    widthValue_ = new QLabel;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    widthValue_->setFont(mono);
    // A fixed width keeps the controls from shifting when the number gains or loses a digit.
    widthValue_->setFixedWidth(22);
    thicknessRow->addWidget(widthValue_);
    row->addWidget(thickness_);
    // The stretch takes up the spare room and pushes undo and redo to the right end.
    row->addStretch(1);

    undo_ = new EditorToolButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo edit"),
                                 QStringLiteral("Undo the last edit (Ctrl+Z)."));
    redo_ = new EditorToolButton(QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo edit"),
                                 QStringLiteral("Redo the last edit (Shift+Ctrl+Z)."));
    connect(undo_, &QToolButton::clicked, this, [this] { model_.undo(); });
    connect(redo_, &QToolButton::clicked, this, [this] { model_.redo(); });
    auto* history = new QHBoxLayout;
    history->setSpacing(2);
    history->addWidget(undo_);
    history->addWidget(redo_);
    row->addLayout(history);

    sheet_ = new AnnotationTextSheet(model_, this);
    setFixedHeight(64);
    connect(&model_, &MarkupControlsModel::changed, this, &MarkupToolbar::refresh);
    // Must come last: refresh uses the popover, the sheet and the buttons, whose pointers hold
    // nothing usable until they are created above.
    refresh();
}

void MarkupToolbar::refresh() {
    for (auto it = toolButtons_.cbegin(); it != toolButtons_.cend(); ++it)
        it.value()->setSelected(model_.isToolSelected(PinnedImageTool(it.key())));
    const bool locked = model_.isAppearanceLocked();
    appearanceButton_->setEnabled(!locked);
    appearanceButton_->setIcon(colourDot(model_.color(), 16));
    // Disabling the container also disables the slider and the labels inside it.
    thickness_->setEnabled(!locked);
    setSliderQuietly(slider_, model_.lineWidth());
    widthValue_->setText(model_.widthText());
    undo_->setEnabled(model_.canUndo());
    redo_->setEnabled(model_.canRedo());
    if (popover_->isVisible())
        popover_->refresh();
    // Called even while the sheet is hidden, since this call is also what opens it.
    sheet_->refresh();
}

} // namespace brovik
