/*
 * Shows one clipping as a square card and turns pointer input into select, paste, copy and drag
 * callbacks. rebind copies the clipping's values into the model and then starts whatever the card
 * still lacks: full text, character count, image and file facts. Slow reads run on worker threads,
 * and each result comes back through a watcher on the interface thread, with a token or key that
 * lets the card drop answers meant for an earlier binding. content() decides between the text view
 * and the other kinds of content, so layoutContent must follow a change of image state.
 */
#include "app/cards/ClippingCard.h"

#include "app/cards/ClippingCardAccessible.h"
#include "app/cards/ClippingCardLook.h"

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
#include <QStyleHints>
#include <QtConcurrent/QtConcurrentRun>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

using namespace clippingcard;

constexpr double copyButtonSide = 24;
constexpr int ageRefreshMilliseconds = 60'000;

const QString headerHelp = QStringLiteral(
    "Click to select; double-click or press Return to paste. Drag to a clip group or outside the "
    "carousel to open Markup.");
const QString dragHandleHelp =
    QStringLiteral("Drag this header to a clip group, or outside the carousel to open Markup");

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
    // A temporary ID has no row in the store yet, and with unsaved changes the row would give
    // older values than those in memory. Callers then read the clipping itself.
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
        // The call waits for the block to finish, which is why callers can let `read` fill their
        // local variables by reference. `read` has to copy out what it needs, as the context ends
        // with this scope.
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

} // namespace

ClippingCard::ClippingCard(QWidget* parent)
    : QWidget(parent)
    , readFileFacts_(&CardModel::readFileFacts)
    , now_([] { return QDateTime::currentDateTimeUtc(); }) {
    // A function-local static is initialised once, so the accessibility factory is installed with
    // the first card and not again for each further one.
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
    // The pointer can enter through the frame or through the viewport inside it, so both are
    // watched for the Enter event that loads the full text.
    textView_->installEventFilter(this);
    textView_->viewport()->installEventFilter(this);
    textView_->hide();

    // A single click selects only after the double-click interval has run out, which leaves time
    // for a second press to stop the timer and paste instead.
    clickTimer_.setSingleShot(true);
    clickTimer_.setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    connect(&clickTimer_, &QTimer::timeout, this, [this] {
        if (onSelect)
            onSelect();
    });
    // The age text changes with time alone, without any change to the clipping, so a visible card
    // repaints once a minute. showEvent starts this timer and hideEvent stops it.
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
    // Has to be worked out before bind() replaces the key it compares. Binding the same clipping
    // again after a change gives false, which keeps the image, the icon and a press in progress.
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
    // Taken afresh on each rebind, also for the same clipping, unlike the application icon above.
    accent_ = CardModel::isSharedFromPhone(card)
                  ? CardModel::phoneAccent()
                  : ApplicationIcons::shared().headerColor(card.sourceBundleID);
    // Full text loaded earlier no longer matches the clipping, so the load is forced. When the
    // value is in memory it is applied at once, before displayedText() is read below.
    if (model_.fullTextStale() && clipping_)
        loadFullText(true);
    countCharacters();
    textView_->setClippingText(model_.displayedText());
    setAccessibleName(CardModel::title(card));
    if (another && clipping_) {
        requestImage();
        // A hidden card leaves its files alone; showEvent starts the reading when the card
        // appears.
        if (isVisible())
            startFileFacts();
    }
    // Comes after requestImage, which may set image_ or imagePending_. Laid out earlier, an image
    // card would show its text view until the next layout.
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
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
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
    // Only the button's area is passed on. The rectangle is rounded outwards, so pixels partly
    // covered by its fractional edges are included.
    restyle(copyButtonRect().toAlignedRect());
}

