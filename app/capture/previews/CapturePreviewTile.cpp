/*
 * Builds and paints one preview card. The constructor lays out the header, image and footer and
 * wires the buttons: open, dismiss and copy go to the callbacks, while the pin writes to the item.
 * State runs in a circle: pointer, menu and pin events set flags on the item, its `changed()`
 * signal calls `refresh`, and that brings the buttons, the countdown and the overlay up to date.
 * The tile paints the card's surface itself, beneath its child widgets.
 */
#include "app/capture/previews/CapturePreviewTile.h"

#include "app/capture/previews/CapturePreviewSymbols.h"
#include "app/cards/ApplicationIcons.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace brovik {

namespace {

// Sizes are in pixels rather than points, so the text keeps its proportion to the fixed dimensions
// of the card.
QFont sized(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Replaces the alpha rather than multiplying it: a colour already at 0.5 comes back at 0.55 when
// 0.55 is asked for.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// A plain button (no bezel, no highlight) showing a symbol centred in a box, or a
// leading-aligned title; its whole rectangle takes the click.
class PlainButton : public QAbstractButton {
public:
    PlainButton(QSize symbolBox, QWidget* parent)
        : QAbstractButton(parent)
        , symbolBox_(symbolBox) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

    // `refresh` calls this on every item change, so an unchanged symbol skips the repaint.
    void setSymbol(const QString& symbol) {
        if (symbol_ != symbol) {
            symbol_ = symbol;
            update();
        }
    }
    const QString& symbol() const { return symbol_; }
    // Schedules no repaint, unlike `setSymbol`; the tile's constructor sets it before the button
    // is first painted.
    void setSecondary(bool secondary) { secondary_ = secondary; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor ink = withAlpha(palette().color(QPalette::WindowText), secondary_ ? 0.55 : 1.0);
        // A symbol takes precedence over the text. A 14-point box in a 28-point button starts at
        // (28 - 14) / 2 = 7.
        if (!symbol_.isEmpty()) {
            const QRectF box(
                QPointF((width() - symbolBox_.width()) / 2.0, (height() - symbolBox_.height()) / 2.0),
                QSizeF(symbolBox_));
            paintPreviewSymbol(painter, symbol_, box, ink);
            return;
        }
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }

private:
    QSize symbolBox_;
    QString symbol_;
    bool secondary_ = false;
};

// The screenshot, fitted into the area with 8 points of padding, under its overlay. The
// overlay takes no clicks: the whole area opens the screenshot.
class ImageButton : public QAbstractButton {
public:
    ImageButton(std::shared_ptr<CapturePreviewItem> item, QWidget* parent)
        : QAbstractButton(parent)
        , item_(std::move(item)) {
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        // The item's `changed()` signal leads back through the tile's `refresh` to a repaint of
        // this button, so the overlay needs no update here.
        item_->setHoveringImage(true);
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        item_->setHoveringImage(false);
        QAbstractButton::leaveEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // The card leaves 184 - 34 - 30 = 120 points of height for this button, so the padded area
        // is 200 x 104. A 1600 x 1000 screenshot is limited by the height and is drawn 166.4 x
        // 104, centred.
        const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
        const QImage& image = item_->image();
        // Without a picture, or without room for one, the overlay below is still painted.
        if (!image.isNull() && !area.isEmpty()) {
            const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
            const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            painter.drawImage(target, image);
        }
        paintOverlay(painter);
    }

private:
    void paintOverlay(QPainter& painter) {
        QString text;
        QString symbol;
        // These defaults serve the "Reading Text…" and "Copied" capsules; the markup case
        // overrides them with a larger white-on-black one.
        int pixels = 12;
        QSize padding(10, 7);
        QColor background = withAlpha(palette().color(QPalette::Window), 0.92);
        QColor ink = palette().color(QPalette::WindowText);
        switch (CapturePreviewTile::overlay(*item_)) {
        case CapturePreviewTile::Overlay::none:
            return;
        case CapturePreviewTile::Overlay::readingText:
            text = QStringLiteral("Reading Text…");
            symbol = QStringLiteral("text.viewfinder");
            break;
        case CapturePreviewTile::Overlay::copied:
            text = QStringLiteral("Copied");
            symbol = QStringLiteral("checkmark.circle.fill");
            break;
        case CapturePreviewTile::Overlay::markup:
            text = QStringLiteral("Markup");
            symbol = QStringLiteral("pencil.tip.crop.circle");
            pixels = 13;
            padding = QSize(12, 8);
            background = withAlpha(Qt::black, 0.75);
            ink = Qt::white;
            break;
        }
        const QFont font = sized(this->font(), pixels, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const double symbolSide = pixels + 2;
        const double gap = 5;
        // The capsule is measured from its text. At 12 pixels the symbol is 14 wide, so a text 44
        // wide gives 14 + 5 + 44 = 63, and 83 with the padding of 10 on both sides.
        const double contentWidth = symbolSide + gap + metrics.horizontalAdvance(text);
        const double contentHeight = std::max(symbolSide, metrics.height());
        const QSizeF capsuleSize(contentWidth + 2 * padding.width(), contentHeight + 2 * padding.height());
        const QRectF capsule(QPointF(width() - capsuleSize.width(), height() - capsuleSize.height()) / 2,
                             capsuleSize);
        QPainterPath shape;
        // A radius of half the height turns the short ends into half circles.
        shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(shape, background);
        const QRectF symbolBox(capsule.left() + padding.width(), capsule.center().y() - symbolSide / 2,
                               symbolSide, symbolSide);
        paintPreviewSymbol(painter, symbol, symbolBox, ink);
        painter.setPen(ink);
        painter.setFont(font);
        // The extra 1 is slack for rounding in the measured width.
        painter.drawText(QRectF(symbolBox.right() + gap, capsule.top(), metrics.horizontalAdvance(text) + 1,
                                capsule.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    std::shared_ptr<CapturePreviewItem> item_;
};

// Draws the icon at twice the pixel density, keeping its proportions: a side of 24 gives a 48 x 48
// pixel image that the painter still addresses as 24 x 24. Parts the icon does not cover stay
// transparent.
QPixmap roundedIcon(const QImage& icon, int side, double radius) {
    QImage fitted(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
    // A new QImage of a given size holds undefined pixels, so it must be cleared before drawing.
    fitted.fill(Qt::transparent);
    // Must be set before the painter opens on the image, since the painter takes its scale from
    // it.
    fitted.setDevicePixelRatio(2);
    QPainter painter(&fitted);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    painter.setClipPath(clip);
    const QSizeF size = QSizeF(icon.size()).scaled(QSizeF(side, side), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((side - size.width()) / 2, (side - size.height()) / 2), size), icon);
    // Painting has to end before the image is converted.
    painter.end();
    return QPixmap::fromImage(fitted);
}

} // namespace

// The order of the tests is the priority. With the pointer on the picture, a copy shows "Copied"
// in place of "Markup", and "Markup" returns once the copied state wears off.
CapturePreviewTile::Overlay CapturePreviewTile::overlay(const CapturePreviewItem& item) {
    if (item.processingText())
        return Overlay::readingText;
    if (item.copied())
        return Overlay::copied;
    if (item.hoveringImage())
        return Overlay::markup;
    return Overlay::none;
}

CapturePreviewTile::CapturePreviewTile(std::shared_ptr<CapturePreviewItem> item, Callbacks callbacks,
                                       QWidget* parent)
    : QWidget(parent)
    , item_(std::move(item))
    , callbacks_(std::move(callbacks)) {
    setFixedSize(tileWidth, tileHeight);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the colour strip (painted below), the title, the source icon, dismiss.
    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* headerRow = new QHBoxLayout(header);
    // The left margin is the 12-point colour strip that `paintEvent` draws plus a gap of 4.
    headerRow->setContentsMargins(12 + 4, 0, 3, 0);
    headerRow->setSpacing(4);
    // The title never gets a symbol, so its symbol box is left empty and the button paints its
    // text.
    auto* title = new PlainButton({}, header);
    title->setText(QStringLiteral("Screenshot"));
    title->setFont(sized(font(), 13, QFont::DemiBold));
    title->setFixedHeight(headerHeight);
    // The title takes what the row leaves: 216 - 16 - 3 = 197, less 24 + 4 for the dismiss button
    // and as much for a source icon, so 141 with the icon and 169 without. Longer text is elided.
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    title->setToolTip(QStringLiteral("Open Markup"));
    title->setAccessibleName(QStringLiteral("Open screenshot in Markup"));
    headerRow->addWidget(title, 1);
    title_ = title;
    sourceIcon_ = new QLabel(header);
    sourceIcon_->setFixedSize(24, 24);
    // The icon may be absent, or present but null. Either way the label is hidden, and a hidden
    // widget takes no room in the layout.
    if (item_->sourceIcon() && !item_->sourceIcon()->isNull())
        sourceIcon_->setPixmap(roundedIcon(*item_->sourceIcon(), 24, 5));
    else
        sourceIcon_->hide();
    headerRow->addWidget(sourceIcon_);
    auto* dismiss = new PlainButton({10, 10}, header);
    dismiss->setSymbol(QStringLiteral("xmark"));
    dismiss->setFixedSize(24, headerHeight);
    dismiss->setToolTip(QStringLiteral("Dismiss preview"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss screenshot preview"));
    headerRow->addWidget(dismiss);
    dismiss_ = dismiss;
    column->addWidget(header);

    image_ = new ImageButton(item_, this);
    image_->setToolTip(QStringLiteral("Open Markup"));
    image_->setAccessibleName(QStringLiteral("Open screenshot in Markup"));
    image_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(image_, 1);

    // Footer: the countdown or the pin in a 132-point group, then the copy button.
    auto* footer = new QWidget(this);
    footer->setFixedHeight(footerHeight);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(5, 0, 5, 0);
    footerRow->setSpacing(5);
    // The pin and the countdown share this group; `refresh` shows one of them at a time at its
    // left end.
    auto* leading = new QWidget(footer);
    leading->setFixedWidth(132);
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->setSpacing(0);
    auto* pin = new PlainButton({14, 14}, leading);
    pin->setSecondary(true);
    pin->setFixedSize(28, 28);
    leadingRow->addWidget(pin);
    pin_ = pin;
    countdown_ = new QLabel(leading);
    countdown_->setFont(sized(font(), 11, QFont::Medium));
    countdown_->setFixedHeight(28);
    countdown_->setContentsMargins(8, 0, 8, 0);
    QPalette secondary = countdown_->palette();
    // The same 0.55 as the secondary buttons, so the countdown matches the pin it trades places
    // with.
    secondary.setColor(QPalette::WindowText, withAlpha(secondary.color(QPalette::WindowText), 0.55));
    countdown_->setPalette(secondary);
    leadingRow->addWidget(countdown_);
    leadingRow->addStretch(1);
    footerRow->addWidget(leading);
    footerRow->addStretch(1);
    auto* copy = new PlainButton({14, 14}, footer);
    copy->setSecondary(true);
    copy->setFixedSize(28, 28);
    copy->setToolTip(QStringLiteral("Copy screenshot"));
    footerRow->addWidget(copy);
    copy_ = copy;
    column->addWidget(footer);

    connect(title_, &QAbstractButton::clicked, this, [this] {
        // Calling an empty `std::function` throws, so each handler checks its callback first.
        if (callbacks_.open)
            callbacks_.open();
    });
    connect(image_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.open)
            callbacks_.open();
    });
    connect(dismiss_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.dismiss)
            callbacks_.dismiss();
    });
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.copy)
            callbacks_.copy();
    });
    // Only the item is written; the button's own look follows when `changed()` reaches `refresh`.
    connect(pin_, &QAbstractButton::clicked, this, [this] { item_->setPinned(!item_->pinned()); });
    // The signal reports later changes only, so the first state is filled in by the direct call,
    // which needs every widget above to exist.
    connect(item_.get(), &CapturePreviewItem::changed, this, &CapturePreviewTile::refresh);
    refresh();
}

