/*
 * Binds clippings from an in-memory store to a card, sends it mouse and hover events, and checks
 * the log of callbacks, the model's texts, the rendered pixels and the accessibility tree. Full
 * texts, file facts and thumbnails arrive later from background reads, so tests wait with a
 * running event loop until a result shows. The clock is fixed, which keeps ages and images
 * repeatable. A clipping must be saved before asListed() can drop its content and fetch it again,
 * and cards are unbound before the clippings' context goes away.
 */
#include "app/cards/ClippingCard.h"

#include "app/cards/CardImageCache.h"
#include "app/cards/ClippingTextView.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/PickedColor.h"
#include "core/objectstore/FetchRequest.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPainter>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUuid>
#include <QWaitCondition>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// In milliseconds. Tests that expect no select wait three intervals, 180 ms, which is well past
// the moment a pending one would fire.
constexpr int clickInterval = 60;

class ClippingCardTest : public ::testing::Test {
protected:
    // All callbacks write to one list, so a test compares the kind, number and order of events at
    // once. An unexpected extra event fails the comparison too.
    ClippingCardTest() {
        PersistenceController::Options options;
        options.inMemory = true;
        controller = std::make_unique<PersistenceController>(options);
        card.setDoubleClickInterval(clickInterval);
        card.setClock([] { return now(); });
        card.onSelect = [this] { events.append(QStringLiteral("select")); };
        card.onPaste = [this] { events.append(QStringLiteral("paste")); };
        // No text means that the whole clipping is to be copied; a text is the selected part.
        card.onCopy = [this](const std::optional<QString>& text) {
            events.append(text ? QStringLiteral("copy:") + *text : QStringLiteral("copy all"));
        };
        card.onPinDragChanged = [this](const QPointF&) { events.append(QStringLiteral("drag")); };
        card.onPinDragEnded = [this](const QPointF&) { events.append(QStringLiteral("drop")); };
    }
    ~ClippingCardTest() override {
        // The order matters: first the card lets go of its clipping, then running reads finish,
        // then the results they queued are delivered while the card and the store still exist. The
        // members are destroyed only after this body.
        card.setClipping(nullptr);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    static QDateTime now() { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC); }

    // Creates a clipping ageSeconds before the fixed now, 5 minutes by default. It is not saved
    // here; tests that read from the store call save() afterwards.
    Clipping* add(const ClipContent& content, qint64 ageSeconds = 300) {
        Clipping* clipping = Clipping::create(*controller->viewContext());
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(now().addSecs(-ageSeconds));
        clipping->populate(content);
        return clipping;
    }
    void save() { controller->viewContext()->save(); }
    // The clipping as the bar's listing loads it: its content left in the store.
    void asListed(Clipping* clipping) {
        // The refresh drops the loaded values, and the fetch then uses the listing's own request
        // narrowed to this one clipping. What that request leaves out stays unloaded, which is
        // what the tests of background reads start from.
        controller->viewContext()->refresh(clipping, false);
        FetchRequest request = ClippingStore::clippingFetchRequest();
        request.predicate = Predicate::self(clipping);
        controller->viewContext()->fetch(request);
    }
    void hover() {
        QEvent enter(QEvent::Enter);
        // Goes to the viewport, the child widget that covers the text and gets its pointer events,
        // rather than to the card.
        QCoreApplication::sendEvent(card.textView()->viewport(), &enter);
    }

