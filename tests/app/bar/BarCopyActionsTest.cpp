// The bar's paste and copy actions over a real in-memory history whose commands
// can be made to fail, a recording clipboard watched by the real clipboard
// watcher, scripted alerts and a hand-driven text recogniser and timer.
#include "app/bar/panel/BarCopyActions.h"
#include "app/textrecognition/TextRecognitionError.h"
#include "app/windowing/Dialogs.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/services/ClipboardWatcher.h"
#include "tests/app/bar/BarStoreFixture.h"
#include "tests/support/FakePasteboard.h"
#include "tests/support/ScriptedDialogs.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace brovik::testing {
namespace {

using namespace std::chrono_literals;

// The history's commands, with switches that make them fail as a refused save does.
class FailingCopyStore final : public BarCopyStore {
public:
    explicit FailingCopyStore(ClippingStore& store)
        : inner_(store) {}

    // While one of these is set, the matching command throws it; reset() lets the command through
    // again.
    std::optional<Error> refuseTouch;
    std::optional<Error> refuseSave;
    // Both counters go up before the refusal is checked, so they count refused attempts too. A
    // count of 0 therefore proves that the command was not even tried.
    int touches = 0;
    int saves = 0;

    std::optional<CopiedClipping> clipping(const ObjectID& id) const override { return inner_.clipping(id); }
    void touchSeparately(const ObjectID& id, const QDateTime& at, bool promote) override {
        ++touches;
        if (refuseTouch)
            throw *refuseTouch;
        inner_.touchSeparately(id, at, promote);
    }
    std::optional<ObjectID> saveTextSeparately(const QString& text, const std::optional<QString>& appName,
                                               const std::optional<QString>& bundleID,
                                               const QDateTime& at) override {
        ++saves;
        if (refuseSave)
            throw *refuseSave;
        return inner_.saveTextSeparately(text, appName, bundleID, at);
    }
    std::shared_ptr<ImageTextIndex> imageTextIndex() const override { return inner_.imageTextIndex(); }

private:
    ClippingStoreCopyStore inner_;
};

// One request to the text recogniser, held until a test ends it by calling `done` with a text or
// an error. The task is kept so that a test can see whether the request was cancelled.
struct Recognition {
    QByteArray data;
    std::shared_ptr<TaskCancellation> task;
    TextRecognitionGate::Completion done;
};

// A plain image of one colour, encoded as PNG. Tests that need images with different contents ask
// for different colours.
QByteArray pngOf(const QColor& colour, QSize size = {40, 30}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Wires the real actions, paste service and clipboard watcher to doubles that only record. Both
// the paste service and the actions put their delayed work into `scheduled`, and recognitions wait
// in `recognitions`, so nothing delayed happens until a test runs it. The constructor builds in
// order of need: the paste service takes the watcher, and the actions take the store, the paste
// service and the watcher's change count.
class BarCopyActionsTest : public BarStoreTest {
protected:
    BarCopyActionsTest() {
        copyStore = std::make_unique<FailingCopyStore>(*store);
        // What the watcher captures goes into `captured` and not into the history, so the history
        // changes only through the actions or the test itself. The watcher polls when a test tells
        // it to.
        watcher = std::make_unique<ClipboardWatcher>(
            pasteboard, settings, [] { return ClipboardWatcher::FrontmostApp{}; }, nullptr,
            [] { return at(100); },
            [this](const ClipContent& content, auto&&...) { captured.push_back(content); });
        // `xtest` is read at the time of the call, so a test can switch it off after the fixture
        // is built. A keystroke is only counted, never sent.
        paste = std::make_unique<PasteService>(
            settings, watcher.get(), [this] { return xtest; }, [this] { ++keystrokes; },
            [this](std::chrono::milliseconds delay, std::function<void()> action) {
                scheduled.push_back({delay, std::move(action)});
            });
        BarCopyActions::Environment environment;
        environment.store = copyStore.get();
        environment.pasteService = paste.get();
        environment.pasteboard = &pasteboard;
        environment.changeCount = [this] { return watcher->changeCount(); };
        environment.dialogs = &dialogs;
        // Nothing is recognised here. Keeping the completion lets a test change the clipboard, the
        // image or the request in between, and end two requests in the order it likes.
        environment.recognize = [this](const QByteArray& data, std::shared_ptr<TaskCancellation> task,
                                       TextRecognitionGate::Completion done) {
            recognitions.push_back({data, std::move(task), std::move(done)});
        };
        environment.hideBar = [this] { events.push_back(QStringLiteral("hide")); };
        environment.requestRelaunch = [this] { ++relaunches; };
        // The tests create their clippings at negative seconds, so one touched or saved at 60
        // becomes the newest and moves to the top of the history.
        environment.now = [] { return at(60); };
        environment.schedule = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            scheduled.push_back({delay, std::move(action)});
        };
        actions = std::make_unique<BarCopyActions>(state, std::move(environment));
    }

    // Runs the scheduled work due after `delay` (in the order it was scheduled).
    void runScheduled(std::chrono::milliseconds delay) {
        // The due work is taken out of the queue before any of it runs, because an action may
        // schedule more and so invalidate the iterators. What it adds waits for the next call,
        // even with the same delay. Only an exact match is due: runScheduled(0ms) leaves a badge
        // timer of 1500 ms in the queue.
        std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
        for (auto it = scheduled.begin(); it != scheduled.end();) {
            if (it->first == delay) {
                due.push_back(*it);
                it = scheduled.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [_, action] : due)
            action();
    }

    // The source app differs between the helpers, "Notes" for texts and "Preview" for images, so
    // that a test can tell from whom a clipping made out of another one took its source.
    Clipping* savedText(const QString& text, qint64 seconds) {
        Clipping* clipping = addText(text, seconds);
        clipping->setSourceAppName(QStringLiteral("Notes"));
        save();
        return clipping;
    }
    // Sets up the ID, the date and the content by hand before the save. The date decides the place
    // in the history, so callers pass smaller seconds for older clippings.
    Clipping* savedImage(const QColor& colour, qint64 seconds) {
        Clipping* clipping = Clipping::create(context());
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(at(seconds));
        clipping->populate(ClipContent::image(pngOf(colour)));
        clipping->setSourceAppName(QStringLiteral("Preview"));
        save();
        return clipping;
    }
    // Newest first, as the history lists them. A clipping without plain text shows as "<image>".
    QStringList historyTexts() {
        QStringList texts;
        for (Clipping* clipping : store->history())
            texts << clipping->content()->plainText().value_or(QStringLiteral("<image>"));
        return texts;
    }
    // The pasteboard's change count serves as the number of writes: it is 0 in a fresh fixture. It
    // also counts what a test puts on the pasteboard itself, so tests that do so compare with a
    // value taken beforehand.
    qint64 writes() { return pasteboard.changeCount(); }

    // The order of the members matters, since they are destroyed from the last to the first: the
    // settings use the defaults, the paste service points to the watcher, and the actions point to
    // nearly everything above them and so go first.
    UserDefaults defaults;
    AppSettings settings{defaults};
    FakePasteboard pasteboard;
    std::vector<ClipContent> captured;
    std::unique_ptr<ClipboardWatcher> watcher;
    bool xtest = true;
    int keystrokes = 0;
    int relaunches = 0;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    std::unique_ptr<PasteService> paste;
    std::unique_ptr<FailingCopyStore> copyStore;
    ScriptedDialogs dialogs;
    std::vector<Recognition> recognitions;
    std::vector<QString> events;
    BarState state;
    std::unique_ptr<BarCopyActions> actions;
    // Carries a domain and a code but no description of its own, so the alert has to fall back on
    // a general text with both in brackets.
    const Error refused{CocoaError::domain, CocoaError::persistentStoreSave};
};

// The older of two clippings is pasted, so the move to the top shows in the order. The clipboard
// is written at once, while the keystroke waits for the paste delay. The last poll proves that the
// watcher knows the write as the application's own.
TEST_F(BarCopyActionsTest, PasteHidesTheBarMovesTheClippingToTheTopAndPastesIt) {
    Clipping* older = savedText(QStringLiteral("older"), -30);
    savedText(QStringLiteral("newer"), -10);
    actions->paste(older->objectID());
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("hide")});
    EXPECT_EQ(historyTexts(), (QStringList{QStringLiteral("older"), QStringLiteral("newer")}));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("older"));
    // The paste is the only delayed work: unlike a copy, it starts no badge timer.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled.front().first, PasteService::pasteDelay);
    runScheduled(PasteService::pasteDelay);
    EXPECT_EQ(keystrokes, 1);
    EXPECT_TRUE(dialogs.alerts.empty());
    watcher->poll();
    EXPECT_TRUE(captured.empty()) << "the application's own write was captured";
}

