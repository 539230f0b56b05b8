// Capture into the history: the insert-or-refresh rule, its source rule, the
// capture forms, thumbnails and moving clippings to the top.
#include "HistoryStoreFixture.h"

#include "core/model/BrovikModel.h"
#include "core/model/PickedColor.h"

#include <QBuffer>
#include <QImage>

namespace brovik::testing {
namespace {

// Runs real captures against a history store and checks which row each one lands on, reading
// values back through the returned pointer and counting rows with a plain fetch. A capture looks
// for an exact match by checksum, then for a near match with the newest clipping, and inserts a
// new clipping only when both fail. A match keeps its row and takes a new date, plus whatever
// title, source, rich text or thumbnail the rules let through. Later tests fail the save, purge
// the row or touch clippings directly. Dates are small second offsets, so each test fixes its own
// order.
class ClippingStoreCaptureTest : public HistoryStoreTest {
protected:
    // Every clipping of the store, in no clip group or in one, newest first.
    QList<Clipping*> allClippings() {
        // No predicate is set, so clip-group members and duplicates that a history listing would
        // show as one are counted separately. An expected size of 1 therefore proves that a row
        // was refreshed, not that a second one is hidden.
        FetchRequest request(Clipping::entityName);
        request.sortDescriptors = {{QStringLiteral("createdAt"), false}};
        QList<Clipping*> result;
        for (ManagedObject* object : context().fetch(request))
            result.append(Clipping::cast(object));
        return result;
    }

    // PNG is lossless and Qt uses the quality only to choose the compression, so one image encoded
    // at 0 and at 100 gives different bytes with equal pixels. The near-match tests depend on
    // exactly that.
    static QByteArray png(const QImage& image, int quality) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", quality);
        return bytes;
    }

    static const inline std::optional<QString> none = std::nullopt;
};

TEST_F(ClippingStoreCaptureTest, SameTextTwiceMakesOneClippingRefreshedAndReDated) {
    const auto text = ClipContent::text(QStringLiteral("hello there"));
    Clipping* first = store->captureSavedSeparately({.content = text, .date = at(0)});
    ASSERT_NE(first, nullptr);
    // The saving is done in another context, yet the clipping handed back belongs to the store's
    // own. Callers need that, because attachThumbnail and touch refuse a clipping of any other
    // context.
    EXPECT_EQ(first->context(), &context());
    // Copied out before the second capture: both captures answer the same object, so comparing the
    // two pointers' values afterwards would compare the object with itself.
    const auto checksum = first->checksum();
    const auto preview = first->preview();

    Clipping* second = store->captureSavedSeparately({.content = text,
                                                      .sourceAppName = QStringLiteral("Editor"),
                                                      .sourceBundleID = QStringLiteral("editor"),
                                                      .date = at(60),
                                                      .suggestedTitle = QStringLiteral("Note")});
    EXPECT_EQ(second, first);
    const auto all = allClippings();
    ASSERT_EQ(all.size(), 1);
    // The clipping handed back already shows the refresh.
    EXPECT_EQ(second->createdAt(), at(60));
    EXPECT_EQ(second->title(), QStringLiteral("Note"));
    EXPECT_EQ(second->sourceAppName(), QStringLiteral("Editor"));
    EXPECT_EQ(second->sourceBundleID(), QStringLiteral("editor"));
    EXPECT_EQ(second->checksum(), checksum);
    EXPECT_EQ(second->preview(), preview);
    EXPECT_EQ(second->textContent(), QStringLiteral("hello there"));

    // An existing title is never replaced.
    store->captureSavedSeparately(
        {.content = text, .date = at(90), .suggestedTitle = QStringLiteral("Other")});
    EXPECT_EQ(first->title(), QStringLiteral("Note"));
    // Keeping the old title does not stop the refresh; the date still moves from 60 to 90.
    EXPECT_EQ(first->createdAt(), at(90));
}

TEST_F(ClippingStoreCaptureTest, TextComesBackFromTheStoreExactly) {
    // Each text as copied: a leading U+FEFF, NUL, CRLF line endings, emoji; and
    // a long one, which travels to the store as its UTF-8 bytes alone.
    QString longText = QStringLiteral("\uFEFF ");
    while (longText.size() < ClipContent::longTextLength)
        longText += QStringLiteral("Grüße 😀\r\n") + QChar(0);
    // The NULs are appended as QChar(0) where a literal could lose them: fromUtf16 without a
    // length reads only up to the first NUL.
    const QString texts[] = {
        QStringLiteral("\uFEFFmarked"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside\r\nnext line"),
        QString::fromUtf16(u"\uFEFF\U0001F600 \r\n") + QChar(0),
        longText,
    };
    for (const QString& text : texts) {
        // The trace is written as hex because it is passed as a C string, which a NUL in the text
        // would cut short. Only the first 40 units are taken, so the long text does not flood the
        // output.
        SCOPED_TRACE(text.left(40).toUtf8().toHex().constData());
        const auto content = ClipContent::text(text);
        Clipping* stored = store->captureSavedSeparately({.content = content, .date = at(0)});
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->byteCount(), text.toUtf8().size());
        EXPECT_EQ(stored->preview(), ClipContent::text(text).preview());
        // The id is taken before the reset, since the context lets go of its objects there. From
        // here on the test works by id and leaves the old pointer alone.
        const ObjectID id = stored->objectID();
        context().reset(); // read back from the file, not from memory
        auto* reloaded = Clipping::cast(context().existingObject(id));
        ASSERT_NE(reloaded, nullptr);
        EXPECT_EQ(reloaded->textContent(), text);
        EXPECT_EQ(reloaded->content(), content);
        EXPECT_EQ(reloaded->checksum(), content.checksum());

        // Copied again, it is the same clipping.
        context().reset();
        Clipping* again = store->captureSavedSeparately({.content = content, .date = at(10)});
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->objectID(), id);
    }
    // Four texts captured twice each leave four rows, so every second capture found its row from
    // what the file holds, the context having been emptied just before.
    EXPECT_EQ(allClippings().size(), qsizetype(std::size(texts)));
}