    // A point in the part of the card that can be dragged.
    QPoint header() const { return QPoint(60, 20); }
    void press(QPoint at) { QTest::mousePress(&card, Qt::LeftButton, {}, at); }
    void release(QPoint at) { QTest::mouseRelease(&card, Qt::LeftButton, {}, at); }
    // Sends only the second press of a double click. QTest's own double click sends a whole series
    // of events, whereas the tests here spell out each press and release.
    void doubleClickPress(QPoint at) {
        QMouseEvent event(QEvent::MouseButtonDblClick, at, card.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(&card, &event);
    }
    void move(QPointF to) {
        // No button caused the move, but the left one is held down, which is how Qt describes a
        // drag. The position is fractional so that distances just under the threshold can be
        // tested.
        QMouseEvent event(QEvent::MouseMove, to, card.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&card, &event);
    }

    // Declared before the card and so destroyed after it: the store outlives the card that shows
    // its clippings.
    std::unique_ptr<PersistenceController> controller;
    ClippingCard card;
    QStringList events;
};

TEST_F(ClippingCardTest, ADoubleClickPastesOnlyAndASingleClickSelectsAfterTheInterval) {
    card.setClipping(add(ClipContent::text(QStringLiteral("#00FF00"))));
    card.show();

    press(header());
    release(header());
    EXPECT_TRUE(events.isEmpty()); // a double click may still come
    // Returns as soon as the select arrives; the 5 seconds are only the limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return events == QStringList{"select"}; }, 5000))
        << qPrintable(events.join(' '));

    // A double click as X11 delivers it: press, release, double-click press, release.
    events.clear();
    press(header());
    release(header());
    doubleClickPress(header());
    release(header());
    // The paste is there at once, without waiting for the interval, and the select pending from
    // the first click has been dropped.
    EXPECT_EQ(events, QStringList{"paste"});
    QTest::qWait(3 * clickInterval);         // long enough for a select that must not come
    EXPECT_EQ(events, QStringList{"paste"}); // and no select after it

    // The swatch and the footer take clicks the same way.
    for (const QPoint at : {card.contentRect().center().toPoint(), QPoint(150, 190)}) {
        events.clear();
        press(at);
        release(at);
        doubleClickPress(at);
        release(at);
        QTest::qWait(3 * clickInterval); // long enough for a select that must not come
        EXPECT_EQ(events, QStringList{"paste"});
    }
}

// The threshold is the straight-line distance from the press, and exactly 8 points already counts
// as a drag.
TEST_F(ClippingCardTest, AMoveUnderEightPointsIsAClickAndALongerOneDrags) {
    card.setClipping(add(ClipContent::text(QStringLiteral("#00FF00"))));
    card.show();

    press(header());
    move(header() + QPointF(5.5, 5.5)); // 7.8 points
    release(header() + QPoint(5, 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return events == QStringList{"select"}; }, 5000))
        << qPrintable(events.join(' '));

    events.clear();
    press(header());
    // This move reaches the threshold and is itself reported, so two moves give two drag events.
    // The release then gives a drop instead of a click.
    move(header() + QPointF(8, 0));
    move(header() + QPointF(30, 40));
    release(header() + QPoint(30, 40));
    QTest::qWait(3 * clickInterval); // long enough for a select that must not come
    EXPECT_EQ(events, (QStringList{"drag", "drag", "drop"}));

    // The footer does not drag.
    events.clear();
    press(QPoint(150, 190));
    // 50 points is far beyond the threshold, yet a press that began in the footer still ends as a
    // click.
    move(QPointF(100, 190));
    release(QPoint(100, 190));
    EXPECT_TRUE(QTest::qWaitFor([&] { return events == QStringList{"select"}; }, 5000))
        << qPrintable(events.join(' '));
}

TEST_F(ClippingCardTest, DragPositionsAreInThePinDragSpace) {
    QWidget bar;
    bar.resize(600, 300);
    card.setParent(&bar);
    card.move(100, 50);
    // The card sits at (100, 50) in the bar, so the card's point (80, 25) is reported as (180, 75)
    // and (90, 30) as (190, 80).
    card.setPinDragSpace(&bar);
    QList<QPointF> points;
    // These replace the fixture's callbacks, so positions are recorded here instead of event
    // names.
    card.onPinDragChanged = [&](const QPointF& at) { points.append(at); };
    card.onPinDragEnded = [&](const QPointF& at) { points.append(at); };
    card.setClipping(add(ClipContent::text(QStringLiteral("#00FF00"))));
    bar.show();
    press(header());
    move(QPointF(80, 25));
    release(QPoint(90, 30));
    EXPECT_EQ(points, (QList<QPointF>{{180, 75}, {190, 80}}));
    // The bar is destroyed at the end of this test and would delete its children with it, but the
    // card is a member of the fixture and not on the heap.
    card.setParent(nullptr);
}

