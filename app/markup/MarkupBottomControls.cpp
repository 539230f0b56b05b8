/*
 * Builds three small bars of widgets and keeps them in step with their values. The zoom control
 * and the canvas status hold no value of their own: they read the model and refresh whenever it
 * emits changed. The opacity control keeps its value itself and reports it through opacityChanged.
 * Sliders hold integers, so values are scaled on the way in and out, and refreshes block the
 * slider's signals so that showing a value does not count as the user setting it.
 */
#include "app/markup/MarkupBottomControls.h"

#include "app/markup/EditorToolButton.h"
#include "app/markup/MarkupControlsModel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace brovik {

namespace {

// The zoom slider in thousandths of a power of two.
constexpr double zoomUnits = 1000;

// A fixed-pitch font keeps the digits from shifting as values change. The label has no parent yet;
// it gets one when the caller adds it to a layout.
QLabel* monospacedLabel(int pixelSize) {
    auto* label = new QLabel;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

} // namespace

ImageZoomControl::ImageZoomControl(MarkupControlsModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , slider_(new QSlider(Qt::Horizontal))
    , percent_(monospacedLabel(12)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* icon = new QLabel;
    icon->setPixmap(EditorToolButton::iconFor(QStringLiteral("minus.magnifyingglass")).pixmap(14, 14));
    row->addWidget(icon);
    slider_->setFixedWidth(100);
    slider_->setAccessibleName(QStringLiteral("Image zoom"));
    slider_->setToolTip(
        QStringLiteral("Drag to zoom in or out. You can also hold Alt or Ctrl and scroll over the image."));
    // The division is in floating point: a slider value of -1500 becomes position -1.5, a zoom of
    // about 35 %. The model limits the zoom, and its changed signal then brings the result back
    // through refresh().
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { model_.setZoomSliderPosition(value / zoomUnits); });
    row->addWidget(slider_);
    percent_->setMinimumWidth(34);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(percent_);
    auto* fit = new QToolButton;
    fit->setAutoRaise(true);
    fit->setIcon(EditorToolButton::iconFor(QStringLiteral("arrow.down.right.and.arrow.up.left")));
    // Without a theme icon the button would be blank, so it shows a word instead.
    if (fit->icon().isNull())
        fit->setText(QStringLiteral("Fit"));
    fit->setAccessibleName(QStringLiteral("Fit image to window"));
    fit->setToolTip(QStringLiteral("Fit the entire image to the window."));
    connect(fit, &QToolButton::clicked, this, [this] { model_.fitToWindow(); });
    row->addWidget(fit);
    setFixedHeight(30);
    connect(&model_, &MarkupControlsModel::changed, this, &ImageZoomControl::refresh);
    refresh();
}

void ImageZoomControl::refresh() {
    // Both setRange and setValue can emit valueChanged, which would write the rounded position
    // back as a new zoom: 0.37 is shown as -1434, and that reads back as about 0.3701.
    const QSignalBlocker blocker(slider_);
    // The lower end is rounded down so that the slider reaches the model's minimum: for a zoom of
    // 0.1, -3321.9 becomes -3322. The range is renewed on each refresh because the minimum depends
    // on the fitted zoom.
    slider_->setRange(int(std::floor(model_.zoomSliderMinimum() * zoomUnits)),
                      int(std::lround(model_.zoomSliderMaximum() * zoomUnits)));
    // During a drag the handle stays where the user holds it; only the percentage follows the
    // model.
    if (!slider_->isSliderDown())
        slider_->setValue(int(std::lround(model_.zoomSliderPosition() * zoomUnits)));
    percent_->setText(model_.zoomPercentText());
    // Drops the percent sign and spells it out for screen readers: "150%" becomes "150 percent".
    slider_->setAccessibleDescription(model_.zoomPercentText().chopped(1) + QStringLiteral(" percent"));
}

WindowOpacityControl::WindowOpacityControl(QWidget* parent)
    : QWidget(parent)
    , button_(new QToolButton)
    , popover_(new QFrame(this, Qt::Popup))
    , slider_(new QSlider(Qt::Horizontal))
    , percent_(monospacedLabel(12)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_->setAutoRaise(true);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setIcon(EditorToolButton::iconFor(QStringLiteral("circle.lefthalf.filled")));
    button_->setToolTip(
        QStringLiteral("Adjust transparency for the entire window so you can see the app behind it."));
    button_->setAccessibleName(QStringLiteral("Window opacity"));
    row->addWidget(button_);

    popover_->setFrameShape(QFrame::StyledPanel);
    popover_->setFixedWidth(240);
    auto* content = new QVBoxLayout(popover_);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Window Opacity"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    content->addWidget(title);
    auto* sliderRow = new QHBoxLayout;
    // Percent in steps of 5: 5 to 20 stand for 25 % to 100 %.
    slider_->setRange(5, 20);
    slider_->setAccessibleName(QStringLiteral("Window opacity"));
    // Connected after the range is set: raising the slider from its initial 0 to 5 would otherwise
    // arrive here as a request for 25 %.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { setOpacity(value / 20.0); });
    sliderRow->addWidget(slider_);
    percent_->setFixedWidth(42);
    sliderRow->addWidget(percent_);
    content->addLayout(sliderRow);
    auto* reset = new QPushButton(QStringLiteral("Reset to 100%"));
    reset->setToolTip(QStringLiteral("Make the window fully opaque again."));
    connect(reset, &QPushButton::clicked, this, [this] { setOpacity(1); });
    content->addWidget(reset);

    connect(button_, &QToolButton::clicked, this, [this] {
        popover_->adjustSize();
        // Moves up from the button's top-left corner by the popover's height, so that it opens
        // above the button.
        popover_->move(button_->mapToGlobal(QPoint(0, -popover_->sizeHint().height())));
        popover_->show();
    });
    refresh();
}

// Shared by the slider, the reset button and outside callers. The value is snapped before the
// comparison, so a request that lands on the current step, such as 0.62 while at 0.6, emits
// nothing.
void WindowOpacityControl::setOpacity(double opacity) {
    const double snapped = MarkupControlsModel::snappedOpacity(opacity);
    if (snapped == opacity_)
        return;
    opacity_ = snapped;
    // The widgets are updated before the signal, so listeners find them showing the new value.
    refresh();
    emit opacityChanged(opacity_);
}

void WindowOpacityControl::refresh() {
    const QString text = MarkupControlsModel::opacityPercentText(opacity_);
    button_->setText(text);
    percent_->setText(text);
    const QSignalBlocker blocker(slider_);
    // Inverse of the slider's handler: 0.6 becomes 12, which reads back as 0.6.
    slider_->setValue(int(std::lround(opacity_ * 20)));
}

ImageCanvasStatus::ImageCanvasStatus(MarkupControlsModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , size_(monospacedLabel(11))
    , edited_(new QWidget) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 0, 0);
    row->setSpacing(8);
    size_->setToolTip(QStringLiteral("Image width and height in pixels."));
    row->addWidget(size_);
    auto* badge = new QHBoxLayout(edited_);
    badge->setContentsMargins(0, 0, 0, 0);
    badge->setSpacing(8);
    auto* dot = new QLabel(QStringLiteral("\u25CF"));
    dot->setStyleSheet(QStringLiteral("color: palette(highlight); font-size: 4pt;"));
    badge->addWidget(dot);
    auto* word = new QLabel(QStringLiteral("Edited"));
    QFont small = word->font();
    small.setPixelSize(11);
    word->setFont(small);
    badge->addWidget(word);
    edited_->setToolTip(QStringLiteral("Choose Copy to copy these edits and save them back to Pandelworth."));
    row->addWidget(edited_);
    connect(&model_, &MarkupControlsModel::changed, this, &ImageCanvasStatus::refresh);
    // Must come after edited_ has joined the layout and so has a parent; setVisible(true) on a
    // widget without one would open it as a separate window.
    refresh();
}

void ImageCanvasStatus::refresh() {
    size_->setText(model_.cropSizeText());
    edited_->setVisible(model_.showsEditedBadge());
    // The accessible name repeats the badge in words, since it is otherwise only visible.
    setAccessibleName(model_.cropSizeText() +
                      (model_.showsEditedBadge() ? QStringLiteral(", Edited") : QString()));
}

} // namespace brovik