QList<CardModel::AccessiblePart> ClippingCard::accessibleParts() const {
    if (!clipping_)
        return {};
    // hasImage counts a pending image just as content() does, so the accessible parts agree with
    // what the card lays out while decoding runs.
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
    // Rectangles are in the card's own coordinates. The header parts are measured from its edges
    // and centre, so they follow the card's width at any zoom.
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
    // Takes the footer from the copy button to the right edge. Its left edge moves with the age
    // text, because copyButtonRect() does.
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
    // No token means the model wants no load now. Otherwise the token travels with the read and is
    // handed back in applyFullText, where the model can refuse an answer that has been overtaken.
    const auto token = model_.beginFullText(force);
    if (!token)
        return;
    // A link keeps its full text in the URL attribute and other types in the text attribute. The
    // check below must ask about the right one, or the interface thread could end up reading a
    // long value from the store.
    const int attribute =
        clipping_->clipType() == ClipType::link ? Clipping::urlStringKey : Clipping::textContentKey;
    const auto saved = savedRow(*clipping_);
    if (!saved || clipping_->isValueLoaded(attribute)) {
        // In memory already (or not in the store at all): nothing to wait for.
        applyFullText(*token, CardModel::fullTextOf(*clipping_));
        return;
    }
    // Drops the watcher of an earlier load first, so that at most one load can report to this
    // card.
    stopFullText();
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    fullTextLoad_ = watcher;
    // Connected before setFuture, so that a job that finishes at once still delivers its signal.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token = *token] {
        applyFullText(token, watcher->result());
        watcher->deleteLater();
    });
    // The job captures the coordinator and ID by value and neither the card nor the clipping,
    // since both belong to the interface thread and may be gone before it ends.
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
    // The earlier job runs on to its end, but with its watcher disconnected the count goes
    // nowhere.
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
        // An empty text counts as 0, so -1 is free to mark a row that could not be read.
        return value ? qint64(text::characterCount(*value)) : qint64(-1);
    }));
}

void ClippingCard::stopFullText() {
    // Ends the delivery, not the read: the worker finishes by itself and its result is dropped
    // with the watcher.
    if (fullTextLoad_) {
        fullTextLoad_->disconnect(this);
        fullTextLoad_->deleteLater();
    }
}

void ClippingCard::applyFullText(std::uint64_t token, std::optional<QString> text) {
    // A refused token leaves the text view untouched and emits no signal, so fullTextLoaded stands
    // for text that was really applied.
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
    // A card lower than its header and footer together gets an empty band instead of a negative
    // height.
    return QRectF(0, headerHeight, width(), std::max(0.0, height() - headerHeight - footerHeight));
}

QRectF ClippingCard::copyButtonRect() const {
    const QRectF footer = footerRect();
    // The button follows the age text and therefore shifts when that text changes width, say from
    // one digit to two. Each call measures again with the current time, so hit tests and tool tips
    // must ask here and not keep an old rectangle. Without a creation date the button starts right
    // at the footer's padding.
    double x = footer.left() + footerPadding;
    if (model_.clipping().createdAt) {
        const QFont font = sizedFont(this->font(), footerFontSize, QFont::Normal);
        const QString age = CardModel::cardAgeText(*model_.clipping().createdAt, now_());
        x += footerFontSize + 3 + QFontMetricsF(font).horizontalAdvance(age) + footerSpacing;
    }
    // Centred on the footer's height: with the footer's middle at y = 185, the 24-point button
    // runs from 173 to 197.
    return QRectF(x, footer.center().y() - copyButtonSide / 2, copyButtonSide, copyButtonSide);
}

void ClippingCard::layoutContent() {
    const bool text = clipping_ && content() == CardModel::Content::text;
    if (text) {
        textView_->setGeometry(contentRect().toAlignedRect());
    }
    // Hidden for other kinds of content, so that presses in the content area reach the card and
    // can start a drag.
    textView_->setVisible(text);
}

void ClippingCard::requestImage() {
    const CardClipping& card = model_.clipping();
    if (card.type != ClipType::image && card.type != ClipType::file)
        return;
    // A clipping that stands for a colour needs no picture, so none is looked up or decoded.
    if (CardModel::clipColor(card))
        return;
    CardImageCache& cache = CardImageCache::shared();
    QImage found;
    // A hit needs no redraw here because rebind lays out and restyles afterwards. A stored noImage
    // answer ends the search too, which spares a clipping without a picture a new request at each
    // binding.
    switch (cache.lookup(card.key, &found)) {
    case CardImageCache::Lookup::image:
        image_ = found;
        return;
    case CardImageCache::Lookup::noImage:
        return;
    case CardImageCache::Lookup::miss:
        break;
    }
    // Set before the request goes out, so that an answer arriving during the call itself would
    // still clear it.
    imagePending_ = true;
    // A copy, because the model's own key changes with the next binding and the callback needs the
    // one it was asked for.
    const QString key = card.key;
    auto done = [this, key](const std::optional<QImage>& image) {
        if (!model_.isBound() || model_.clipping().key != key)
            return; // bound to another clipping meanwhile
        imagePending_ = false;
        // May be empty when there is no picture. With imagePending_ cleared, content() then stops
        // reserving the place and the layout below can change to another kind.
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
    // Both rebind and showEvent come through here, so a read already under way is dropped and its
    // token withdrawn before a new one is issued.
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
    // Both values must be in memory for planning here. If either is missing, reading it would go
    // to the store on the interface thread, so the plan is left to the worker.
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
    // Everything is captured by value, the reader function included, so the job does not touch the
    // card while it runs.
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
        // Neither memory nor the store gave a plan, for instance because the row was deleted.
        // Default facts go back and the token is still answered.
        if (!files)
            return facts;
        if (files->url)
            facts = read(*files->url, files->wantsThumbnail);
        // Set after the read, whose result replaces the whole struct and would overwrite a count
        // stored earlier.
        facts.count = files->count;
        return facts;
    }));
}