// The bar is hidden even though the paste fails, but the refusal comes before the clipboard is
// written and the keystroke is scheduled, so neither happens.
TEST_F(BarCopyActionsTest, APasteTheStoreRefusesShowsTheAlertAndPastesNothing) {
    Clipping* clipping = savedText(QStringLiteral("text"), -10);
    copyStore->refuseTouch = refused;
    const qint64 before = writes();
    actions->paste(clipping->objectID());
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("hide")});
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Could not save history changes"));
    EXPECT_EQ(dialogs.alerts[0].informativeText,
              QStringLiteral("Please try again. (NSCocoaErrorDomain 134030)"));
    EXPECT_EQ(writes(), before);
    EXPECT_TRUE(scheduled.empty());
}

// The missing extension stops only the keystroke. The text is on the clipboard by then, which is
// why the alert can offer Ctrl+V.
TEST_F(BarCopyActionsTest, WithoutXTestThePasteIsCopiedAndTheAlertSaysWhatIsMissing) {
    Clipping* clipping = savedText(QStringLiteral("text"), -10);
    xtest = false;
    actions->paste(clipping->objectID());
    EXPECT_EQ(pasteboard.string(), QStringLiteral("text"));
    EXPECT_EQ(keystrokes, 0);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Allow Pandelworth to paste into other apps"));
    EXPECT_TRUE(dialogs.alerts[0].informativeText.startsWith(QStringLiteral("The clipping is copied, but ")));
    EXPECT_TRUE(
        dialogs.alerts[0].informativeText.contains(QStringLiteral("You can press Ctrl+V in your app now.")));
    EXPECT_TRUE(dialogs.alerts[0].informativeText.contains(QStringLiteral("XTEST")));
}

