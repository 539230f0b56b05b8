#include "app/cards/ClippingCard.h"

#include "app/cards/ClippingCardAccessible.h"

#include "app/cards/ApplicationIcons.h"
#include "app/cards/CardImageCache.h"
#include "app/cards/ClippingTextView.h"
#include "core/model/Clipping.h"
#include "core/objectstore/FetchRequest.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentStoreCoordinator.h"
#include "core/support/Text.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStyleHints>
#include <QtConcurrent/QtConcurrentRun>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

constexpr double cornerRadius = 10;
constexpr double stripWidth = 12;
constexpr double itemSpacing = 4;
constexpr double iconFrame = 34;
constexpr double iconPadding = 5;
constexpr double footerPadding = 8;
constexpr double footerSpacing = 5;
constexpr double copyButtonSide = 24;
constexpr double footerFontSize = 12;
constexpr int ageRefreshMilliseconds = 60'000;

const QString headerHelp = QStringLiteral(
    "Click to select; double-click or press Return to paste. Drag to a clip group or outside the "
    "carousel to open Markup.");
const QString dragHandleHelp =
    QStringLiteral("Drag this header to a clip group, or outside the carousel to open Markup");

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QFont sizedFont(const QFont& base, double pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(weight);
    return font;
}

// The small symbols of the card, drawn as lines in the painter's pen colour
// inside a square.
void drawClock(QPainter& painter, const QRectF& box) {
    const QRectF face = box.adjusted(1, 1, -1, -1);
    painter.drawEllipse(face);
    const QPointF centre = face.center();
    painter.drawLine(centre, QPointF(centre.x(), face.top() + face.height() * 0.22));
    painter.drawLine(centre, QPointF(face.left() + face.width() * 0.74, centre.y()));
}

void drawCopySymbol(QPainter& painter, const QRectF& box) {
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
    const QPointF points[] = {{box.left() + s * 0.15, box.top() + s * 0.52},
                              {box.left() + s * 0.4, box.top() + s * 0.78},
                              {box.left() + s * 0.86, box.top() + s * 0.22}};
    painter.drawPolyline(points, 3);
}

void drawAppSymbol(QPainter& painter, const QRectF& box) {
    const QRectF square =
        box.adjusted(box.width() * 0.14, box.height() * 0.14, -box.width() * 0.14, -box.height() * 0.14);
    painter.drawRoundedRect(square, square.width() * 0.22, square.width() * 0.22);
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
    const double inner = ring.width() * 0.18;
    painter.drawLine(QPointF(box.left(), c.y()), QPointF(c.x() - inner, c.y()));
    painter.drawLine(QPointF(c.x() + inner, c.y()), QPointF(box.right(), c.y()));
    painter.drawLine(QPointF(c.x(), box.top()), QPointF(c.x(), c.y() - inner));
    painter.drawLine(QPointF(c.x(), c.y() + inner), QPointF(c.x(), box.bottom()));
}

// Where a saved clipping's row can be read again off the interface thread: its
// store's coordinator and its permanent object ID. None for a clipping whose
// values in memory are not the saved ones (inserted or changed) or that left
// its context.
struct SavedRow {
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    ObjectID id;
};

std::optional<SavedRow> savedRow(const Clipping& clipping) {
    ManagedObjectContext* context = clipping.context();
    if (!context || !context->coordinator() || clipping.objectID().isTemporary() || clipping.hasChanges())
        return std::nullopt;
    return SavedRow{context->coordinator(), clipping.objectID()};
}

// Reads properties of a saved clipping on the calling thread through a private
// context of its own and hands the clipping to `read`; nothing when the store or
// the row is gone.
void readSaved(const SavedRow& row, const QStringList& properties,
               const std::function<void(const Clipping&)>& read) {
    if (!row.coordinator->hasStore())
        return;
    try {
        const auto context =
            ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::privateQueue, row.coordinator);
        context->performAndWait([&] {
            FetchRequest request(Clipping::entityName);
            request.predicate = Predicate::self(row.id);
            request.propertiesToFetch = properties;
            const QList<ManagedObject*> found = context->fetch(request);
            if (const Clipping* clipping = found.isEmpty() ? nullptr : Clipping::cast(found.first()))
                read(*clipping);
        });
    } catch (const std::exception&) {
        // A store that went away or failed: the card keeps what it shows.
    }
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
    const QColor colour = !border    ? palette.color(QPalette::Window)
                          : selected ? palette.color(QPalette::Highlight)
                                     : withAlpha(Qt::black, 0.1);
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
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    if (border) {
        painter.setPen(QPen(colour, line));
        painter.setBrush(Qt::NoBrush);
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
    if (image.isEmpty() || area.isEmpty())
        return {};
    const QSizeF size = image.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

} // namespace

