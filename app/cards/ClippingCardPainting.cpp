// How a clipping card paints itself: its cached look, header, content and footer.
#include "app/cards/ClippingCard.h"

#include "app/cards/ApplicationIcons.h"
#include "app/cards/CardImageCache.h"
#include "app/cards/ClippingCardLook.h"
#include "app/cards/ClippingTextView.h"
#include "core/model/Clipping.h"
#include "core/support/Text.h"

#include <QFontMetricsF>
#include <QKeySequence>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

using namespace clippingcard;

// Shared by the surface, the border and the clip in paintLook; the three must agree or the header
// and content would show past the rounded corners.
constexpr double cornerRadius = 10;

// Replaces the colour's alpha rather than multiplying it. The colour comes by value, so the
// caller's stays as it was.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The small symbols of the card, drawn as lines in the painter's pen colour
// inside a square.
void drawClock(QPainter& painter, const QRectF& box) {
    // One point of inset leaves room for the pen, whose stroke lies half outside the ellipse. The
    // hands point to twelve and three: in a box of 12 the face is 10 wide, and they are 2.8 and
    // 2.4 long.
    const QRectF face = box.adjusted(1, 1, -1, -1);
    painter.drawEllipse(face);
    const QPointF centre = face.center();
    painter.drawLine(centre, QPointF(centre.x(), face.top() + face.height() * 0.22));
    painter.drawLine(centre, QPointF(face.left() + face.width() * 0.74, centre.y()));
}

void drawCopySymbol(QPainter& painter, const QRectF& box) {
    // All offsets, vertical ones too, are fractions of the width, so the box must be square. The
    // front sheet is a full rounded rectangle; the back one is an open path that stops short of
    // it, so no line runs through the front sheet.
    const double s = box.width();
    painter.drawRoundedRect(QRectF(box.left() + s * 0.32, box.top() + s * 0.1, s * 0.56, s * 0.62), 2, 2);
    QPainterPath back;
    back.moveTo(box.left() + s * 0.22, box.top() + s * 0.28);
    back.lineTo(box.left() + s * 0.12, box.top() + s * 0.28);
    back.lineTo(box.left() + s * 0.12, box.top() + s * 0.9);
    back.lineTo(box.left() + s * 0.62, box.top() + s * 0.9);
    back.lineTo(box.left() + s * 0.62, box.top() + s * 0.8);
    painter.drawPath(back);
}

void drawCheckmark(QPainter& painter, const QRectF& box) {
    const double s = box.width();
    // Short stroke down to the low point, then the long one up to the right, as fractions of a
    // square box.
    const QPointF points[] = {{box.left() + s * 0.15, box.top() + s * 0.52},
                              {box.left() + s * 0.4, box.top() + s * 0.78},
                              {box.left() + s * 0.86, box.top() + s * 0.22}};
    painter.drawPolyline(points, 3);
}

void drawAppSymbol(QPainter& painter, const QRectF& box) {
    const QRectF square =
        box.adjusted(box.width() * 0.14, box.height() * 0.14, -box.width() * 0.14, -box.height() * 0.14);
    painter.drawRoundedRect(square, square.width() * 0.22, square.width() * 0.22);
    // Thirds of the square put the four dots at one and two thirds of each side. In a box of 21
    // the square is about 15.1 wide, the dots are about 5 apart and their radius is about 1.1.
    const double cell = square.width() / 3;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            const QPointF centre(square.left() + cell * (1 + column), square.top() + cell * (1 + row));
            painter.drawEllipse(centre, cell * 0.22, cell * 0.22);
        }
    }
}

void drawPhoneSymbol(QPainter& painter, const QRectF& box) {
    const QRectF body(box.center().x() - box.width() * 0.26, box.top() + box.height() * 0.06,
                      box.width() * 0.52, box.height() * 0.88);
    painter.drawRoundedRect(body, body.width() * 0.22, body.width() * 0.22);
    painter.drawLine(QPointF(body.center().x() - body.width() * 0.15, body.top() + body.height() * 0.1),
                     QPointF(body.center().x() + body.width() * 0.15, body.top() + body.height() * 0.1));
}