TEST_F(BarCopyActionsTest, AClippingThatIsGoneIsIgnored) {
    Clipping* clipping = savedText(QStringLiteral("text"), -10);
    const ObjectID id = clipping->objectID();
    // Deleting behind the actions' back leaves them with an ID that finds nothing, as when a
    // clipping goes while the bar still shows it.
    store->deleteSeparately({id});
    actions->paste(id);
    actions->copy(id, std::nullopt, false, pasteboard);
    // Starts as true, so that the false expected below proves the completion was called.
    bool made = true;
    actions->copyImageText(id, pasteboard, [&](bool success) { made = success; });
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(writes(), 0);
    EXPECT_FALSE(made);
    EXPECT_EQ(copyStore->touches, 0);
}

// An excerpt counts only when it is neither empty nor the whole text, and never for an image. Only
// then is a new clipping saved; in the other cases the existing clipping is touched and copied
// whole.
TEST_F(BarCopyActionsTest, CopyTakesAnExcerptAsANewClippingOnlyWhenItIsPartOfATextOrLink) {
    struct Case {
        const char* name;
        std::optional<QString> excerpt;
        bool image;
        bool newClipping;
        // Not looked at for the image case, which checks for image data instead.
        QString written;
    };
    const QString whole = QStringLiteral("the whole text");
    const std::vector<Case> cases{
        {"no excerpt", std::nullopt, false, false, whole},
        {"an empty excerpt", QString(), false, false, whole},
        {"the whole text", whole, false, false, whole},
        {"a part", QStringLiteral("whole"), false, true, QStringLiteral("whole")},
        {"an image", QStringLiteral("whole"), true, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty history, since the order and the number of clippings are
        // compared below.
        store->deleteSeparately(store->context()->fetchObjectIDs(FetchRequest(QStringLiteral("Clipping"))));
        Clipping* clipping = c.image ? savedImage(Qt::red, -20) : savedText(whole, -20);
        // A newer clipping on top makes it visible whether the copied one moves.
        savedText(QStringLiteral("newest"), -10);
        // A query, a filter and a selection away from the first item are set so that their reset,
        // or their survival, can be seen.
        state.setQuery(QStringLiteral("who"));
        state.setKindFilter(ClippingKind::text);
        state.setSelectedIndex(3);
        // The counter runs on through all cases, so each one compares with its own start.
        const int touchesBefore = copyStore->touches;
        actions->copy(clipping->objectID(), c.excerpt, false, pasteboard);
        if (c.image)
            EXPECT_TRUE(pasteboard.imageData().has_value());
        else
            EXPECT_EQ(pasteboard.string(), c.written);
        if (c.newClipping) {
            // The part is a clipping of its own at the top, with the source app;
            // the clipping it came from stays where it was.
            EXPECT_EQ(historyTexts(),
                      (QStringList{QStringLiteral("whole"), QStringLiteral("newest"), whole}));
            EXPECT_EQ(store->history().first()->sourceAppName(), QStringLiteral("Notes"));
            // Saving an excerpt replaces the touch: the clipping it came from keeps its date.
            EXPECT_EQ(copyStore->touches, touchesBefore);
            // The bar goes back to the history to show it.
            EXPECT_TRUE(state.query().isEmpty());
            EXPECT_FALSE(state.kindFilter().has_value());
            EXPECT_TRUE(state.selectedTab().isHistory());
        } else {
            EXPECT_EQ(copyStore->touches, touchesBefore + 1);
            EXPECT_EQ(store->history().size(), 2);
            // The copied clipping was the older of the two and is now first, without a second
            // clipping having been made of it.
            EXPECT_EQ(store->history().first()->objectID(), clipping->objectID());
            EXPECT_EQ(state.query(), QStringLiteral("who"));
        }
        // Both ways end with the first item selected, because that is where the copied clipping
        // now is.
        EXPECT_EQ(state.selectedIndex(), 0);
        EXPECT_TRUE(state.copiedClippingID().has_value());
    }
}

TEST_F(BarCopyActionsTest, RefusedCopiesShowTheAlertAndLeaveTheClipboardAlone) {
    Clipping* clipping = savedText(QStringLiteral("some text"), -10);
    // Both commands refuse, so it makes no difference which of them a copy relies on: the whole
    // text needs the touch, the excerpt needs the save.
    copyStore->refuseTouch = refused;
    copyStore->refuseSave = refused;
    actions->copy(clipping->objectID(), std::nullopt, false, pasteboard);
    actions->copy(clipping->objectID(), QStringLiteral("some"), false, pasteboard);
    actions->copyWithoutLineBreaks(clipping->objectID(), pasteboard);
    // The history is changed before the clipboard, so a refusal leaves the clipboard as it was,
    // and no badge claims a copy.
    EXPECT_EQ(writes(), 0);
    ASSERT_EQ(dialogs.alerts.size(), 3u);
    for (const auto& alert : dialogs.alerts)
        EXPECT_EQ(alert.message, QStringLiteral("Could not save history changes"));
    EXPECT_FALSE(state.copiedClippingID().has_value());
}

TEST_F(BarCopyActionsTest, CopyWithoutLineBreaksJoinsTheLinesOfATextAndLeavesImagesAlone) {
    Clipping* text = savedText(QStringLiteral("first line\n  second line\n"), -20);
    Clipping* image = savedImage(Qt::blue, -10);
    // The image comes first, while both counters are still 0, to show that the call has no effect
    // on it at all.
    actions->copyWithoutLineBreaks(image->objectID(), pasteboard);
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(copyStore->touches, 0);
    actions->copyWithoutLineBreaks(text->objectID(), pasteboard);
    // The break and the indent after it shrink to one space, and the break at the end leaves
    // nothing behind.
    EXPECT_EQ(pasteboard.string(), QStringLiteral("first line second line"));
}

// Goes through the four outcomes in turn on one fixture: not an image, a failing resize, a refused
// touch and success. The first three must leave the clipboard unwritten, so the count of 0 holds
// until the last step.
TEST_F(BarCopyActionsTest, CopyImageAtSize) {
    Clipping* text = savedText(QStringLiteral("not an image"), -30);
    Clipping* image = savedImage(Qt::green, -20);
    savedText(QStringLiteral("newest"), -10);
    const QByteArray smaller = pngOf(Qt::green, {4, 3});
    int resizes = 0;
    const auto resize = [&](const QByteArray&) {
        ++resizes;
        return smaller;
    };

    actions->copyImageAtSize(text->objectID(), resize, pasteboard);
    // The kind is checked before the work: a text never reaches the resize function.
    EXPECT_EQ(resizes, 0);
    EXPECT_EQ(writes(), 0);

    actions->copyImageAtSize(
        image->objectID(),
        [](const QByteArray&) -> QByteArray {
            throw Error(QStringLiteral("Resize"), 1, QStringLiteral("The image is damaged."));
        },
        pasteboard);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Could not copy the image"));
    EXPECT_EQ(dialogs.alerts[0].informativeText, QStringLiteral("The image is damaged."));
    // The resize runs before the history is touched, so a damaged image does not move to the top.
    EXPECT_EQ(copyStore->touches, 0);

    // A refused save stops after its alert: nothing reaches the clipboard.
    copyStore->refuseTouch =
        Error(CocoaError::domain, CocoaError::persistentStoreSave, QStringLiteral("Disk full."));
    actions->copyImageAtSize(image->objectID(), resize, pasteboard);
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    // The refusal appears under this action's own title, not under the one for history changes,
    // and with the error's own description.
    EXPECT_EQ(dialogs.alerts[1].message, QStringLiteral("Could not copy the image"));
    EXPECT_EQ(dialogs.alerts[1].informativeText, QStringLiteral("Disk full."));
    EXPECT_EQ(writes(), 0);
    EXPECT_FALSE(state.copiedClippingID().has_value());

    copyStore->refuseTouch.reset();
    actions->copyImageAtSize(image->objectID(), resize, pasteboard);
    // The clipboard gets the resized data, while the clipping that moves up and carries the badge
    // is the original one.
    EXPECT_EQ(pasteboard.imageData(), PasteService::pngData(smaller));
    EXPECT_EQ(store->history().first()->objectID(), image->objectID());
    EXPECT_EQ(state.copiedClippingID(), image->objectID());
}

TEST_F(BarCopyActionsTest, TheCopiedBadgeGoesAfterOneAndAHalfSecondsUnlessALaterCopyTookIt) {
    Clipping* first = savedText(QStringLiteral("first"), -20);
    Clipping* second = savedText(QStringLiteral("second"), -10);
    actions->copy(first->objectID(), std::nullopt, false, pasteboard);
    EXPECT_EQ(state.copiedClippingID(), first->objectID());
    actions->copy(second->objectID(), std::nullopt, false, pasteboard);
    ASSERT_EQ(scheduled.size(), 2u);
    // The first copy's timer leaves the second's badge alone; the second's clears it.
    auto firstTimer = scheduled[0];
    // The timers are called one by one and not through runScheduled(), which would run both in one
    // go if they share a delay. They are copies, so a change to the queue cannot affect them.
    auto secondTimer = scheduled[1];
    EXPECT_EQ(firstTimer.first, 1500ms);
    firstTimer.second();
    EXPECT_EQ(state.copiedClippingID(), second->objectID());
    secondTimer.second();
    EXPECT_FALSE(state.copiedClippingID().has_value());
}

// Follows one request from start to end. The recognising badge is set at once, the recogniser is
// asked only after the 0 ms work has run, and the completion of the copy comes with the
// recogniser's answer. The text is then in the history, in the index and on the clipboard.
TEST_F(BarCopyActionsTest, ImageTextIsRecognisedSavedAndCopiedWithoutTheWatcherTakingItForANewCopy) {
    Clipping* image = savedImage(Qt::white, -10);
    std::optional<bool> made;
    actions->copyImageText(image->objectID(), pasteboard, [&](bool success) { made = success; });
    EXPECT_EQ(state.recognizingClippingID(), image->objectID());
    runScheduled(0ms);
    ASSERT_EQ(recognitions.size(), 1u);
    EXPECT_EQ(recognitions[0].data, image->binaryContent());
    recognitions[0].done(QStringLiteral("  Invoice 42\n"));
    EXPECT_EQ(made, true);
    // The text is kept exactly as recognised, with its leading spaces and its line break.
    EXPECT_EQ(pasteboard.string(), QStringLiteral("  Invoice 42\n"));
    EXPECT_EQ(historyTexts().first(), QStringLiteral("  Invoice 42\n"));
    // The new text clipping takes over the source app of the image.
    EXPECT_EQ(store->history().first()->sourceAppName(), QStringLiteral("Preview"));
    // The index files the text under the image's checksum, which spares a second recognition of
    // the same image.
    EXPECT_EQ(index->text(*image->checksum()), QStringLiteral("  Invoice 42\n"));
    EXPECT_FALSE(state.recognizingClippingID().has_value());
    // The badge belongs to the new text clipping, not to the image it was read from.
    EXPECT_EQ(state.copiedClippingID(), store->history().first()->objectID());
    // The application's own write is no new copy.
    watcher->poll();
    EXPECT_TRUE(captured.empty());
}

TEST_F(BarCopyActionsTest, AnImageWhoseTextIsIndexedIsNotRecognisedAgain) {
    Clipping* image = savedImage(Qt::white, -10);
    // Records the text beforehand under the checksum that the copy looks up.
    index->record(QStringLiteral("known text"), *image->checksum());
    std::optional<bool> made;
    actions->copyImageText(image->objectID(), pasteboard, [&](bool success) { made = success; });
    // Even after the delayed work has run, no request has reached the recogniser.
    runScheduled(0ms);
    EXPECT_TRUE(recognitions.empty());
    EXPECT_EQ(made, true);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("known text"));
}