ClippingCard::ClippingCard(QWidget* parent)
    : QWidget(parent)
    , readFileFacts_(&CardModel::readFileFacts)
    , now_([] { return QDateTime::currentDateTimeUtc(); }) {
    static const bool accessibleParts = [] {
        QAccessible::installFactory(&clippingCardAccessible);
        return true;
    }();
    Q_UNUSED(accessibleParts);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFixedSize(sizeHint());

    textView_ = new ClippingTextView(this);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setAutoFillBackground(false);
    textView_->setFontSize(textSize_);
    textView_->onSingleClick = [this] {
        if (onSelect)
            onSelect();
    };
    textView_->onDoubleClick = [this] {
        if (onPaste)
            onPaste();
    };
    textView_->onCopySelection = [this](const QString& text) {
        if (onCopy)
            onCopy(text);
    };
    textView_->installEventFilter(this);
    textView_->viewport()->installEventFilter(this);
    textView_->hide();

    clickTimer_.setSingleShot(true);
    clickTimer_.setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    connect(&clickTimer_, &QTimer::timeout, this, [this] {
        if (onSelect)
            onSelect();
    });
    ageTimer_.setInterval(ageRefreshMilliseconds);
    connect(&ageTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

ClippingCard::~ClippingCard() = default;

QSize ClippingCard::sizeHint() const {
    const int length = int(std::lround(side * zoom_));
    return {length, length};
}

void ClippingCard::setClipping(Clipping* clipping) {
    clipping_ = clipping;
    rebind();
}

void ClippingCard::rebind() {
    const bool another =
        !model_.isBound() || !clipping_ || model_.clipping().key != clipping_->objectID().uriString();
    model_.bind(clipping_ ? CardClipping::of(*clipping_) : CardClipping{});
    const CardClipping& card = model_.clipping();

    if (another) {
        clickTimer_.stop();
        press_ = Press::none;
        travel_.reset();
        doubleTap_ = false;
        image_.reset();
        imagePending_ = false;
        applicationIcon_.reset();
        stopFullText();
        stopFileFacts();
        if (card.sourceBundleID)
            applicationIcon_ = ApplicationIcons::shared().applicationIcon(*card.sourceBundleID);
    }
    accent_ = CardModel::isSharedFromPhone(card)
                  ? CardModel::phoneAccent()
                  : ApplicationIcons::shared().headerColor(card.sourceBundleID);
    if (model_.fullTextStale() && clipping_)
        loadFullText(true);
    countCharacters();
    textView_->setClippingText(model_.displayedText());
    setAccessibleName(CardModel::title(card));
    if (another && clipping_) {
        requestImage();
        if (isVisible())
            startFileFacts();
    }
    layoutContent();
    restyle();
}

void ClippingCard::setShortcutNumber(std::optional<int> number) {
    if (shortcutNumber_ == number)
        return;
    shortcutNumber_ = number;
    restyle();
}

void ClippingCard::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    restyle();
}

void ClippingCard::setZoom(double zoom) {
    if (zoom_ == zoom || !(zoom > 0))
        return;
    zoom_ = zoom;
    setFixedSize(sizeHint());
}

void ClippingCard::setTextSize(double points) {
    if (textSize_ == points || !(points > 0))
        return;
    textSize_ = points;
    textView_->setFontSize(points);
    restyle();
}

void ClippingCard::setCopied(bool copied) {
    if (copied_ == copied)
        return;
    copied_ = copied;
    restyle(copyButtonRect().toAlignedRect());
}

QList<CardModel::AccessiblePart> ClippingCard::accessibleParts() const {
    if (!clipping_)
        return {};
    return CardModel::accessibleParts(
        model_.clipping(),
        {.shortcutNumber = shortcutNumber_,
         .copied = copied_,
         .hasApplicationIcon = applicationIcon_.has_value(),
         .hasImage = image_.has_value() || model_.fileThumbnail().has_value() || imagePending_,
         .sizeText = model_.sizeText()});
}

QRect ClippingCard::accessiblePartRect(CardModel::AccessiblePart::Kind kind) const {
    using Kind = CardModel::AccessiblePart::Kind;
    const QRectF header = headerRect();
    switch (kind) {
    case Kind::dragHandle:
        return QRectF(header.left() + stripWidth, header.top(), header.width() / 2, header.height()).toRect();
    case Kind::shortcut:
        return QRectF(header.center().x(), header.top(), header.width() / 2 - iconFrame - iconPadding,
                      header.height())
            .toRect();
    case Kind::sourceIcon:
        return QRectF(header.right() - iconFrame - iconPadding, header.top() + iconPadding, iconFrame,
                      iconFrame)
            .toRect();
    case Kind::swatch:
        return contentRect().toRect();
    case Kind::copyButton:
        return copyButtonRect().toRect();
    case Kind::size: {
        const QRectF footer = footerRect();
        return QRectF(copyButtonRect().right(), footer.top(), footer.right() - copyButtonRect().right(),
                      footer.height())
            .toRect();
    }
    }
    return {};
}

CardModel::Content ClippingCard::content() const {
    // An image still being decoded keeps its place: the card does not flash its
    // text in the meantime.
    return CardModel::content(model_.clipping(),
                              image_.has_value() || model_.fileThumbnail().has_value() || imagePending_);
}

void ClippingCard::loadFullText(bool force) {
    if (!clipping_)
        return;
    const auto token = model_.beginFullText(force);
    if (!token)
        return;
    const int attribute =
        clipping_->clipType() == ClipType::link ? Clipping::urlStringKey : Clipping::textContentKey;
    const auto saved = savedRow(*clipping_);
    if (!saved || clipping_->isValueLoaded(attribute)) {
        // In memory already (or not in the store at all): nothing to wait for.
        applyFullText(*token, CardModel::fullTextOf(*clipping_));
        return;
    }
    stopFullText();
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    fullTextLoad_ = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token = *token] {
        applyFullText(token, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([saved = *saved]() -> std::optional<QString> {
        std::optional<QString> text;
        readSaved(saved,
                  {Clipping::Attribute::typeRaw, Clipping::Attribute::textContent,
                   Clipping::Attribute::urlString, Clipping::Attribute::preview},
                  [&](const Clipping& clipping) { text = CardModel::fullTextOf(clipping); });
        return text;
    }));
}

void ClippingCard::countCharacters() {
    if (!clipping_)
        return;
    const auto token = model_.beginCharacterCount();
    if (!token)
        return;
    if (characterCountLoad_) {
        characterCountLoad_->disconnect(this);
        characterCountLoad_->deleteLater();
    }
    auto* watcher = new QFutureWatcher<qint64>(this);
    characterCountLoad_ = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token = *token] {
        // A text that could not be read (its store gone) shows no count.
        if (watcher->result() >= 0 && model_.applyCharacterCount(token, watcher->result()))
            restyle();
        watcher->deleteLater();
    });
    // A long text is counted off the interface thread: from the store when it is
    // saved and not in memory, else from a shared copy of the value in memory.
    const int attribute =
        clipping_->clipType() == ClipType::link ? Clipping::urlStringKey : Clipping::textContentKey;
    const auto saved = savedRow(*clipping_);
    if (!saved || clipping_->isValueLoaded(attribute)) {
        watcher->setFuture(QtConcurrent::run([value = CardModel::fullTextOf(*clipping_).value_or(QString())] {
            return qint64(text::characterCount(value));
        }));
        return;
    }
    watcher->setFuture(QtConcurrent::run([saved = *saved]() -> qint64 {
        std::optional<QString> value;
        readSaved(saved,
                  {Clipping::Attribute::typeRaw, Clipping::Attribute::textContent,
                   Clipping::Attribute::urlString, Clipping::Attribute::preview},
                  [&](const Clipping& clipping) { value = CardModel::fullTextOf(clipping); });
        return value ? qint64(text::characterCount(*value)) : qint64(-1);
    }));
}