TEST_F(ClippingStoreCaptureTest, ExactMatchIsTheNewestHistoryClippingWithTheChecksum) {
    // Same text, different titles: not duplicates, so only the newest is refreshed.
    Clipping* older = addText(QStringLiteral("same"), 0, QStringLiteral("First"));
    Clipping* newer = addText(QStringLiteral("same"), 100, QStringLiteral("Second"));
    addText(QStringLiteral("unrelated"), 200);
    saveOrFail();
    // The rows stand at 0, 100 and 200 seconds, and the match at 100 is found although "unrelated"
    // is newer. An exact match may lie anywhere in the history, unlike the line-ending near match,
    // which looks at the newest clipping only.
    const auto outcome =
        store->insertOrRefresh({.content = ClipContent::text(QStringLiteral("same")), .date = at(300)});
    EXPECT_EQ(outcome.clipping, newer);
    EXPECT_EQ(newer->createdAt(), at(300));
    EXPECT_EQ(older->createdAt(), at(0));

    // Unsaved clippings of the context take part too.
    Clipping* pending = addText(QStringLiteral("same"), 400, QStringLiteral("Third"));
    EXPECT_EQ(store->insertOrRefresh({.content = ClipContent::text(QStringLiteral("same")), .date = at(500)})
                  .clipping,
              pending);
}

// A copy made elsewhere must not move or alter a clipping kept in a group. The capture at 50
// therefore inserts a second row with the same text, outside any group, and the member keeps its
// date of 0.
TEST_F(ClippingStoreCaptureTest, ClipGroupMembersAreNeverMatched) {
    Pinboard* group = addPinboard(QStringLiteral("Work"));
    Clipping* member = addText(QStringLiteral("shared"), 0, std::nullopt, group);
    saveOrFail();

    const auto outcome =
        store->insertOrRefresh({.content = ClipContent::text(QStringLiteral("shared")), .date = at(50)});
    EXPECT_TRUE(outcome.saved);
    ASSERT_NE(outcome.clipping, member);
    EXPECT_EQ(outcome.clipping->pinboard(), nullptr);
    EXPECT_EQ(member->createdAt(), at(0));
    EXPECT_EQ(allClippings().size(), 2);
}