TEST_F(ClippingCardTest, TheCopyButtonCopiesTheSelectionOrTheWholeClipping) {
    const QString text = QStringLiteral("alpha beta gamma");
    card.setClipping(add(ClipContent::text(text)));
    card.show();
    ASSERT_EQ(card.content(), CardModel::Content::text);
    const QPoint button = card.copyButtonRect().center().toPoint();
    press(button);
    release(button);
    // Checked without a wait: the button acts on release and does not hold back for a possible
    // double click.
    EXPECT_EQ(events, QStringList{"copy all"});

    QTextCursor cursor(card.textView()->document());
    // Positions lie between characters: "alpha " takes 0 to 5, so 6 to 10 selects "beta".
    cursor.setPosition(6);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    card.textView()->setTextCursor(cursor);
    events.clear();
    press(button);
    release(button);
    QTest::qWait(3 * clickInterval);             // long enough for a select that must not come
    EXPECT_EQ(events, QStringList{"copy:beta"}); // and no select
}

TEST_F(ClippingCardTest, HoveringTheTextLoadsTheFullTextOnce) {
    const QString whole = QString(400, QLatin1Char('w'));
    Clipping* clipping = add(ClipContent::text(whole));
    save();
    asListed(clipping);
    // Without this the test would prove nothing, since an already loaded text could be shown
    // without any read.
    ASSERT_FALSE(clipping->isValueLoaded(Clipping::textContentKey));
    card.setClipping(clipping);
    card.show();
    // Until the pointer enters the text, only the stored preview is shown, which is shorter than
    // the 400 characters.
    EXPECT_EQ(card.textView()->toPlainText(), *clipping->preview());
    EXPECT_LT(card.textView()->toPlainText().size(), whole.size());
    hover();
    // Read off the interface thread, then shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.textView()->toPlainText() == whole; }, 5000));
    EXPECT_FALSE(clipping->isValueLoaded(Clipping::textContentKey)); // not through the card's context

    // An edit of the shown clipping reads the text again.
    clipping->populate(ClipContent::text(QStringLiteral("edited")));
    card.setClipping(clipping);
    EXPECT_EQ(card.textView()->toPlainText(), QStringLiteral("edited"));
}

TEST_F(ClippingCardTest, RebindingMidLoadNeverShowsTheOldClippingsText) {
    Clipping* first = add(ClipContent::text(QString(400, QLatin1Char('a'))));
    Clipping* second = add(ClipContent::text(QStringLiteral("second")));
    save();
    asListed(first);
    card.setClipping(first);
    card.show();
    // Starts the read of the first clipping's text; its content was left in the store, so there is
    // something to read.
    hover();
    card.setClipping(second);
    // Two steps are needed: waiting for the pool ends the read but runs no events, and the short
    // wait after it lets a queued result reach the card, where it must be ignored.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    EXPECT_EQ(card.textView()->toPlainText(), QStringLiteral("second"));
    EXPECT_FALSE(card.model().fullText());
}

// File facts read by a reader that waits, per file, until the test lets it go.
class GatedReader {
public:
    // Called on a background thread. It notes that the read has begun, then blocks until its file
    // name is released. A read that is never released never returns, and waiting for the thread
    // pool would then hang as well.
    CardModel::FileFacts read(const QUrl& url, bool wantsThumbnail) {
        QMutexLocker lock(&mutex_);
        started_.append(url.fileName());
        changed_.wakeAll();
        // Checked in a loop because one condition serves all files and both directions: a wake-up
        // may be for another name or for a read that started.
        while (!released_.contains(url.fileName()))
            changed_.wait(&mutex_);
        // Unlocked before the real file is read, so the test can go on releasing and waiting for
        // other files meanwhile.
        lock.unlock();
        return CardModel::readFileFacts(url, wantsThumbnail);
    }
    void release(const QString& name) {
        QMutexLocker lock(&mutex_);
        // Names stay in the list, so a release may come before its read starts, and later reads of
        // that name pass straight through.
        released_.append(name);
        changed_.wakeAll();
    }
    // Blocks the test until the read of this file has begun, and returns false if 5 seconds pass
    // without any wake-up.
    bool waitStarted(const QString& name) {
        QMutexLocker lock(&mutex_);
        while (!started_.contains(name)) {
            if (!changed_.wait(&mutex_, 5000))
                return false;
        }
        return true;
    }

private:
    // Guards both lists, which the test's thread and the reading threads share.
    QMutex mutex_;
    QWaitCondition changed_;
    QStringList started_;
    QStringList released_;
};