// A second request replaces the first one: it cancels the task and takes over the recognising
// badge. Cancelling does not stop the recogniser by itself, so the late answer to the first
// request has to be ignored when it arrives.
TEST_F(BarCopyActionsTest, OfTwoQuickImageTextCopiesOnlyTheSecondWins) {
    Clipping* first = savedImage(Qt::red, -20);
    Clipping* second = savedImage(Qt::blue, -10);
    std::optional<bool> firstMade, secondMade;
    actions->copyImageText(first->objectID(), pasteboard, [&](bool success) { firstMade = success; });
    runScheduled(0ms);
    actions->copyImageText(second->objectID(), pasteboard, [&](bool success) { secondMade = success; });
    EXPECT_TRUE(recognitions[0].task->isCancelled());
    EXPECT_EQ(state.recognizingClippingID(), second->objectID());
    runScheduled(0ms);
    ASSERT_EQ(recognitions.size(), 2u);
    // The first ends late with its text all the same: nothing comes of it, and
    // the badge stays with the second.
    recognitions[0].done(QStringLiteral("first text"));
    EXPECT_EQ(firstMade, false);
    EXPECT_EQ(state.recognizingClippingID(), second->objectID());
    // The late end of the first request must not mark the second one as finished.
    EXPECT_TRUE(actions->copyingImageText());
    recognitions[1].done(QStringLiteral("second text"));
    EXPECT_EQ(secondMade, true);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("second text"));
    EXPECT_FALSE(historyTexts().contains(QStringLiteral("first text")));
    // Being replaced is no failure to the user, so no alert tells of it.
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_FALSE(state.recognizingClippingID().has_value());
}