TEST_F(ClippingStoreCaptureTest, LineEndingNearMatchOnlyForTheNewestClipping) {
    const QByteArray rtf("{\\rtf1 first}");
    Clipping* stored = store->capture(
        {.content = ClipContent::text(QStringLiteral("one\ntwo")), .date = at(0), .rtfData = rtf});
    saveOrFail();

    // Right after it: the same text with Windows line endings refreshes it and
    // keeps its line feeds and rich text, even when new rich text comes along.
    const auto refreshed = store->insertOrRefresh({.content = ClipContent::text(QStringLiteral("one\r\ntwo")),
                                                   .date = at(10),
                                                   .rtfData = QByteArray("{\\rtf1 other}")});
    EXPECT_EQ(refreshed.clipping, stored);
    EXPECT_EQ(stored->textContent(), QStringLiteral("one\ntwo"));
    // An exact match would have taken the new rich text; a near match keeps the old one, which
    // belongs to the text with line feeds that stays in the row.
    EXPECT_EQ(stored->binaryContent(), rtf);
    EXPECT_EQ(stored->createdAt(), at(10));
    EXPECT_EQ(allClippings().size(), 1);

    // With another clipping in between it is new.
    store->capture({.content = ClipContent::text(QStringLiteral("between")), .date = at(20)});
    // The refreshed clipping stands at 10 and "between" at 20, so the near match compares with
    // "between" and fails. The Windows text becomes a third row with its own line endings.
    const auto inserted =
        store->insertOrRefresh({.content = ClipContent::text(QStringLiteral("one\r\ntwo")), .date = at(30)});
    EXPECT_NE(inserted.clipping, stored);
    EXPECT_EQ(inserted.clipping->textContent(), QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(allClippings().size(), 3);
}

// Absent rich text means "leave it as it is", not "remove it": the capture at 1 keeps version a,
// and the capture at 2, which brings its own, replaces it with b.
TEST_F(ClippingStoreCaptureTest, ExactTextMatchTakesNewRichTextOrKeepsTheOld) {
    const auto text = ClipContent::text(QStringLiteral("styled"));
    Clipping* stored = store->capture({.content = text, .date = at(0), .rtfData = QByteArray("{\\rtf1 a}")});
    store->capture({.content = text, .date = at(1)});
    EXPECT_EQ(stored->binaryContent(), QByteArray("{\\rtf1 a}"));
    store->capture({.content = text, .date = at(2), .rtfData = QByteArray("{\\rtf1 b}")});
    EXPECT_EQ(stored->binaryContent(), QByteArray("{\\rtf1 b}"));
}

TEST_F(ClippingStoreCaptureTest, ReEncodedNewestImageRefreshesIt) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setPixel(3, 4, qRgb(200, 10, 10));
    const QByteArray fast = png(image, 0);
    const QByteArray small = png(image, 100);
    // With equal bytes the exact match would answer, and the comparison of pixels would go
    // untested.
    ASSERT_NE(fast, small);

    Clipping* stored = store->capture({.content = ClipContent::image(fast), .date = at(0)});
    const auto again = store->insertOrRefresh({.content = ClipContent::image(small), .date = at(5)});
    EXPECT_EQ(again.clipping, stored);
    EXPECT_EQ(stored->binaryContent(), fast); // the first bytes stay
    EXPECT_EQ(stored->createdAt(), at(5));
    EXPECT_EQ(allClippings().size(), 1);
}