TEST_F(ClippingCardTest, RebindingMidLoadNeverShowsTheOldClippingsFileFacts) {
    QTemporaryDir dir;
    // The two files differ in size, 1234 and 55 bytes, so facts of the wrong file would be visible
    // in the size text.
    const auto file = [&](const QString& name, int bytes) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(bytes, 'x'));
        return QUrl::fromLocalFile(out.fileName());
    };
    Clipping* first = add(ClipContent::files({file(QStringLiteral("first.txt"), 1234)}));
    Clipping* second = add(ClipContent::files({file(QStringLiteral("second.txt"), 55)}));
    save();
    GatedReader reader;
    card.setFileFactsReader([&](const QUrl& url, bool wanted) { return reader.read(url, wanted); });
    card.setClipping(first);
    card.show();
    // Makes sure the first read is really under way before the card is bound to another clipping;
    // otherwise the race would not be tested.
    ASSERT_TRUE(reader.waitStarted(QStringLiteral("first.txt")));

    card.setClipping(second);
    ASSERT_TRUE(reader.waitStarted(QStringLiteral("second.txt")));
    reader.release(QStringLiteral("first.txt"));
    // The first read finishes and is delivered, but it is not the card's any more.
    QTest::qWait(100);
    // The general word shown until the facts are known: the first file's 1234 bytes were dropped
    // and the second read is still held back.
    EXPECT_EQ(card.model().sizeText(), QStringLiteral("File"));

    reader.release(QStringLiteral("second.txt"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.model().fileSize().has_value(); }, 5000));
    EXPECT_EQ(card.model().sizeText(), QStringLiteral("55 bytes"));
    QThreadPool::globalInstance()->waitForDone(); // the reader is this test's
}

TEST_F(ClippingCardTest, ASingleImageFileGetsItsThumbnailIntoTheCache) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path));
    Clipping* clipping = add(ClipContent::files({QUrl::fromLocalFile(path)}));
    save();
    card.setClipping(clipping);
    card.show();
    // The thumbnail is made in the background, so the card changes to it some time after it is
    // shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.content() == CardModel::Content::fileThumbnail; }, 5000));
    EXPECT_EQ(card.model().sizeText(), CardModel::fileSizeText(QFile(path).size()));

    // A second card of the same clipping finds it in the card image cache.
    ClippingCard other;
    other.setClipping(clipping);
    // Checked right after binding, with no wait, so the image can only come from the cache and not
    // from a new read.
    EXPECT_EQ(other.content(), CardModel::Content::fileThumbnail);
    other.setClipping(nullptr);
    // The cache is shared by all cards and outlives this test, so its entry is taken out again.
    CardImageCache::shared().remove(CardImageCache::key(*clipping));
}