void ClippingCard::stopFileFacts() {
    if (fileFacts_) {
        fileFacts_->disconnect(this);
        fileFacts_->deleteLater();
    }
    // Done even without a watcher, so that the model can hand out a fresh token when the card is
    // shown or bound again.
    model_.cancelFileFacts();
}

void ClippingCard::applyFileFacts(std::uint64_t token, const CardModel::FileFacts& facts) {
    if (!clipping_ || !model_.applyFileFacts(token, facts))
        return;
    // The thumbnail goes into the model before the layout below, because content() looks at it.
    // Bytes from which the cache returns no picture leave the model's thumbnail as it was.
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
    // Hiding cancelled any read in progress, so each show begins a new one.
    startFileFacts();
}

void ClippingCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    look_ = QPixmap(); // a spare card holds no picture
    lookKey_.reset();
    ageTimer_.stop();
    // A click still waiting for its interval must not select a card that has left the screen.
    clickTimer_.stop();
    stopFileFacts();
}

void ClippingCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A zoom change arrives here through setFixedSize, which is how the text view gets its new
    // geometry.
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
    // The full text is fetched only when the pointer reaches the text, so cards merely scrolled
    // past cost no read. The event itself is passed on as usual.
    if ((watched == textView_ || watched == textView_->viewport()) && event->type() == QEvent::Enter)
        loadFullText(false);
    return QWidget::eventFilter(watched, event);
}

// Pointer.

ClippingCard::Press ClippingCard::pressKind(const QPointF& position) const {
    if (!clipping_)
        return Press::none;
    // The button lies inside the footer, so it has to be tested first; otherwise a press on it
    // would count as a plain tap.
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
    // Drag callbacks receive points in the coordinates of the shared drag space if one is set,
    // else in those of the card's window.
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
    // Qt sends this event in place of the second press, so the press state is set up here as well.
    // The full order is press, release (timer starts), double click (timer stops), release
    // (pastes).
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
    // Once the threshold is passed the drag stays a drag, even if the pointer returns to its
    // start. The first move beyond it also cancels a pending paste or selection, so one gesture
    // has one outcome.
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
    // Cleared before any callback runs, so that a callback that rebinds or hides the card finds no
    // press in progress.
    const Press press = std::exchange(press_, Press::none);
    if (travel_.moved()) {
        travel_.reset();
        if (onPinDragEnded)
            onPinDragEnded(pinDragPoint(event->globalPosition()));
        return;
    }
    if (press == Press::copyButton) {
        // Letting go outside the button cancels the copy. For text content the selection is passed
        // along; other content passes no text.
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
        // Handled here even when there is no text, so the base class does not show a tip of its
        // own.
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
    // The creation date answers for the footer left of the copy button, where the age text stands.
    if (footer.contains(position) && position.x() < copyButtonRect().left() && model_.clipping().createdAt) {
        const QDateTime created = model_.clipping().createdAt->toLocalTime();
        return QLocale().toString(created.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               QLocale().toString(created.time(), QLocale::ShortFormat);
    }
    if (headerRect().contains(position)) {
        // The handle sits right after the title; its help is given around it.
        const HeaderLayout layout = headerLayout(headerRect());
        // The zone reaches 5 points before the handle and 11 past its left edge: with handleLeft
        // at 100, x from 95 to 111 gets this help.
        if (position.x() >= layout.handleLeft - 5 && position.x() <= layout.handleLeft + 11)
            return dragHandleHelp;
        // A cut title reads whole in the help.
        if (layout.titleCut && layout.titleRect.contains(position))
            return CardModel::title(model_.clipping());
        // Shortcut 3 gives Key_0 + 3, the key 3, and reads "Ctrl+3 to paste" on Windows and Linux.
        // The clamp keeps the sum within the digit keys, so 12 would read as 9.
        if (!layout.shortcut.isEmpty() && layout.shortcutRect.contains(position))
            return QKeySequence(QKeyCombination(Qt::ControlModifier,
                                                Qt::Key(Qt::Key_0 + std::clamp(*shortcutNumber_, 0, 9))))
                       .toString(QKeySequence::NativeText) +
                   QStringLiteral(" to paste");
        return headerHelp;
    }
    return {};
}

} // namespace brovik