void drawScopeSymbol(QPainter& painter, const QRectF& box) {
    const QRectF ring =
        box.adjusted(box.width() * 0.16, box.height() * 0.16, -box.width() * 0.16, -box.height() * 0.16);
    painter.drawEllipse(ring);
    const QPointF c = box.center();
    // The cross hairs start at the edges of the box, pass through the ring and stop short of the
    // centre, leaving a gap. In a box of 22 the ring is about 15 wide and each line ends about 2.7
    // from the centre.
    const double inner = ring.width() * 0.18;
    painter.drawLine(QPointF(box.left(), c.y()), QPointF(c.x() - inner, c.y()));
    painter.drawLine(QPointF(c.x() + inner, c.y()), QPointF(box.right(), c.y()));
    painter.drawLine(QPointF(c.x(), box.top()), QPointF(c.x(), c.y() - inner));
    painter.drawLine(QPointF(c.x(), c.y() + inner), QPointF(c.x(), box.bottom()));
}

// The parts of a card that depend only on its size, its selection and the
// palette: its rounded surface and its border (drawn inside the edge). Painted
// once for every card through the application's pixmap cache, as large
// antialiased shapes cost more than the rest of a card together.
enum class CardFramePart { surface, border };

QPixmap cardFrame(CardFramePart part, const QSize& size, qreal ratio, bool selected,
                  const QPalette& palette) {
    const bool border = part == CardFramePart::border;
    const double line = selected ? 3 : 1;
    // Selection changes only the border, to a line of 3 in the highlight colour instead of a faint
    // one of 1; the surface has the window colour either way.
    const QColor colour = !border    ? palette.color(QPalette::Window)
                          : selected ? palette.color(QPalette::Highlight)
                                     : withAlpha(Qt::black, 0.1);
    // The key must name everything the pixels depend on. Colour and line width stand in for the
    // palette and the selection, so a changed palette leads to a new entry instead of finding the
    // old picture.
    const QString key = QStringLiteral("brovik.card.%1.%2x%3@%4.%5.%6")
                            .arg(border ? QStringLiteral("border") : QStringLiteral("surface"))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(line);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Sized in device pixels but painted in points: a card of 200 points at a ratio of 1.5 gets
    // 300 pixels. Setting the ratio before the painter starts makes the painter scale by itself.
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    if (border) {
        painter.setPen(QPen(colour, line));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half the line to keep the whole
        // stroke inside the card. For a line of 3 that is 1.5, and the radius drops to 8.5 so that
        // the outer edge still curves with a radius of 10.
        painter.drawRoundedRect(bounds.adjusted(line / 2, line / 2, -line / 2, -line / 2),
                                cornerRadius - line / 2, cornerRadius - line / 2);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    }
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The image scaled to fit a rectangle, keeping its aspect ratio, centred.
QRectF fitted(const QSizeF& image, const QRectF& area) {
    // An empty image or area gives an empty rectangle. Otherwise the image grows as well as
    // shrinks: one of 400 by 200 in an area of 200 by 128 becomes 200 by 100 with 14 free above
    // and below, and one of 20 by 10 ends up the same size.
    if (image.isEmpty() || area.isEmpty())
        return {};
    const QSizeF size = image.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

} // namespace

// The raised revision makes the next paintEvent draw the whole look again. The area limits only
// which part of the widget is refreshed on screen, so it must cover everything that changed.
void ClippingCard::restyle(const QRect& area) {
    ++lookRevision_;
    if (area.isNull())
        update();
    else
        update(area);
}

void ClippingCard::paintEvent(QPaintEvent*) {
    // The look is painted again only when something it shows changed: a frame
    // of a scrolling strip draws each card it moves from here.
    const qreal ratio = devicePixelRatioF();
    // Selection, copied state, fonts, palette and loaded images are not in the key; a change to
    // one of them shows only after restyle has raised the revision. The age text is compared
    // directly, so a card repainted after its age text has changed renews its look without a
    // restyle. The model is read only while a clipping is bound.
    LookKey key{lookRevision_, size(), ratio,
                clipping_ && model_.clipping().createdAt
                    ? CardModel::cardAgeText(*model_.clipping().createdAt, now_())
                    : QString()};
    // An empty lookKey_ differs from every key, so the first paint always draws the look.
    if (key != lookKey_) {
        look_ = QPixmap(size() * ratio);
        look_.setDevicePixelRatio(ratio);
        look_.fill(Qt::transparent);
        // This painter ends with the block, before the pixmap it paints on is drawn to the widget
        // below.
        QPainter painter(&look_);
        paintLook(painter);
        lookKey_ = std::move(key);
    }
    QPainter(this).drawPixmap(0, 0, look_);
}

void ClippingCard::paintLook(QPainter& painter) {
    // Smooth pixmap transforms only where a picture is scaled: with the hint set,
    // even a plain copy of a large pixmap goes the slow way.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const qreal ratio = devicePixelRatioF();
    painter.drawPixmap(0, 0, cardFrame(CardFramePart::surface, size(), ratio, selected_, palette()));
    QPainterPath frame;
    frame.addRoundedRect(bounds, cornerRadius, cornerRadius);
    // The clip keeps the square corners of the header, images and footer inside the rounded
    // surface. It is set after the surface, which brings its own rounded corners.
    painter.setClipPath(frame);

    // Without a clipping only the surface and border are drawn.
    if (clipping_) {
        paintHeader(painter, headerRect());
        const QRectF area = contentRect();
        const CardClipping& card = model_.clipping();
        switch (content()) {
        case CardModel::Content::swatch:
            // The dereference relies on content() answering swatch only for a clipping that has a
            // colour.
            paintSwatch(painter, area, *CardModel::clipColor(card));
            break;
        case CardModel::Content::image:
        case CardModel::Content::fileThumbnail: {
            // A thumbnail held by the model goes before the one the card decoded itself.
            const std::optional<QImage>& shown = model_.fileThumbnail() ? model_.fileThumbnail() : image_;
            if (shown) { // none while it is decoded
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(fitted(shown->size(), area), *shown);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            }
            break;
        }
        case CardModel::Content::text:
            break; // the text view draws itself
        }
        paintFooter(painter, footerRect());
    }

    painter.setClipping(false);
    // The border comes last and unclipped, so the header, content and footer cannot cover it.
    painter.drawPixmap(0, 0, cardFrame(CardFramePart::border, size(), ratio, selected_, palette()));
}

void ClippingCard::paintHeader(QPainter& painter, const QRectF& header) {
    const CardClipping& card = model_.clipping();
    paintHeaderSurface(painter, header, accent_, palette());

    const QRectF strip(header.left(), header.top(), stripWidth, header.height());
    switch (CardModel::strip(card)) {
    case CardModel::Strip::colourPicker:
        painter.fillRect(strip, colourPickerGradient(strip));
        break;
    case CardModel::Strip::phone:
        painter.fillRect(strip, CardModel::phoneAccent());
        break;
    case CardModel::Strip::application:
        painter.fillRect(strip, accent_);
        break;
    }

    // From the right: the source icon, then the shortcut; from the left the
    // title, then the drag handle right after it.
    const QRectF iconBox(header.right() - iconFrame - iconPadding, header.top() + iconPadding, iconFrame,
                         iconFrame);
    paintSourceIcon(painter, iconBox);
    const QColor secondary = withAlpha(palette().color(QPalette::WindowText), 0.6);
    const HeaderLayout layout = headerLayout(header);
    if (!layout.shortcut.isEmpty()) {
        // Size and weight must match those headerLayout measured with (15 in full, 12 on the key
        // cap), or the text no longer fits its rectangle. The title's font below is bound to
        // headerLayout in the same way.
        painter.setFont(sizedFont(this->font(), layout.compactShortcut ? 12 : 15, QFont::Medium));
        painter.setPen(secondary);
        painter.drawText(layout.shortcutRect, Qt::AlignCenter, layout.shortcut);
        if (layout.compactShortcut) { // the digit alone, on a key cap
            painter.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.35), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(layout.shortcutRect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }
    painter.setFont(sizedFont(this->font(), 15, QFont::DemiBold));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(layout.titleRect, Qt::AlignLeft | Qt::AlignVCenter, layout.title);

    const double handleLeft = layout.handleLeft;
    // Three dots of 2, spaced 4 apart, are 10 high, hence the 5 up from the centre; the added 1
    // sets them slightly lower. In a header 44 high they start at 18, 22 and 26.
    const double handleTop = header.center().y() - 5 + 1;
    painter.setPen(Qt::NoPen);
    painter.setBrush(secondary);
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 3; ++row)
            painter.drawEllipse(QRectF(handleLeft + column * 4, handleTop + row * 4, 2, 2));
    }
    // The footer's clock and copy symbol are outlines drawn with whatever brush is set; without
    // this reset they would be filled.
    painter.setBrush(Qt::NoBrush);
}