// Separate captures keep the newest image's decoded form for the next near-match
// test; it must never answer for an image that has since changed or gone.
TEST_F(ClippingStoreCaptureTest, ImageNearMatchFollowsTheNewestImageWhenItChangesOrGoes) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setPixel(3, 4, qRgb(200, 10, 10));
    const QByteArray fast = png(image, 0);
    const QByteArray small = png(image, 100);
    // A single changed pixel makes this another picture. The first two encodings must be made
    // before it, as they stand for the unchanged image.
    image.setPixel(5, 5, qRgb(0, 0, 0));
    const QByteArray other = png(image, 0);
    auto capture = [&](const QByteArray& bytes, int second) {
        return store->captureSavedSeparately({.content = ClipContent::image(bytes), .date = at(second)});
    };

    Clipping* first = capture(fast, 0);
    EXPECT_EQ(capture(small, 1), first); // a re-encoding refreshes it
    EXPECT_EQ(allClippings().size(), 1);

    // The newest image is edited into another picture: the old one is new again.
    first->populate(ClipContent::image(other));
    // The edit has to be saved first, because a separate capture works in another context and sees
    // only what the store holds. The row still has the same identity, so a decoded image
    // remembered by row alone would wrongly match the old picture here.
    ASSERT_TRUE(store->save());
    Clipping* second = capture(small, 2);
    EXPECT_NE(second, first);
    EXPECT_EQ(allClippings().size(), 2);
    // The second clipping holds the pixels of this image in its other encoding, so it is refreshed
    // instead of a third row being made.
    EXPECT_EQ(capture(fast, 3), second);

    // The newest image is deleted: the one below it is compared.
    context().deleteObject(second);
    ASSERT_TRUE(store->save());
    // With the second clipping gone, the newest image is the first one, which now holds the edited
    // picture. The capture differs from it by one pixel and is inserted.
    Clipping* third = capture(fast, 4);
    EXPECT_NE(third, first);
    EXPECT_EQ(allClippings().size(), 2);
    context().deleteObject(third);
    ASSERT_TRUE(store->save());
    // These are the very bytes the first clipping was given by the edit, so it is found again and
    // the store is back to one row.
    EXPECT_EQ(capture(other, 5), first);
    EXPECT_EQ(first->binaryContent(), other);
    EXPECT_EQ(allClippings().size(), 1);
}

// The title that comes with the capture decides, not the one already stored. The capture at 100 is
// titled as a transcript, so the date stays at 0 while the title is filled in. The capture at 200
// has no title and moves the date, although the stored clipping now carries the transcript title.
TEST_F(ClippingStoreCaptureTest, DictationCaptureKeepsTheDateAndAnOrdinaryCopyMovesIt) {
    const auto text = ClipContent::text(QStringLiteral("dictated words"));
    Clipping* stored = store->capture({.content = text, .date = at(0)});
    store->capture({.content = text, .date = at(100), .suggestedTitle = QStringLiteral("Tindrell")});
    EXPECT_EQ(stored->createdAt(), at(0));
    EXPECT_EQ(stored->title(), QStringLiteral("Tindrell")); // a missing title is still filled in
    store->capture({.content = text, .date = at(200)});
    EXPECT_EQ(stored->createdAt(), at(200));
}

TEST_F(ClippingStoreCaptureTest, RefreshCompletesTheSourceOnlyWhereTheOtherHalfAgrees) {
    const QString picker = PickedColor::sourceAppName;
    struct Case {
        const char* name;
        std::optional<QString> storedName, storedBundle, capturedName, capturedBundle;
        std::optional<QString> expectedName, expectedBundle;
    };
    const QString mail = QStringLiteral("Mail"), mailID = QStringLiteral("mail.desktop");
    const QString notes = QStringLiteral("Notes"), notesID = QStringLiteral("notes.desktop");
    // A missing half is filled in only when the half already stored equals the captured one.
    // Stored bundle mail.desktop with captured Notes and notes.desktop stays without a name, since
    // filling it would pair Notes with Mail's bundle. The colour picker is the exception: it
    // replaces both halves, so the stored bundle is cleared as well.
    const Case cases[] = {
        {"colour picker takes over", mail, mailID, picker, none, picker, none},
        {"no source takes both", none, none, notes, notesID, notes, notesID},
        {"same bundle fills the name", none, mailID, mail, mailID, mail, mailID},
        {"same name fills the bundle", mail, none, mail, mailID, mail, mailID},
        {"another app keeps the first", mail, mailID, notes, notesID, mail, mailID},
        {"other bundle leaves no name", none, mailID, notes, notesID, none, mailID},
        {"other name leaves no bundle", mail, none, notes, notesID, mail, none},
    };
    qint64 second = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name serves as its text, so each capture can match only its own row. The
        // counter gives the first case the dates 0 and 1 and the second 2 and 3, so a capture is
        // later than the row it refreshes.
        const auto content = ClipContent::text(QString::fromLatin1(c.name));
        Clipping* stored = add(content, second++);
        stored->setSourceAppName(c.storedName);
        stored->setSourceBundleID(c.storedBundle);
        saveOrFail();
        store->capture({.content = content,
                        .sourceAppName = c.capturedName,
                        .sourceBundleID = c.capturedBundle,
                        .date = at(second++)});
        EXPECT_EQ(stored->sourceAppName(), c.expectedName);
        EXPECT_EQ(stored->sourceBundleID(), c.expectedBundle);
    }
}