CapturePreviewTile::~CapturePreviewTile() = default;

// Derives everything that varies from the item's current state and keeps none of its own, so it
// can run at any time and any number of times.
void CapturePreviewTile::refresh() {
    const bool showPin = item_->hovering() || item_->pinned();
    pin_->setVisible(showPin);
    countdown_->setVisible(!showPin);
    const QString countdown = item_->countdownText();
    countdown_->setText(countdown);
    countdown_->setAccessibleName(QStringLiteral("Preview disappears in ") + countdown);

    // The members have the public base type because `PlainButton` is local to this file. The cast
    // holds as long as the constructor creates `pin_` and `copy_` as `PlainButton`.
    auto* pin = static_cast<PlainButton*>(pin_);
    pin->setSymbol(item_->pinned() ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    pin->setToolTip(item_->pinned() ? QStringLiteral("Unpin preview and resume countdown")
                                    : QStringLiteral("Keep preview until unpinned"));
    pin->setAccessibleName(item_->pinned() ? QStringLiteral("Unpin preview") : QStringLiteral("Pin preview"));

    auto* copy = static_cast<PlainButton*>(copy_);
    copy->setSymbol(item_->copied() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    copy->setAccessibleName(item_->copied() ? QStringLiteral("Copied screenshot")
                                            : QStringLiteral("Copy screenshot"));
    // The overlay is chosen during painting, so a changed flag shows only after a repaint.
    image_->update();
}

void CapturePreviewTile::enterEvent(QEnterEvent* event) {
    // Qt sends the card no leave event when the pointer moves onto one of its child widgets, so
    // this flag holds over the buttons too.
    item_->setHovering(true);
    QWidget::enterEvent(event);
}

void CapturePreviewTile::leaveEvent(QEvent* event) {
    item_->setHovering(false);
    // Clears the picture's flag as well, so "Markup" cannot stay once the pointer is off the card.
    item_->setHoveringImage(false);
    QWidget::leaveEvent(event);
}

void CapturePreviewTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath outline;
    // The inset of 0.5 puts the middle of the 1-wide border half a point inside the edge, so the
    // line covers 0 to 1 instead of being cut in half by the widget's bounds.
    outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    // The fills below are plain rectangles; the clip gives them the card's rounded corners.
    painter.setClipPath(outline);
    painter.fillRect(bounds, palette().color(QPalette::Window));
    const QRectF header(0, 0, width(), headerHeight);
    paintHeaderSurface(painter, header, item_->headerColor(), palette());
    // Comes after the header surface, which would otherwise cover the strip.
    painter.fillRect(QRectF(0, 0, 12, headerHeight), item_->headerColor());
    // The tint starts at 184 - 30 = 154 and reaches the bottom edge.
    painter.fillRect(QRectF(0, height() - footerHeight, width(), footerHeight),
                     withAlpha(palette().color(QPalette::WindowText), 0.035));
    // The clip runs along the middle of the border line, so leaving it on would cut off the outer
    // half.
    painter.setClipping(false);
    painter.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.15), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

void CapturePreviewTile::contextMenuEvent(QContextMenuEvent* event) {
    if (!item_->hasContextMenu()) {
        // An ignored context menu event passes on to the parent widget.
        event->ignore();
        return;
    }
    QMenu* menu = item_->menuActions()(this, item_->processingText());
    if (!menu) {
        event->ignore();
        return;
    }
    event->accept();
    // `popup` returns at once, so nothing here can delete the menu afterwards; it deletes itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The countdown waits while the menu shows, however the menu goes.
    const std::weak_ptr<CapturePreviewItem> weak = item_;
    // If the tile is destroyed with its menu open, the menu goes as a child in the base class
    // destructor, when `item_` is already released. The handler therefore captures a weak pointer
    // and not the tile.
    const auto closed = [weak] {
        if (const auto item = weak.lock())
            item->setMenuOpen(false);
    };
    connect(menu, &QMenu::aboutToHide, menu, closed);
    // Covers a menu that is deleted without having been hidden first. When both signals arrive,
    // the flag is just set to false twice.
    connect(menu, &QObject::destroyed, closed);
    // Set after both connections are made and before the menu appears, so no closing can be missed
    // and leave the countdown paused.
    item_->setMenuOpen(true);
    menu->popup(event->globalPos());
}

} // namespace brovik