ClippingCard::HeaderLayout ClippingCard::headerLayout(const QRectF& header) const {
    HeaderLayout layout;
    const QString title = CardModel::title(model_.clipping());
    const QFontMetricsF titleMetrics(sizedFont(font(), 15, QFont::DemiBold));
    // Must agree with the dots paintHeader draws: two columns of 2 with a gap of 2, after the
    // offset of 3 that is added to handleLeft below.
    const double handleWidth = 2 + 2 + 2 + 3; // two dot columns, their gap, its offset
    // For a header 200 wide, left is 16 and right is 152. Taking off one spacing and the handle's
    // 9 leaves 123 for fitHeader to share between title and shortcut.
    const double left = header.left() + stripWidth + itemSpacing;
    const double right = header.right() - iconFrame - iconPadding - iconPadding - itemSpacing;
    std::optional<double> fullWidth;
    QString fullShortcut, compactShortcut;
    double compactWidth = 0;
    const QFontMetricsF fullMetrics(sizedFont(font(), 15, QFont::Medium));
    if (shortcutNumber_) {
        // Keeps the sum with Key_0 within the digit keys: 12 is shown as 9 and a negative number
        // as 0.
        const int digit = std::clamp(*shortcutNumber_, 0, 9);
        fullShortcut = QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_0 + digit)))
                           .toString(QKeySequence::NativeText);
        fullWidth = fullMetrics.horizontalAdvance(fullShortcut);
        compactShortcut = QString::number(digit);
        // The cap is the digit's width rounded up plus 10, so 5 on each side: a digit 6.7 wide
        // gets a cap of 17.
        compactWidth =
            std::ceil(
                QFontMetricsF(sizedFont(font(), 12, QFont::Medium)).horizontalAdvance(compactShortcut)) +
            10;
    }
    const CardModel::HeaderFit fit =
        CardModel::fitHeader(right - left - itemSpacing - handleWidth, titleMetrics.horizontalAdvance(title),
                             fullWidth, compactWidth, itemSpacing);
    layout.titleCut = fit.titleCut;
    layout.title = fit.titleCut ? titleMetrics.elidedText(title, Qt::ElideRight, fit.titleRoom) : title;
    // Measured again from the title as drawn, since a cut title can be narrower than the room it
    // was given; the handle then follows the text itself.
    const double titleWidth = titleMetrics.horizontalAdvance(layout.title);
    layout.titleRect = QRectF(left, header.top(), titleWidth + 1, header.height());
    layout.handleLeft = left + titleWidth + itemSpacing + 3;
    switch (fit.shortcut) {
    case CardModel::HeaderFit::Shortcut::none:
        break;
    case CardModel::HeaderFit::Shortcut::full:
        layout.shortcut = fullShortcut;
        // Reading fullWidth is valid only if fitHeader answers full just when it was given a
        // width, that is, when the card has a shortcut number.
        layout.shortcutRect = QRectF(right - *fullWidth, header.top(), *fullWidth + 1, header.height());
        break;
    case CardModel::HeaderFit::Shortcut::compact:
        layout.shortcut = compactShortcut;
        layout.compactShortcut = true;
        // The cap is 18 high and centred, unlike the full shortcut, whose rectangle is as high as
        // the header, because paintHeader draws an outline around this one.
        layout.shortcutRect = QRectF(right - compactWidth, header.center().y() - 9, compactWidth, 18);
        break;
    }
    return layout;
}