// As with rich text, a capture without a thumbnail keeps the stored one, so a refresh cannot lose
// a picture made earlier.
TEST_F(ClippingStoreCaptureTest, RefreshReplacesTheThumbnailOnlyWhenGiven) {
    const auto text = ClipContent::text(QStringLiteral("with thumb"));
    Clipping* stored =
        store->capture({.content = text, .date = at(0), .thumbnailData = QByteArray("thumb-1")});
    store->capture({.content = text, .date = at(1)});
    EXPECT_EQ(stored->thumbnailData(), QByteArray("thumb-1"));
    store->capture({.content = text, .date = at(2), .thumbnailData = QByteArray("thumb-2")});
    EXPECT_EQ(stored->thumbnailData(), QByteArray("thumb-2"));
}

TEST_F(ClippingStoreCaptureTest, RefreshReDatesAndAlignsTheWholeDuplicateGroup) {
    // Two duplicates (30 s apart at most); the one naming its source is preferred.
    Clipping* older = addText(QStringLiteral("twin"), 0);
    Clipping* newer = addText(QStringLiteral("twin"), 20);
    older->setSourceAppName(QStringLiteral("Terminal"));
    saveOrFail();

    // The capture names no source, so the newer twin can have got "Terminal" only from the older
    // one. The group is aligned to its preferred member even though the match itself is the other
    // twin.
    const auto outcome =
        store->insertOrRefresh({.content = ClipContent::text(QStringLiteral("twin")), .date = at(500)});
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.clipping, newer); // the newest exact match, not the representative
    for (Clipping* twin : {older, newer}) {
        EXPECT_EQ(twin->createdAt(), at(500));
        EXPECT_EQ(twin->sourceAppName(), QStringLiteral("Terminal"));
    }
}