void ClippingCard::stopFullText() {
    if (fullTextLoad_) {
        fullTextLoad_->disconnect(this);
        fullTextLoad_->deleteLater();
    }
}

void ClippingCard::applyFullText(std::uint64_t token, std::optional<QString> text) {
    if (!clipping_ || !model_.applyFullText(token, std::move(text)))
        return;
    textView_->setClippingText(model_.displayedText());
    emit fullTextLoaded();
}

QRectF ClippingCard::headerRect() const {
    return QRectF(0, 0, width(), headerHeight);
}

QRectF ClippingCard::footerRect() const {
    return QRectF(0, height() - footerHeight, width(), footerHeight);
}

QRectF ClippingCard::contentRect() const {
    return QRectF(0, headerHeight, width(), std::max(0.0, height() - headerHeight - footerHeight));
}

QRectF ClippingCard::copyButtonRect() const {
    const QRectF footer = footerRect();
    double x = footer.left() + footerPadding;
    if (model_.clipping().createdAt) {
        const QFont font = sizedFont(this->font(), footerFontSize, QFont::Normal);
        const QString age = CardModel::cardAgeText(*model_.clipping().createdAt, now_());
        x += footerFontSize + 3 + QFontMetricsF(font).horizontalAdvance(age) + footerSpacing;
    }
    return QRectF(x, footer.center().y() - copyButtonSide / 2, copyButtonSide, copyButtonSide);
}