void ClippingCard::paintSourceIcon(QPainter& painter, const QRectF& frame) {
    const CardClipping& card = model_.clipping();
    // The cases below change the pen, brush, clip and scaling hint; the restore at the end keeps
    // that from the rest of the header.
    painter.save();
    QPainterPath rounded;
    // A filled rounded square with a white symbol in a box of 21 at its centre, shared by the
    // phone and the unknown source.
    const auto badge = [&](const QColor& background, void (*symbol)(QPainter&, const QRectF&)) {
        rounded.addRoundedRect(frame, 7, 7);
        painter.fillPath(rounded, background);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        symbol(painter, QRectF(frame.center().x() - 10.5, frame.center().y() - 10.5, 21, 21));
    };
    switch (CardModel::sourceIcon(card, applicationIcon_.has_value())) {
    case CardModel::SourceIcon::colourPicker: {
        rounded.addRoundedRect(frame, 8, 8);
        painter.fillPath(rounded, colourPickerGradient(frame));
        const QRectF symbol(frame.center().x() - 11, frame.center().y() - 11, 22, 22);
        painter.setPen(QPen(withAlpha(Qt::black, 0.25), 1.8, Qt::SolidLine, Qt::RoundCap));
        // The same symbol in faint black, one point lower, serves as a shadow and must come before
        // the white one.
        drawScopeSymbol(painter, symbol.translated(0, 1));
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        drawScopeSymbol(painter, symbol);
        painter.setPen(QPen(withAlpha(Qt::white, 0.25), 0.5));
        painter.drawRoundedRect(frame.adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
        break;
    }
    case CardModel::SourceIcon::phone:
        badge(CardModel::phoneAccent(), drawPhoneSymbol);
        break;
    case CardModel::SourceIcon::application:
        rounded.addRoundedRect(frame, 7, 7);
        // Intersecting keeps the card's own rounded clip in force; replacing it would let the icon
        // ignore the card's outline.
        painter.setClipPath(rounded, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Safe to dereference only because sourceIcon was told whether an icon is loaded and must
        // not answer application without one.
        painter.drawImage(fitted(applicationIcon_->size(), frame), *applicationIcon_);
        break;
    case CardModel::SourceIcon::unknown:
        badge(CardModel::unknownSourceColor(), drawAppSymbol);
        break;
    }
    painter.restore();
}

void ClippingCard::paintSwatch(QPainter& painter, const QRectF& area, const ClipColor& color) {
    const QRectF padded = area.adjusted(12, 12, -12, -12);
    // The largest circle that fits with 12 free around it: an area of 200 by 128 gives a diameter
    // of 104. The lower bound of 0 covers areas smaller than the padding.
    const double diameter = std::max(0.0, std::min(padded.width(), padded.height()));
    const QRectF circle(padded.center().x() - diameter / 2, padded.center().y() - diameter / 2, diameter,
                        diameter);
    painter.setPen(QPen(withAlpha(Qt::black, 0.16), 1));
    painter.setBrush(QColor(color.red, color.green, color.blue));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setBrush(Qt::NoBrush);

    const QString hex = color.hexString();
    QFont font = sizedFont(this->font(), textSize_ + 4, QFont::Bold);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    // The text may run wider than the circle, as it is fitted to the area less 20 on each side.
    const double room = std::max(0.0, area.width() - 40);
    const double natural = QFontMetricsF(font).horizontalAdvance(hex);
    // With a text size of 13 the font starts at 17. A text 200 wide with room for 160 gets 17
    // times 0.8, rounded down to 13. Below three quarters the font stays at 12, and the elision
    // further down cuts what still does not fit.
    if (natural > room && natural > 0) // shrink to fit, down to three quarters
        font.setPixelSize(std::max(1, int(std::floor((textSize_ + 4) * std::max(0.75, room / natural)))));
    painter.setFont(font);
    painter.setPen(color.prefersLightForeground() ? Qt::white : Qt::black);
    const QString shown = QFontMetricsF(font).elidedText(hex, Qt::ElideRight, room);
    painter.drawText(area, Qt::AlignCenter, shown);
}

void ClippingCard::paintFooter(QPainter& painter, const QRectF& footer) {
    const CardClipping& card = model_.clipping();
    const QFont font = sizedFont(this->font(), footerFontSize, QFont::Normal);
    const QFontMetricsF metrics(font);
    const QColor secondary = withAlpha(palette().color(QPalette::WindowText), 0.6);
    painter.setFont(font);
    double x = footer.left() + footerPadding;
    const double centreY = footer.center().y();

    // A clipping without a creation time shows neither clock nor age.
    if (card.createdAt) {
        painter.setPen(QPen(secondary, 1.1, Qt::SolidLine, Qt::RoundCap));
        drawClock(painter, QRectF(x, centreY - footerFontSize / 2, footerFontSize, footerFontSize));
        x += footerFontSize + 3;
        const QString age = CardModel::cardAgeText(*card.createdAt, now_());
        const double width = metrics.horizontalAdvance(age);
        painter.drawText(QRectF(x, footer.top(), width + 1, footer.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, age);
        x += width + footerSpacing;
    }

    const QRectF button = copyButtonRect();
    painter.setPen(QPen(copied_ ? palette().color(QPalette::Highlight) : secondary, 1.3, Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin));
    // Leaves 5 free on each side, so the symbol is smaller than the button around it.
    const QRectF symbol = button.adjusted(5, 5, -5, -5);
    if (copied_)
        drawCheckmark(painter, symbol);
    else
        drawCopySymbol(painter, symbol);

    // The size: in full when it fits, else the compact form cut to the room left.
    const double right = footer.right() - footerPadding;
    // For a footer ending at 200 and a button ending at 120, right is 192 and the room 67. It
    // never goes below 0, even when the button reaches the padding.
    const double room = std::max(0.0, right - (button.right() + footerSpacing));
    QString size = model_.sizeText();
    if (metrics.horizontalAdvance(size) > room)
        size = metrics.elidedText(model_.compactSizeText(), Qt::ElideRight, room);
    painter.setPen(secondary);
    painter.drawText(QRectF(right - room, footer.top(), room, footer.height()),
                     Qt::AlignRight | Qt::AlignVCenter, size);
}

} // namespace brovik