TEST_F(ClippingStoreCaptureTest, CaptureFormsReportTheSave) {
    const auto text = ClipContent::text(QStringLiteral("forms"));
    EXPECT_TRUE(store->captureChecked({.content = text, .date = at(0)}));
    Clipping* saved = store->captureSaved({.content = ClipContent::text(QStringLiteral("now"))});
    ASSERT_NE(saved, nullptr);
    // No date was given, so the clipping takes the current time. The five seconds leave room for a
    // slow run.
    EXPECT_LE(qAbs(saved->createdAt()->secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_FALSE(context().hasChanges());

    // A save that fails: the clipping is still answered by capture, not by captureSaved.
    context().coordinator()->injectSaveConflicts(2);
    // A clipping answered by capture does not prove that it was saved; lastSaveError tells.
    // Callers that need the proof in the answer itself use captureSaved, which gives null when the
    // save fails.
    EXPECT_NE(store->capture({.content = ClipContent::text(QStringLiteral("a")), .date = at(1)}), nullptr);
    ASSERT_TRUE(store->lastSaveError());
    EXPECT_EQ(store->lastSaveError()->code, CocoaError::managedObjectMerge);
    EXPECT_EQ(store->captureSaved({.content = ClipContent::text(QStringLiteral("b"))}), nullptr);
}

TEST_F(ClippingStoreCaptureTest, SeparateCaptureFailureRollsBackAndThrowsWithoutRetrying) {
    // Exactly one save is made to fail. A retry inside the call would succeed and nothing would be
    // thrown, so the throw shows that the first failure is passed on.
    context().coordinator()->injectSaveConflicts(1, CocoaError::persistentStoreSaveConflicts);
    try {
        store->captureSavedSeparately({.content = ClipContent::text(QStringLiteral("lost")), .date = at(0)});
        FAIL() << "expected a throw";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(CocoaError::domain, CocoaError::persistentStoreSaveConflicts));
    }
    // Nothing of the failed capture may stay behind, neither a row nor a pending insertion, or the
    // next save of the store's context would write it after all.
    EXPECT_TRUE(allClippings().isEmpty());
    EXPECT_FALSE(context().hasChanges());
    // The queue's retry then saves it.
    EXPECT_NE(
        store->captureSavedSeparately({.content = ClipContent::text(QStringLiteral("lost")), .date = at(1)}),
        nullptr);
}

// A purge that removes the new clipping right after its save committed (before
// the lookup in the store's own context) does not turn the committed save into
// a failure: the queue would otherwise keep the capture and save it again.
TEST_F(ClippingStoreCaptureTest, SeparateCaptureThatCommittedIsSavedEvenWhenPurgedAtOnce) {
    bool purged = false;
    const auto connection = QObject::connect(
        context().coordinator().get(), &PersistentStoreCoordinator::contextDidSave,
        [&](ManagedObjectContext* saving, std::shared_ptr<const SaveNotification> notification) {
            // Only the first save that inserts something from another context is the capture's.
            // The purge below sends this signal again with its own save, which is why the flag is
            // set before the purge starts.
            if (purged || saving == &context() || notification->inserted.isEmpty())
                return;
            purged = true;
            const auto purge = controller->container().newBackgroundContext();
            // This runs inside the signal of the capture's save, so the row is already gone when
            // the capture looks it up in the store's own context.
            purge->performAndWait([&] {
                purge->deleteObject(purge->existingObject(notification->inserted.front()));
                purge->save();
            });
        });
    Clipping* saved = nullptr;
    EXPECT_NO_THROW(saved = store->captureSavedSeparately(
                        {.content = ClipContent::text(QStringLiteral("gone")), .date = at(0)}));
    // The handler refers to local variables of this test, so it must not stay connected to the
    // coordinator after they are gone.
    QObject::disconnect(connection);
    EXPECT_TRUE(purged);
    // Null without a throw means "saved, but no longer there". Only a throw tells the caller to
    // keep the capture and try again.
    EXPECT_EQ(saved, nullptr);
    EXPECT_TRUE(allClippings().isEmpty());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ClippingStoreCaptureTest, SeparateCaptureNeedsAStore) {
    // This coordinator has a model but no store added to it, so the capture has nowhere to save
    // and must throw. It must also leave the context without changes.
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(BrovikModel::model());
    ClippingStore detached(
        ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::mainQueue, coordinator));
    try {
        detached.captureSavedSeparately({.content = ClipContent::text(QStringLiteral("x")), .date = at(0)});
        FAIL() << "expected a throw";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(CocoaError::domain, CocoaError::persistentStoreOperation));
        EXPECT_TRUE(error.userInfo.isEmpty());
    }
    EXPECT_FALSE(detached.context()->hasChanges());
}

TEST_F(ClippingStoreCaptureTest, AttachThumbnailSavesItAndRefusesDeletedClippings) {
    Clipping* clipping = addText(QStringLiteral("pic"), 0);
    saveOrFail();
    EXPECT_TRUE(store->attachThumbnail(QByteArray("small"), clipping));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(clipping->thumbnailData(), QByteArray("small"));
    // The deletion is not saved yet; a clipping only marked as deleted is refused already.
    context().deleteObject(clipping);
    EXPECT_FALSE(store->attachThumbnail(QByteArray("other"), clipping));
    EXPECT_FALSE(store->attachThumbnail(QByteArray("other"), nullptr));
}

