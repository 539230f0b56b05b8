/*
 * Shows a running scrolling capture in a floating panel: a live preview with an arrow over it, the
 * size, a message and two buttons. Data flows one way, from the controller's `changed` signal
 * through refresh(), which takes a content snapshot and writes it into the widgets. Clicks go back
 * to the controller through a snapshot of their own. The preview paints the picture itself and
 * places its waiting note and arrow badge by hand, outside any layout.
 */
#include "app/capture/scrolling/ScrollingCapturePanel.h"

#include "app/capture/flow/ScreenCaptureController.h"
#include "app/capture/scrolling/ScrollingCapturePanelContent.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace brovik {

namespace {

constexpr int badgeSide = 62;
// Kept free on each side of the picture, so 28 go off both the width and the height.
constexpr double previewInset = 14;

QPainterPath roundedShape(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The pixel size replaces whatever size the base font has, so the text stays in proportion to the
// panel's fixed margins.
QFont sizedFont(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// A plain frame line is drawn in the foreground colour, so the Mid role is what mutes it. The
// parent owns the line.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Animations are the desktop's general interface effect here: off means reduced motion.
bool reducedMotion() {
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

} // namespace

// The opacity set here is the resting one. Under reduced motion the constructor returns before an
// animation is made and the badge keeps it; otherwise each animation value overwrites it.
ScrollDirectionBadgeView::ScrollDirectionBadgeView(ScrollCaptureDirection direction, bool reduceMotion,
                                                   QWidget* parent)
    : QWidget(parent)
    , direction_(direction)
    , opacity_(ScrollDirectionBadge::opacity(reduceMotion, false)) {
    // Lets the mouse reach the preview underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(badgeSide, badgeSide);
    setAccessibleName(ScrollDirectionBadge::label(direction));
    if (reduceMotion)
        return;
    pulse_ = new QVariantAnimation(this);
    pulse_->setStartValue(ScrollDirectionBadge::dimOpacity);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(ScrollDirectionBadge::pulseMilliseconds);
    pulse_->setEasingCurve(QEasingCurve::InOutSine);
    // Minus one repeats without end; as a child of the badge, the animation goes when the badge is
    // deleted.
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
    // Back and forth: every other run goes the other way.
    connect(pulse_, &QVariantAnimation::currentLoopChanged, this, [this] {
        // Without the flip each loop would jump from 1.0 back to the dim value. With it, a full
        // cycle of dim, bright and dim takes two loops, twice the set duration.
        pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward
                                 ? QAbstractAnimation::Backward
                                 : QAbstractAnimation::Forward);
    });
    pulse_->start();
}

bool ScrollDirectionBadgeView::pulsing() const {
    return pulse_ && pulse_->state() == QAbstractAnimation::Running;
}

void ScrollDirectionBadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to all drawing that follows, so the plate and the arrow fade together.
    painter.setOpacity(opacity_);
    // One pixel in from each edge, 60 of the 62 pixels, which leaves room for the smoothed rim.
    const QRectF badge = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.fillPath(roundedShape(badge, 18), QColor(0, 0, 0, int(255 * 0.72)));
    // The arrow: a shaft and a head, pointing the way to scroll.
    const QPointF centre = badge.center();
    // The y axis grows downwards. For down, the centre at 31 puts the tip at 44 and the ends of
    // the head at 34; for up, the tip is at 18 and the ends are at 28.
    const double sign = direction_ == ScrollCaptureDirection::down ? 1 : -1;
    QPen pen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF tip = centre + QPointF(0, 13 * sign);
    painter.drawLine(centre - QPointF(0, 13 * sign), tip);
    painter.drawPolyline(QPolygonF({tip + QPointF(-10, -10 * sign), tip, tip + QPointF(10, -10 * sign)}));
}

ScrollingPreviewView::ScrollingPreviewView(QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(
        QCoreApplication::translate("ScrollingCapturePanel", "Live preview of the captured image"));
    // Sits in no layout of the preview; resizeEvent() sizes and centres it.
    waiting_ = new QWidget(this);
    auto* column = new QVBoxLayout(waiting_);
    column->setSpacing(10);
    auto* spinner = new QProgressBar(waiting_);
    spinner->setRange(0, 0); // busy
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 6);
    auto* text =
        new QLabel(QCoreApplication::translate("ScrollingCapturePanel", "Preparing preview…"), waiting_);
    text->setFont(sizedFont(font(), 11));
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    // Read once, so a later change of the desktop setting does not reach the badges this view
    // makes.
    reduceMotion_ = reducedMotion();
}

void ScrollingPreviewView::setImage(const QImage& image) {
    image_ = image;
    // A null image brings the waiting note back, so the preview can also be cleared.
    waiting_->setVisible(image_.isNull());
    update();
}

bool ScrollingPreviewView::showsSpinner() const {
    return image_.isNull();
}

void ScrollingPreviewView::setDirection(std::optional<ScrollCaptureDirection> direction) {
    // refresh() calls this on every change of the controller; replacing an equal badge would
    // restart its pulse each time.
    if (badge_ && direction && badge_->direction() == *direction)
        return;
    // A new direction is a new badge, whose pulse starts afresh.
    if (badge_)
        delete badge_.data();
    // Without a direction the old badge is gone and none takes its place.
    if (direction) {
        badge_ = new ScrollDirectionBadgeView(*direction, reduceMotion_, this);
        placeBadge();
        // A child made after its parent became visible stays hidden until it is shown.
        badge_->show();
    }
}