// A card draws its look once and draws it again from memory while nothing
// changes; whatever changes later must show exactly as on a card that was set
// up that way from the start.
TEST_F(ClippingCardTest, APaintedCardShowsEveryLaterChange) {
    QString long_;
    while (long_.size() < 600)
        long_ += QStringLiteral("the budget review moves to Thursday, bring the draft report ");
    Clipping* text = add(ClipContent::text(long_), 300);
    text->setSourceBundleID(QStringLiteral("org.example.Editor"));
    Clipping* other = add(ClipContent::text(QStringLiteral("Call the office about the delivery")), 7200);
    Clipping* colour = add(ClipContent::text(QStringLiteral("#34c759")), 60);
    save();

    // Both cards of a case read this variable through their clocks, so one change lets an hour
    // pass for either.
    QDateTime clock = now();
    struct Case {
        const char* name;
        Clipping* clipping;
        std::function<void(ClippingCard&)> change;
    };
    // Each change is applied twice, to a card already painted and to one not painted yet, so it
    // may only touch the card it is given, the clock, or clippings that both can share.
    const Case cases[] = {
        {"selected", text, [](ClippingCard& c) { c.setSelected(true); }},
        {"copied", text, [](ClippingCard& c) { c.setCopied(true); }},
        {"shortcut", text, [](ClippingCard& c) { c.setShortcutNumber(3); }},
        {"an hour later", text, [&](ClippingCard&) { clock = now().addSecs(3600); }},
        {"another clipping", text, [&](ClippingCard& c) { c.setClipping(other); }},
        {"text size", text, [](ClippingCard& c) { c.setTextSize(17); }},
        {"swatch text size", colour, [](ClippingCard& c) { c.setTextSize(17); }},
        {"palette", text,
         [](ClippingCard& c) {
             QPalette palette = c.palette();
             palette.setColor(QPalette::Window, QColor(40, 44, 52));
             palette.setColor(QPalette::WindowText, Qt::white);
             palette.setColor(QPalette::Text, Qt::white);
             c.setPalette(palette);
         }},
        {"text scrolled", text, [](ClippingCard& c) { c.textView()->verticalScrollBar()->setValue(3); }},
        {"text selected", text,
         [](ClippingCard& c) {
             QTextCursor cursor(c.textView()->document());
             cursor.setPosition(4);
             cursor.setPosition(20, QTextCursor::KeepAnchor);
             c.textView()->setTextCursor(cursor);
         }},
        {"selection cleared", text,
         [](ClippingCard& c) {
             QTextCursor cursor(c.textView()->document());
             cursor.setPosition(4);
             cursor.setPosition(20, QTextCursor::KeepAnchor);
             c.textView()->setTextCursor(cursor);
             // Paints the card with the selection, so that clearing it has to replace a look that
             // was already kept.
             c.grab();
             c.textView()->setTextCursor(QTextCursor(c.textView()->document()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the hour that one of the cases adds, so every case starts at the same time.
        clock = now();
        ClippingCard painted;
        painted.setClock([&] { return clock; });
        painted.setClipping(c.clipping);
        painted.show();
        painted.grab(); // its look is painted and kept
        c.change(painted);
        const QImage changed = painted.grab().toImage();

        ClippingCard fresh;
        fresh.setClock([&] { return clock; });
        fresh.setClipping(c.clipping);
        fresh.show(); // laid out, not painted yet
        c.change(fresh);
        // Compared pixel by pixel: any part of the painted card that was kept from before the
        // change makes the images differ.
        EXPECT_EQ(changed, fresh.grab().toImage());
        painted.setClipping(nullptr);
        fresh.setClipping(nullptr);
    }
}

// Encodes the picture in memory, because image clippings are made from encoded bytes and not from
// a QImage.
QByteArray png(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Renders one card of every kind to PNG files in the working folder (the
// build's test folder under ctest), for a reviewer to look at.
TEST_F(ClippingCardTest, RendersEveryKindForReview) {
    QTemporaryDir dir;
    QImage photo(640, 420, QImage::Format_RGB32);
    {
        // In its own block, so the painter is finished before the picture is saved.
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 0, 420);
        sky.setColorAt(0, QColor(90, 160, 230));
        sky.setColorAt(1, QColor(250, 210, 140));
        painter.fillRect(photo.rect(), sky);
        painter.setBrush(QColor(40, 110, 60));
        painter.setPen(Qt::NoPen);
        // The centre is 100 points below the 420-point-high picture and the vertical radius is
        // 200, so only the top of the ellipse shows, as a hill from y 320 down.
        painter.drawEllipse(QPointF(320, 520), 420, 200);
    }
    const QString photoPath = dir.filePath(QStringLiteral("holiday.png"));
    ASSERT_TRUE(photo.save(photoPath));
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("notes");
    // Closing writes the buffered bytes out, so the card reads the finished file.
    notes.close();

    struct Kind {
        const char* name;
        Clipping* clipping;
    };
    Clipping* text =
        add(ClipContent::text(QStringLiteral(
                "Meeting notes: the budget review moves to Thursday. Bring the draft report and the invoice "
                "numbers for the client account.")),
            90);
    text->setSourceBundleID(QStringLiteral("org.example.Editor"));
    Clipping* rich =
        add(ClipContent::text(QStringLiteral("Bold heading\n• first point\n• second point")), 7200);
    rich->setSourceAppName(QStringLiteral("Kim's iPhone"));
    Clipping* link = add(*ClipContent::parseLink(QStringLiteral("https://example.org/articles/quokka")), 30);
    link->setSourceBundleID(QStringLiteral("org.example.Browser"));
    Clipping* image = add(ClipContent::image(png(photo)), 86400 * 3);
    Clipping* screenshot = add(ClipContent::image(png(photo.mirrored(true, false))), 40);
    screenshot->setTitle(QStringLiteral("Screenshot"));
    Clipping* file = add(ClipContent::files({QUrl::fromLocalFile(photoPath)}), 600);
    // Two files and the folder that holds them. The folder counts as an entry as well, which gives
    // the "3 files" checked below.
    Clipping* files =
        add(ClipContent::files({QUrl::fromLocalFile(photoPath), QUrl::fromLocalFile(notes.fileName()),
                                QUrl::fromLocalFile(dir.path())}),
            600);
    Clipping* colour = add(ClipContent::text(QStringLiteral("#ff9500")), 10);
    Clipping* picked = add(ClipContent::text(QStringLiteral("rgb(52, 199, 89)")), 10);
    picked->setSourceAppName(PickedColor::sourceAppName);
    Clipping* transcript =
        add(ClipContent::text(QStringLiteral("Remember to call the office about the delivery")), 300);
    transcript->setTitle(QStringLiteral("Tindrell"));
    save();
    const Kind kinds[] = {{"text", text},
                          {"rich-text", rich},
                          {"link", link},
                          {"image", image},
                          {"screenshot", screenshot},
                          {"file", file},
                          {"files", files},
                          {"colour", colour},
                          {"picked-colour", picked},
                          {"transcript", transcript}};

    // Saving an image does not create missing folders.
    QDir().mkpath(QStringLiteral("card-shots"));
    // All of them side by side as well, on a window-coloured sheet.
    QImage sheet(5 * 216 + 16, 2 * 216 + 16, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QApplication::palette().color(QPalette::Window).darker(108));
    QPainter sheetPainter(&sheet);
    int number = 1;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ClippingCard shown;
        shown.setClock([] { return now(); });
        shown.setClipping(kind.clipping);
        // Only the digits 1 to 9 can be shortcuts, so the tenth card is drawn without one.
        shown.setShortcutNumber(number <= 9 ? std::optional(number) : std::nullopt);
        shown.setSelected(number == 1);
        // Raised before the card is drawn on the sheet, which is why the position further down
        // subtracts 2 to get an index from 0.
        ++number;
        shown.show();
        // Grabbing earlier could catch the card before its picture has arrived.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.imagePending(); }, 5000));
        if (kind.clipping == file) {
            // The size and the thumbnail of the single file come from a background read, so both
            // are checked only after it has been delivered.
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown.model().fileSize().has_value(); }, 5000));
            EXPECT_EQ(shown.content(), CardModel::Content::fileThumbnail);
        }
        if (kind.clipping == files) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown.model().fileCount().has_value(); }, 5000));
            EXPECT_EQ(shown.model().sizeText(), QStringLiteral("3 files"));
        }
        if (kind.clipping->clipType() == ClipType::image) {
            EXPECT_EQ(shown.content(), CardModel::Content::image);
        }
        QTest::qWait(50);
        const QImage rendered = shown.grab().toImage();
        // A grab has the card's size times the screen's pixel ratio, so this expects a ratio of 1.
        EXPECT_EQ(rendered.size(), QSize(200, 200));
        EXPECT_TRUE(rendered.save(QStringLiteral("card-shots/card-%1.png").arg(QLatin1String(kind.name))));
        // Fills the sheet row by row. The first kind has number 2 by now and goes to (16, 16); the
        // seventh has 8, so index 6 is column 1 of row 1, at (232, 232).
        sheetPainter.drawImage(QPoint(16 + (number - 2) % 5 * 216, 16 + (number - 2) / 5 * 216), rendered);
        if (kind.clipping == colour) { // the swatch is filled with the colour
            EXPECT_EQ(rendered.pixelColor(shown.contentRect().center().toPoint() + QPoint(0, 30)),
                      QColor(0xFF, 0x95, 0x00));
        }
        shown.setClipping(nullptr);
    }
    // The painter must let go of the sheet before it is saved.
    sheetPainter.end();
    EXPECT_TRUE(sheet.save(QStringLiteral("card-shots/cards.png")));
    // Ends any read still running before the temporary folder and its files are removed with this
    // scope.
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace

