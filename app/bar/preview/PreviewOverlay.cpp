/*
 * Lays out a header and one content area, then fills that area with a picture or with text. Image
 * data is decoded on a worker and ends in showImage or, when decoding fails, in showText; a ready
 * thumbnail goes straight to showImage, and anything else to showText. showImage keeps the decoded
 * picture so that fitImage can scale it again on each resize. The buttons call the onPinToScreen
 * and onClose callbacks, which may be left empty.
 */
#include "app/bar/preview/PreviewOverlay.h"

#include "app/windowing/MenuIcons.h"
#include "app/windowing/SemanticColors.h"

#include <QFontDatabase>
#include <QFutureWatcher>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QVBoxLayout>

#include <optional>

namespace brovik {

PreviewOverlay::PreviewOverlay(PreviewOverlayContent::Model model, bool compact, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
    , compact_(compact) {
    setObjectName(QStringLiteral("PreviewOverlay"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 84)); // a third
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);

    layout_ = new QVBoxLayout(this);
    const int padding = PreviewOverlayContent::padding;
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(PreviewOverlayContent::spacing);

    title_ = new QLabel(model_.title, this);
    QFont headline = title_->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title_->setFont(headline);
    // Without this the label guesses the format, and a title that looks like HTML would be shown
    // as rich text.
    title_->setTextFormat(Qt::PlainText);

    markup_ = new QPushButton(QStringLiteral("Markup"), this);
    markup_->setIcon(symbolIcon(QStringLiteral("pencil.tip.crop.circle")));
    // A click on the button must not take the keyboard focus from the widget that has it.
    markup_->setFocusPolicy(Qt::NoFocus);
    connect(markup_, &QPushButton::clicked, this, [this] {
        if (onPinToScreen)
            onPinToScreen();
    });
    close_ = new QPushButton(QStringLiteral("Close"), this);
    // Escape closes the preview through the bar's key handling, before anything
    // else Escape does there; a shortcut of the button's own would only delay it.
    close_->setFocusPolicy(Qt::NoFocus);
    connect(close_, &QPushButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });

    if (compact_) {
        // Title on its own line, cut to one line; the buttons below it.
        title_->setWordWrap(false);
        // Ignored lets the label get narrower than its text, so a long title is cut instead of
        // widening the overlay.
        title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout_->addWidget(title_);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(markup_);
        buttons->addWidget(close_);
        buttons->addStretch(1);
        layout_->addLayout(buttons);
    } else {
        auto* header = new QHBoxLayout;
        header->addWidget(title_);
        header->addStretch(1);
        header->addWidget(markup_);
        header->addWidget(close_);
        layout_->addLayout(header);
    }

    if (model_.imageData) {
        // Decoded off the interface thread; until then the content area stays empty.
        image_ = new QLabel(this);
        image_->setAlignment(Qt::AlignCenter);
        // The label's pixmap must not steer the layout. fitImage makes the pixmap from the label's
        // size, so a size taken back from the pixmap would keep the overlay from shrinking.
        image_->setMinimumSize(1, 1);
        image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout_->addWidget(image_, 1);
        // As a child of the overlay the watcher goes with it, so a decode that ends after the
        // overlay is gone calls nothing here.
        auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
        connect(watcher, &QFutureWatcher<std::optional<QImage>>::finished, this, [this, watcher] {
            const std::optional<QImage> image = watcher->result();
            watcher->deleteLater();
            if (image)
                showImage(*image);
            else
                showText();
        });
        // The future is set after the connection, so that a quick decode cannot finish unheard.
        // The worker gets its own copy of the data and never touches the overlay, which may go
        // first.
        watcher->setFuture(QtConcurrent::run(
            [data = *model_.imageData] { return PreviewOverlayContent::decodeImage(data); }));
    } else if (model_.thumbnail) {
        image_ = new QLabel(this);
        image_->setAlignment(Qt::AlignCenter);
        image_->setMinimumSize(1, 1);
        image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout_->addWidget(image_, 1);
        showImage(*model_.thumbnail);
    } else {
        showText();
    }
}

PreviewOverlay::~PreviewOverlay() = default;

QLabel* PreviewOverlay::imageView() const {
    // Tests isHidden, not isVisible, so the answer is right even before the overlay itself is
    // shown. The label is hidden once showText has replaced it.
    return image_ && !image_->isHidden() ? image_ : nullptr;
}

QPlainTextEdit* PreviewOverlay::textView() const {
    return text_;
}

QRect PreviewOverlay::frameIn(const QRect& area) {
    // An area of 1000 by 200 gives a frame of 700 by 200, with about 150 pixels free on either
    // side.
    const QSize size = area.size().boundedTo(PreviewOverlayContent::maximumSize);
    QRect frame(QPoint(), size);
    frame.moveCenter(area.center());
    return frame;
}

QRect PreviewOverlay::frameAbove(const QRect& bar, const QRect& available) {
    // QRect::bottom is the last row inside the rectangle, so one is added to get the edge. A bar
    // from 900 with a height of 180 has bottom 1079, which gives 1062 here; with the screen's top
    // at 0 the frame then runs from 762 to 1062.
    const int bottom = bar.bottom() + 1 - 18;
    const int height =
        std::max(0, std::min(PreviewOverlayContent::maximumSize.height(), bottom - available.top()));
    // The width is held at zero for a bar narrower than the two margins, as the height is above
    // when there is no room below the top of the available area.
    return frameIn(QRect(bar.left() + 18, bottom - height, std::max(0, bar.width() - 36), height));
}

void PreviewOverlay::showImage(const QImage& image) {
    decoded_ = image;
    fitImage();
}

void PreviewOverlay::showText() {
    // After a failed decode the empty label leaves the layout, so the text box gets the whole
    // content area. It stays a hidden child of the overlay.
    if (image_) {
        image_->hide();
        layout_->removeWidget(image_);
    }
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    text_->setFont(mono);
    text_->setPlainText(model_.text);
    text_->viewport()->setAutoFillBackground(false);
    layout_->addWidget(text_, 1);
}

void PreviewOverlay::fitImage() {
    // Resizes arrive while a decode is still under way, and with text there is no label at all;
    // both have nothing to fit.
    if (!image_ || decoded_.isNull())
        return;
    const QSize box = image_->size();
    if (box.isEmpty())
        return;
    // The picture is scaled to device pixels and then marked with the ratio: a box of 600 by 200
    // at ratio 2 takes a picture of up to 1200 by 400, drawn at 600 by 200. Scaling starts from
    // decoded_ and not from the shown pixmap, so repeated resizing does not blur it.
    const qreal ratio = devicePixelRatioF();
    QImage fitted = decoded_.scaled(box * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    image_->setPixmap(QPixmap::fromImage(fitted));
}

void PreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitImage();
}

void PreviewOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset keeps the outline and its smoothed edge inside the widget, where painting is
    // clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.97);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(SemanticColors::separator(palette()), 0.5));
    painter.drawPath(shape);
}

} // namespace brovik