void ClippingCard::layoutContent() {
    const bool text = clipping_ && content() == CardModel::Content::text;
    if (text) {
        textView_->setGeometry(contentRect().toAlignedRect());
    }
    textView_->setVisible(text);
}

void ClippingCard::requestImage() {
    const CardClipping& card = model_.clipping();
    if (card.type != ClipType::image && card.type != ClipType::file)
        return;
    if (CardModel::clipColor(card))
        return;
    CardImageCache& cache = CardImageCache::shared();
    QImage found;
    switch (cache.lookup(card.key, &found)) {
    case CardImageCache::Lookup::image:
        image_ = found;
        return;
    case CardImageCache::Lookup::noImage:
        return;
    case CardImageCache::Lookup::miss:
        break;
    }
    imagePending_ = true;
    const QString key = card.key;
    auto done = [this, key](const std::optional<QImage>& image) {
        if (!model_.isBound() || model_.clipping().key != key)
            return; // bound to another clipping meanwhile
        imagePending_ = false;
        image_ = image;
        layoutContent();
        restyle();
    };
    if (card.type == ClipType::image)
        cache.requestClippingImage(*clipping_, this, std::move(done));
    else
        cache.requestClippingThumbnail(*clipping_, this, std::move(done));
}

void ClippingCard::startFileFacts() {
    stopFileFacts();
    const auto token = model_.beginFileFacts();
    if (!token || !clipping_)
        return;
    const bool cachedThumbnail =
        CardImageCache::shared().lookup(model_.clipping().key) == CardImageCache::Lookup::image;
    // The file list and whether a thumbnail is stored: read with the files when
    // they are still in the store, else planned here from memory.
    std::optional<CardModel::FilePlan> plan;
    const auto saved = savedRow(*clipping_);
    if (!saved || (clipping_->isValueLoaded(Clipping::fileBookmarksKey) &&
                   clipping_->isValueLoaded(Clipping::thumbnailDataKey)))
        plan = CardModel::planFileFacts(clipping_->content(), clipping_->thumbnailData().has_value(),
                                        cachedThumbnail);
    auto* watcher = new QFutureWatcher<CardModel::FileFacts>(this);
    fileFacts_ = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token = *token] {
        applyFileFacts(token, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([saved, plan, cachedThumbnail, read = readFileFacts_]() {
        std::optional<CardModel::FilePlan> files = plan;
        if (!files && saved) {
            readSaved(*saved,
                      {Clipping::Attribute::typeRaw, Clipping::Attribute::fileBookmarks,
                       Clipping::Attribute::thumbnailData},
                      [&](const Clipping& clipping) {
                          files = CardModel::planFileFacts(
                              clipping.content(), clipping.thumbnailData().has_value(), cachedThumbnail);
                      });
        }
        CardModel::FileFacts facts;
        if (!files)
            return facts;
        if (files->url)
            facts = read(*files->url, files->wantsThumbnail);
        facts.count = files->count;
        return facts;
    }));
}