TEST_F(ClippingCardTest, ALongTextsCardCountsItsCharactersFromTheStore) {
    // 600 × "é": the preview holds 300 of them, the footer counts all 600.
    Clipping* clipping = add(ClipContent::text(QString(600, QChar(0x00E9))));
    save();
    asListed(clipping);
    card.setClipping(clipping);
    card.show();
    // The count arrives after the card is shown, hence the wait. It counts characters and not
    // bytes: "é" takes two bytes in UTF-8, so a byte count would give 1200.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return card.model().sizeText() == QStringLiteral("600 characters"); }, 5000))
        << qPrintable(card.model().sizeText());
}

TEST_F(ClippingCardTest, AssistiveTechnologiesReadEveryPartOfTheCard) {
    // Collects the names of the parts the card draws itself. Children backed by an object are real
    // widgets with an interface of their own and are passed over. The tree is asked anew on each
    // call, so the list shows the card's current state.
    const auto names = [this] {
        QStringList found;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&card);
        if (!accessible)
            return found;
        for (int i = 0; i < accessible->childCount(); ++i)
            if (QAccessibleInterface* child = accessible->child(i);
                child && child->isValid() && !child->object())
                found << child->text(QAccessible::Name);
        return found;
    };
    Clipping* colour = add(ClipContent::text(QStringLiteral("#1A2B3C")));
    colour->setSourceAppName(PickedColor::sourceAppName); // the picker's own
    card.setClipping(colour);
    card.setShortcutNumber(3);
    card.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&card);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), CardModel::title(CardClipping::of(*colour)));
    // The order is part of the check, since a screen reader walks the children by index. "#1A2B3C"
    // has 7 characters, which gives the last name.
    EXPECT_EQ(names(), (QStringList{"Drag clipping", "Ctrl 3 to paste", "Colour picker", "Colour #1A2B3C",
                                    "Copy clipping", "7 characters"}));

    // Each part sits where the card draws it, and follows the card's state.
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* child = accessible->child(i);
        ASSERT_TRUE(child);
        if (child->object())
            continue; // the card's own widgets
        // Accessible rectangles are in screen coordinates, so the card's own is mapped there
        // before the two are compared.
        EXPECT_TRUE(QRect(card.mapToGlobal(QPoint(0, 0)), card.size()).contains(child->rect()))
            << qPrintable(child->text(QAccessible::Name));
        // The tree must agree in both directions: a child found at i reports that index and names
        // the card as its parent.
        EXPECT_EQ(accessible->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), accessible);
    }
    card.setCopied(true);
    card.setShortcutNumber(std::nullopt);
    // The copy button changes its name in place, while the shortcut's part disappears altogether,
    // leaving five names instead of six.
    EXPECT_EQ(names(),
              (QStringList{"Drag clipping", "Colour picker", "Colour #1A2B3C", "Copied", "7 characters"}));
}