// A recognised text is used only if the clipboard and the image are still as they were when the
// copy began. Otherwise it would overwrite something the user copied since, or belong to a picture
// that is no longer there.
TEST_F(BarCopyActionsTest, ACopyOrAChangedImageDuringRecognitionEndsTheCopySilently) {
    for (const bool changeImage : {false, true}) {
        SCOPED_TRACE(changeImage ? "the image changed" : "something else was copied");
        // Drops the finished request of the round before, so that at(0) is the one of this round.
        recognitions.clear();
        Clipping* image = savedImage(Qt::yellow, -10);
        std::optional<bool> made;
        actions->copyImageText(image->objectID(), pasteboard, [&](bool success) { made = success; });
        runScheduled(0ms);
        if (changeImage) {
            image->populate(ClipContent::image(pngOf(Qt::black)));
            save();
        } else {
            // Stands for a copy in another application. The actions get the change count from the
            // watcher, so the watcher polls before the recognition ends.
            pasteboard.setText(QStringLiteral("copied elsewhere"));
            watcher->poll();
        }
        // Taken after the change, so that the comparison covers only what the late answer does.
        const qint64 before = writes();
        const auto historyBefore = historyTexts();
        recognitions.at(0).done(QStringLiteral("late text"));
        EXPECT_EQ(made, false);
        EXPECT_EQ(writes(), before);
        EXPECT_EQ(historyTexts(), historyBefore);
        EXPECT_TRUE(dialogs.alerts.empty());
        EXPECT_FALSE(state.recognizingClippingID().has_value());
    }
}