void ClippingCard::stopFileFacts() {
    if (fileFacts_) {
        fileFacts_->disconnect(this);
        fileFacts_->deleteLater();
    }
    model_.cancelFileFacts();
}

void ClippingCard::applyFileFacts(std::uint64_t token, const CardModel::FileFacts& facts) {
    if (!clipping_ || !model_.applyFileFacts(token, facts))
        return;
    if (facts.thumbnailData) {
        if (auto thumbnail =
                CardImageCache::shared().storeClippingThumbnail(*facts.thumbnailData, *clipping_))
            model_.setFileThumbnail(std::move(thumbnail));
    }
    layoutContent();
    restyle();
    emit fileFactsLoaded();
}

void ClippingCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ageTimer_.start();
    startFileFacts();
}

void ClippingCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    look_ = QPixmap(); // a spare card holds no picture
    lookKey_.reset();
    ageTimer_.stop();
    clickTimer_.stop();
    stopFileFacts();
}

void ClippingCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

void ClippingCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::ActivationChange: // the palette's colour group
    case QEvent::EnabledChange:
        restyle();
        break;
    default:
        break;
    }
}

bool ClippingCard::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == textView_ || watched == textView_->viewport()) && event->type() == QEvent::Enter)
        loadFullText(false);
    return QWidget::eventFilter(watched, event);
}

// Painting.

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
    LookKey key{lookRevision_, size(), ratio,
                clipping_ && model_.clipping().createdAt
                    ? CardModel::cardAgeText(*model_.clipping().createdAt, now_())
                    : QString()};
    if (key != lookKey_) {
        look_ = QPixmap(size() * ratio);
        look_.setDevicePixelRatio(ratio);
        look_.fill(Qt::transparent);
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
    painter.setClipPath(frame);

    if (clipping_) {
        paintHeader(painter, headerRect());
        const QRectF area = contentRect();
        const CardClipping& card = model_.clipping();
        switch (content()) {
        case CardModel::Content::swatch:
            paintSwatch(painter, area, *CardModel::clipColor(card));
            break;
        case CardModel::Content::image:
        case CardModel::Content::fileThumbnail: {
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

    // From the right: the source icon, then the shortcut.
    const QRectF iconBox(header.right() - iconFrame - iconPadding, header.top() + iconPadding, iconFrame,
                         iconFrame);
    paintSourceIcon(painter, iconBox);
    double right = iconBox.left() - iconPadding - itemSpacing;
    const QColor secondary = withAlpha(palette().color(QPalette::WindowText), 0.6);
    if (shortcutNumber_) {
        const QFont font = sizedFont(this->font(), 15, QFont::Medium);
        const QString text =
            QKeySequence(
                QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_0 + std::clamp(*shortcutNumber_, 0, 9))))
                .toString(QKeySequence::NativeText);
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        painter.setFont(font);
        painter.setPen(secondary);
        painter.drawText(QRectF(right - width, header.top(), width + 1, header.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
        right -= width + itemSpacing;
    }

    // From the left: the title, then the drag handle right after it.
    const double handleWidth = 2 + 2 + 2 + 3; // two dot columns, their gap, its offset
    const double left = strip.right() + itemSpacing;
    const double available = std::max(0.0, right - left - itemSpacing - handleWidth);
    const QFont titleFont = sizedFont(this->font(), 15, QFont::DemiBold);
    const QFontMetricsF metrics(titleFont);
    const QString title = metrics.elidedText(CardModel::title(card), Qt::ElideRight, available);
    const double titleWidth = metrics.horizontalAdvance(title);
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(left, header.top(), titleWidth + 1, header.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);

    const double handleLeft = left + titleWidth + itemSpacing + 3;
    const double handleTop = header.center().y() - 5 + 1;
    painter.setPen(Qt::NoPen);
    painter.setBrush(secondary);
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 3; ++row)
            painter.drawEllipse(QRectF(handleLeft + column * 4, handleTop + row * 4, 2, 2));
    }
    painter.setBrush(Qt::NoBrush);
}

void ClippingCard::paintSourceIcon(QPainter& painter, const QRectF& frame) {
    const CardClipping& card = model_.clipping();
    painter.save();
    QPainterPath rounded;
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
        painter.setClipPath(rounded, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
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
    const double room = std::max(0.0, area.width() - 40);
    const double natural = QFontMetricsF(font).horizontalAdvance(hex);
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
    const QRectF symbol = button.adjusted(5, 5, -5, -5);
    if (copied_)
        drawCheckmark(painter, symbol);
    else
        drawCopySymbol(painter, symbol);

    // The size: in full when it fits, else the compact form cut to the room left.
    const double right = footer.right() - footerPadding;
    const double room = std::max(0.0, right - (button.right() + footerSpacing));
    QString size = model_.sizeText();
    if (metrics.horizontalAdvance(size) > room)
        size = metrics.elidedText(model_.compactSizeText(), Qt::ElideRight, room);
    painter.setPen(secondary);
    painter.drawText(QRectF(right - room, footer.top(), room, footer.height()),
                     Qt::AlignRight | Qt::AlignVCenter, size);
}

// Pointer.

ClippingCard::Press ClippingCard::pressKind(const QPointF& position) const {
    if (!clipping_)
        return Press::none;
    if (copyButtonRect().contains(position))
        return Press::copyButton;
    if (headerRect().contains(position))
        return Press::dragOrTap;
    if (footerRect().contains(position))
        return Press::tap;
    if (contentRect().contains(position) && content() != CardModel::Content::text)
        return Press::dragOrTap;
    return Press::none; // the text view takes its own presses
}

QPointF ClippingCard::pinDragPoint(const QPointF& globalPosition) const {
    const QWidget* space = pinDragSpace_ ? pinDragSpace_.data() : window();
    return space->mapFromGlobal(globalPosition);
}

void ClippingCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press_ = pressKind(event->position());
    travel_.press(event->position());
    doubleTap_ = false;
    event->accept();
}

void ClippingCard::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    press_ = pressKind(event->position());
    travel_.press(event->position());
    // The second press of a double click: the pending single click is void, and
    // the release pastes.
    doubleTap_ = press_ == Press::tap || press_ == Press::dragOrTap;
    if (doubleTap_)
        clickTimer_.stop();
    event->accept();
}