// Fits the whole picture into the inset area, keeps its proportions and centres it. In a view of
// 328 x 528 the room is 300 x 500, so a 480 x 1200 picture becomes 200 x 500 at (64, 14).
QRectF ScrollingPreviewView::imageRect() const {
    if (image_.isNull())
        return {};
    // The lower bound of 1 keeps the room positive when the view is smaller than its insets.
    const QSizeF room(std::max(width() - 2 * previewInset, 1.0), std::max(height() - 2 * previewInset, 1.0));
    const QSizeF fitted = QSizeF(image_.size()).scaled(room, Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void ScrollingPreviewView::placeBadge() {
    if (badge_)
        badge_->move((width() - badge_->width()) / 2, (height() - badge_->height()) / 2);
}

void ScrollingPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Comes first because the centring uses the size it sets.
    waiting_->adjustSize();
    waiting_->move((width() - waiting_->width()) / 2, (height() - waiting_->height()) / 2);
    placeBadge();
}

void ScrollingPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::WindowText);
    // A trace of the text colour darkens a light theme and lightens a dark one.
    fill.setAlphaF(0.035f);
    painter.fillRect(rect(), fill);
    if (image_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = imageRect();
    // The shadow, painted first so that the picture covers all but its rim: 1 pixel at the sides
    // and 3 below.
    painter.fillRect(target.translated(0, 2).adjusted(-1, -1, 1, 1), QColor(0, 0, 0, int(255 * 0.12)));
    painter.drawImage(target, image_);
}

ScrollingCapturePanel::ScrollingCapturePanel(ScreenCaptureController& controller, QWidget* parent)
    : CaptureFloatingPanel(parent)
    , controller_(&controller) {
    setWindowTitle(QStringLiteral("Pandelworth scrolling capture"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    header->setToolTip(tr("Drag this panel to move it."));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(10);
    auto* symbol = new QLabel(header);
    // Falls back to a second theme icon; if the theme has neither, the label is hidden and takes
    // no room in the row.
    QIcon icon = QIcon::fromTheme(QStringLiteral("zoom-select"));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("camera-photo"));
    symbol->setPixmap(icon.pixmap(16, 16));
    symbol->setVisible(!icon.isNull());
    auto* title = new QLabel(tr("Scrolling capture"), header);
    title->setFont(sizedFont(font(), 13, QFont::DemiBold));
    auto* handle = new QLabel(QStringLiteral("\u2725"), header);
    handle->setFont(sizedFont(font(), 11));
    handle->setForegroundRole(QPalette::PlaceholderText);
    handle->setAccessibleName(tr("Drag panel to move"));
    headerRow->addWidget(symbol);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(handle);
    column->addWidget(header);
    column->addWidget(divider(this));

    // Preview.
    preview_ = new ScrollingPreviewView(this);
    preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The only row with a stretch, so extra height goes to the preview.
    column->addWidget(preview_, 1);

    // Status row.
    auto* status = new QWidget(this);
    status->setForegroundRole(QPalette::PlaceholderText);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(16, 10, 16, 10);
    auto* live = new QLabel(tr("LIVE PREVIEW"), status);
    QFont liveFont = sizedFont(font(), 9, QFont::DemiBold);
    liveFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    live->setFont(liveFont);
    live->setForegroundRole(QPalette::PlaceholderText);
    size_ = new QLabel(status);
    size_->setFont(sizedFont(font(), 10));
    size_->setForegroundRole(QPalette::PlaceholderText);
    statusRow->addWidget(live);
    statusRow->addStretch(1);
    statusRow->addWidget(size_);
    column->addWidget(status);
    column->addWidget(divider(this));

    // Message, detail and the buttons.
    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(16, 16, 16, 16);
    bottom->setSpacing(7);
    message_ = new QLabel(this);
    message_->setFont(sizedFont(font(), 12, QFont::DemiBold));
    // Long messages grow downwards instead of widening the panel.
    message_->setWordWrap(true);
    detail_ = new QLabel(this);
    detail_->setFont(sizedFont(font(), 11));
    detail_->setWordWrap(true);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    bottom->addWidget(message_);
    bottom->addWidget(detail_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 7, 0, 0);
    cancel_ = new QPushButton(tr("Cancel"), this);
    action_ = new QPushButton(this);
    action_->setDefault(true); // the prominent one
    // Neither clicks nor the Tab key move the keyboard focus to the buttons.
    for (QPushButton* button : {cancel_, action_})
        button->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(action_);
    bottom->addLayout(buttons);
    column->addLayout(bottom);

    // The content is built at the click, so the button acts on the controller's current state and
    // not on that of the last refresh.
    connect(action_, &QPushButton::clicked, this, [this] {
        if (controller_)
            ScrollingCapturePanelContent::of(*controller_).triggerAction();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (controller_)
            ScrollingCapturePanelContent::of(*controller_).cancel();
    });
    connect(&controller, &ScreenCaptureController::changed, this, &ScrollingCapturePanel::refresh);
    // The signal reports only later changes, so the state the controller already has is fetched
    // once here.
    refresh();
}

void ScrollingCapturePanel::refresh() {
    if (!controller_)
        return;
    const ScrollingCapturePanelContent content = ScrollingCapturePanelContent::of(*controller_);
    message_->setText(content.message);
    detail_->setText(content.detail);
    size_->setText(content.sizeText());
    // The cache key identifies the pixel data without comparing pixels, so changes of text alone
    // cause no repaint of the preview.
    if (preview_->image().cacheKey() != content.previewImage.cacheKey() ||
        preview_->image().isNull() != content.previewImage.isNull())
        preview_->setImage(content.previewImage);
    preview_->setDirection(content.scrollDirection);
    action_->setText(content.actionTitle());
    action_->setEnabled(content.actionEnabled());
}

} // namespace brovik