// Each outcome ends with the completion called with false and the clipboard unwritten. They differ
// only in the alert: cancelling is silent, and the others say what went wrong.
TEST_F(BarCopyActionsTest, RecognitionOutcomesThatMakeNoClipping) {
    struct Case {
        const char* name;
        TextRecognitionGate::Outcome outcome;
        QString message; // empty: no alert
        QString informative;
    };
    const std::vector<Case> cases{
        {"blank text", QStringLiteral(" \n\t"), QStringLiteral("No text found"),
         QStringLiteral("Try an image with larger, clearer text.")},
        {"cancelled", CancellationError::make(), QString(), QString()},
        {"preempted", TextRecognitionError::make(TextRecognitionError::preempted),
         QStringLiteral("Could not copy image text"), QStringLiteral("Text recognition was interrupted.")},
        {"unreadable",
         Error(CocoaError::domain, CocoaError::fileReadCorruptFile, QStringLiteral("Not an image.")),
         QStringLiteral("Could not copy image text"), QStringLiteral("Not an image.")},
    };
    int shade = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image each time: the blank text is recorded in the index for its image.
        Clipping* image = savedImage(QColor(shade, shade, shade), -10);
        // Shades of 0, 40, 80 and 120 give four images with different contents.
        shade += 40;
        dialogs.alerts.clear();
        recognitions.clear();
        std::optional<bool> made;
        actions->copyImageText(image->objectID(), pasteboard, [&](bool success) { made = success; });
        runScheduled(0ms);
        // at() throws if no recognition was asked for, which would happen if the image's text were
        // found in the index.
        recognitions.at(0).done(c.outcome);
        EXPECT_EQ(made, false);
        EXPECT_EQ(writes(), 0);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.alerts.empty());
        } else {
            ASSERT_EQ(dialogs.alerts.size(), 1u);
            EXPECT_EQ(dialogs.alerts[0].message, c.message);
            EXPECT_EQ(dialogs.alerts[0].informativeText, c.informative);
        }
    }
    // A refused save of the text.
    dialogs.alerts.clear();
    recognitions.clear();
    // Here the recognition succeeds and the save fails. The text is saved before it is copied, so
    // the clipboard stays unwritten.
    copyStore->refuseSave =
        Error(CocoaError::domain, CocoaError::persistentStoreSave, QStringLiteral("Disk full."));
    actions->copyImageText(savedImage(Qt::magenta, -10)->objectID(), pasteboard);
    runScheduled(0ms);
    recognitions.at(0).done(QStringLiteral("text"));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Could not copy image text"));
    EXPECT_EQ(writes(), 0);
}