void ClippingCard::mouseMoveEvent(QMouseEvent* event) {
    if (press_ != Press::dragOrTap || !(event->buttons() & Qt::LeftButton))
        return;
    if (!travel_.moved()) {
        if (!travel_.note(event->position()))
            return;
        doubleTap_ = false;
        clickTimer_.stop();
    }
    if (onPinDragChanged)
        onPinDragChanged(pinDragPoint(event->globalPosition()));
}

void ClippingCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || press_ == Press::none) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Press press = std::exchange(press_, Press::none);
    if (travel_.moved()) {
        travel_.reset();
        if (onPinDragEnded)
            onPinDragEnded(pinDragPoint(event->globalPosition()));
        return;
    }
    if (press == Press::copyButton) {
        if (copyButtonRect().contains(event->position()) && onCopy)
            onCopy(content() == CardModel::Content::text ? textView_->selectedText() : std::nullopt);
        return;
    }
    if (std::exchange(doubleTap_, false)) {
        if (onPaste)
            onPaste();
        return;
    }
    clickTimer_.start(); // selects unless a double click comes first
}

bool ClippingCard::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

QString ClippingCard::toolTipAt(const QPointF& position) const {
    if (!clipping_)
        return {};
    if (copyButtonRect().contains(position))
        return copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy and move to front");
    const QRectF footer = footerRect();
    if (footer.contains(position) && position.x() < copyButtonRect().left() && model_.clipping().createdAt) {
        const QDateTime created = model_.clipping().createdAt->toLocalTime();
        return QLocale().toString(created.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               QLocale().toString(created.time(), QLocale::ShortFormat);
    }
    if (headerRect().contains(position)) {
        // The handle sits right after the title; its help is given around it.
        const QFontMetricsF metrics(sizedFont(font(), 15, QFont::DemiBold));
        const double handle = stripWidth + itemSpacing +
                              metrics.horizontalAdvance(CardModel::title(model_.clipping())) + itemSpacing;
        if (position.x() >= handle - 2 && position.x() <= handle + 14)
            return dragHandleHelp;
        return headerHelp;
    }
    return {};
}

} // namespace brovik