// The store saves only its own context: a thumbnail set on a clipping of another
// context would stay unsaved there, so it is refused instead of reported as stored.
TEST_F(ClippingStoreCaptureTest, AttachThumbnailRefusesAClippingOfAnotherContext) {
    Clipping* clipping = addText(QStringLiteral("pic"), 0);
    saveOrFail();
    auto other =
        ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::mainQueue, context().coordinator());
    // This is the same saved row seen through a second context, and so a different object. The row
    // had to be saved first, or the other context could not find it.
    auto* foreign = Clipping::cast(other->existingObject(clipping->objectID()));
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(store->attachThumbnail(QByteArray("small"), foreign));
    EXPECT_FALSE(other->hasChanges());
    EXPECT_EQ(foreign->thumbnailData(), std::nullopt);
}

TEST_F(ClippingStoreCaptureTest, TouchReDatesAHistoryClippingWithItsDuplicates) {
    Clipping* a = addText(QStringLiteral("dup"), 0);
    Clipping* b = addText(QStringLiteral("dup"), 10);
    addText(QStringLiteral("newer"), 100);
    saveOrFail();
    // Touching one twin has to move both. If only this one moved to 1000, the other would stay at
    // 10, far outside the 30 seconds that make text copies duplicates, and the history would list
    // "dup" twice, above and below "newer".
    EXPECT_TRUE(store->touch(a, at(1000)));
    EXPECT_EQ(a->createdAt(), at(1000));
    EXPECT_EQ(b->createdAt(), at(1000));
    EXPECT_EQ(labels(store->history()), (QStringList{QStringLiteral("dup"), QStringLiteral("newer")}));
}

TEST_F(ClippingStoreCaptureTest, TouchingAGroupMemberBringsOneHistoryCopyToTheTop) {
    Pinboard* group = addPinboard(QStringLiteral("Snippets"));
    Clipping* member = addText(QStringLiteral("snippet"), 0, QStringLiteral("Sig"), group);
    member->setOrderInPinboard(4);
    addText(QStringLiteral("other"), 50);
    saveOrFail();

    EXPECT_TRUE(store->touch(member, at(100)));
    // The first touch has no history copy to move and makes one with the member's title. The
    // second must find that copy and re-date it to 200; another insertion would leave two.
    EXPECT_TRUE(store->touch(member, at(200)));
    const auto history = store->history();
    ASSERT_EQ(labels(history), (QStringList{QStringLiteral("snippet"), QStringLiteral("other")}));
    EXPECT_EQ(history[0]->createdAt(), at(200));
    EXPECT_EQ(history[0]->title(), QStringLiteral("Sig"));
    EXPECT_EQ(member->createdAt(), at(0));
    EXPECT_EQ(member->orderInPinboard(), 4);
    EXPECT_EQ(member->pinboard(), group);
    // The member itself stays untouched, without even a pending change, so using a snippet does
    // not disturb its place in the group.
    EXPECT_FALSE(member->hasChanges());
}

// A member titled like a dictation transcript is still moved to the top: the
// title it passes on only fills in a missing one.
TEST_F(ClippingStoreCaptureTest, TouchingAMemberTitledLikeATranscriptStillReDatesTheHistoryCopy) {
    Pinboard* group = addPinboard(QStringLiteral("Dictated"));
    Clipping* member = addText(QStringLiteral("spoken text"), 0, QStringLiteral("Tindrell"), group);
    Clipping* copy = addText(QStringLiteral("spoken text"), 10);
    addText(QStringLiteral("newest"), 500);
    saveOrFail();

    // Passed on like an ordinary capture, the title would count as a transcript's and keep the
    // copy at 10, below "newest" at 500. The touch has to move the copy to 1000 all the same.
    EXPECT_TRUE(store->touch(member, at(1000)));
    EXPECT_EQ(copy->createdAt(), at(1000));
    EXPECT_EQ(member->createdAt(), at(0));
}

TEST_F(ClippingStoreCaptureTest, TouchRefusesDeletedAndForeignClippings) {
    Clipping* clipping = addText(QStringLiteral("x"), 0);
    saveOrFail();
    auto other = controller->container().newBackgroundContext();
    ClippingStore foreign(other);
    // The clipping is saved and alive, so the refusal can only come from its belonging to a
    // context other than this store's.
    EXPECT_FALSE(foreign.touch(clipping, at(1)));
    context().deleteObject(clipping);
    EXPECT_FALSE(store->touch(clipping, at(1)));
}

} // namespace
} // namespace brovik::testing