TEST_F(BarCopyActionsTest, ARecognitionTimeOutOffersARelaunch) {
    Clipping* image = savedImage(Qt::darkGreen, -10);
    // The answer is the index of the chosen button: 0 is "OK" and 1 is "Relaunch Pandelworth".
    for (const int answer : {0, 1}) {
        dialogs.alerts.clear();
        recognitions.clear();
        dialogs.answers = {answer};
        actions->copyImageText(image->objectID(), pasteboard);
        runScheduled(0ms);
        // A time-out leaves no text in the index, so the same image can be sent to the recogniser
        // again in the second round.
        recognitions.at(0).done(TextRecognitionError::make(TextRecognitionError::timedOut));
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Text recognition stopped responding"));
        EXPECT_EQ(dialogs.alerts[0].informativeText,
                  QStringLiteral("Try again. If it keeps happening, relaunch Pandelworth."));
        EXPECT_EQ(dialogs.alerts[0].style, Dialogs::Style::warning);
        EXPECT_EQ(dialogs.alerts[0].buttons,
                  (QStringList{QStringLiteral("OK"), QStringLiteral("Relaunch Pandelworth")}));
        // The counter is not reset between rounds: "OK" leaves it at 0, and the relaunch button
        // then brings it to 1.
        EXPECT_EQ(relaunches, answer);
    }
}

// A text clipping is turned down at once: the completion is called before copyImageText() returns,
// with no work scheduled and no recognising badge left behind.
TEST_F(BarCopyActionsTest, ImageTextNeedsAnImageClippingWithData) {
    Clipping* text = savedText(QStringLiteral("text"), -10);
    std::optional<bool> made;
    actions->copyImageText(text->objectID(), pasteboard, [&](bool success) { made = success; });
    EXPECT_EQ(made, false);
    EXPECT_TRUE(scheduled.empty());
    EXPECT_FALSE(state.recognizingClippingID().has_value());
}

} // namespace
} // namespace brovik::testing
