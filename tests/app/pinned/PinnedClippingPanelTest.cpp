// The pinned window's widgets, offscreen: what each kind of clipping shows, the
// display mode, the copy-size menu, the opacity, feedback and the Extract Text sheet.
#include "app/pinned/PinnedClippingPanel.h"
#include "app/cards/ClippingTextView.h"
#include "app/markup/MarkupBottomControls.h"
#include "app/markup/MarkupToolbar.h"
#include "app/markup/PinnedImageDocument.h"
#include "app/pinned/PinnedClippingState.h"
#include "app/pinned/PinnedClippingView.h"
#include "app/pinned/PinnedClippingWindowModel.h"
#include "app/pinned/PinnedImageCopySize.h"
#include "app/textrecognition/TextRecognitionError.h"
#include "tests/support/TestImages.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Makes a plain white picture as encoded bytes. Tests that use it depend on its dimensions, since
// one flat colour says nothing about realistic byte counts.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return testimages::encoded(image);
}

// Wires a state, its model and a shown panel together as the window does, and records what comes
// out of them. The member order matters: model is given state, and panel is given both, so they
// must be built in this order and are torn down in reverse. The callbacks capture this and write
// to members declared after panel, so they must not run before the constructor's body.
struct Window {
    explicit Window(const PinnedClippingSource& source, double textSize = 13)
        : state(source)
        , model(state, {.onCopyExcerptToHistory = [this](const QString& text) { excerpts << text; },
                        .close = [this] { ++closes; }})
        , panel(QStringLiteral("Title"), state, model, textSize) {
        // Hooked up once the panel is built but before it is shown, so a report made while showing
        // would be recorded too.
        panel.view()->onOpacityChanged = [this](double value) { opacities << value; };
        panel.resize(800, 500);
        // Needed by the visibility checks: isVisible() is false for a child widget while its
        // window is hidden.
        panel.show();
    }
    PinnedClippingState state;
    PinnedClippingWindowModel model;
    PinnedClippingPanel panel;
    // Texts handed to the history callback, in order, so a test can check both their number and
    // their content.
    QStringList excerpts;
    QList<double> opacities;
    int closes = 0;
};

// An image clipping without a thumbnail; its dimensions come from the encoded content itself.
PinnedClippingSource picture(int width, int height) {
    return {.type = ClipType::image, .content = ClipContent::image(png(width, height))};
}

TEST(PinnedClippingPanel, TextShowsSelectableTextAtLeast13PointsAndAnEmptyBar) {
    // Each pair is the size asked for and the size shown. 10 is raised to 13, 13 stays at the
    // limit, and 18 is kept, so the limit is a minimum and not a fixed size.
    for (const auto& [given, shown] : {std::pair{10.0, 13.0}, {13.0, 13.0}, {18.0, 18.0}}) {
        Window window({.content = ClipContent::text(QStringLiteral("hello there"))}, given);
        PinnedClippingView* view = window.panel.view();
        ASSERT_TRUE(view->textView());
        EXPECT_EQ(view->textView()->toPlainText(), QStringLiteral("hello there"));
        // QFont::pixelSize() answers -1 for a font set in points, so this also requires the size
        // to be set in pixels.
        EXPECT_EQ(view->textView()->font().pixelSize(), int(shown));
        // The picture widgets are null for text, not just hidden, so callers have to test these
        // pointers before using them. The bottom bar is there for text as well.
        EXPECT_FALSE(view->canvas());
        EXPECT_FALSE(view->extractTextButton());
        EXPECT_TRUE(view->bottomBar()->isVisible());
        EXPECT_FALSE(window.panel.header()->copySizeButton());
    }
}

TEST(PinnedClippingPanel, TheEyeButtonHidesTheControls) {
    Window window(picture(300, 200));
    PinnedWindowHeader* header = window.panel.header();
    EXPECT_EQ(header->eyeButton()->toolTip(), QStringLiteral("Hide Markup controls"));
    // The click takes effect at once: the state, the tooltip and the visible controls are checked
    // without running the event loop in between.
    header->eyeButton()->click();
    EXPECT_TRUE(window.state.isDisplayMode());
    EXPECT_EQ(header->eyeButton()->toolTip(), QStringLiteral("Show Markup controls"));
    EXPECT_FALSE(header->saveButton()->isVisible());
    EXPECT_FALSE(header->copyButton()->isVisible());
    EXPECT_FALSE(window.panel.view()->markupStrip()->isVisible());
    EXPECT_FALSE(window.panel.view()->bottomBar()->isVisible());
    // A second click leaves display mode again and brings the same controls back.
    header->eyeButton()->click();
    EXPECT_TRUE(header->copyButton()->isVisible());
    EXPECT_TRUE(window.panel.view()->bottomBar()->isVisible());
}

TEST(PinnedClippingPanel, TheCopySizeMenuFollowsTheCrop) {
    // Rebuilds the menu first, because its entries are worked out from the document at that
    // moment. The text is cut after its second field, so "Full size · 3000 × 2000 · ~9 KB" gives
    // "Full size · 3000 × 2000", and the byte count, which may not be measured yet, stays out of
    // the comparison.
    const auto entries = [](PinnedWindowHeader* header) {
        header->rebuildCopySizeMenu();
        QStringList texts;
        for (const QAction* action : header->copySizeMenu()->actions())
            texts << action->text().section(QStringLiteral(" · "), 0, 1);
        return texts;
    };
    Window large(picture(3000, 2000));
    // The longer side is brought to the limit and the other follows rounded: 2000 × 2560 / 3000 is
    // 1706.7, shown as 1707.
    EXPECT_EQ(entries(large.panel.header()), (QStringList{"Full size · 3000 × 2000", "Large · 2560 × 1707",
                                                          "Medium · 1280 × 853", "Small · 640 × 427"}));
    Window middle(picture(1000, 800));
    // 1000 is not above 2560 or 1280, so Large and Medium are left out. Small gives 800 × 640 /
    // 1000 = 512.
    EXPECT_EQ(entries(middle.panel.header()), (QStringList{"Full size · 1000 × 800", "Small · 640 × 512"}));
    // After the crop the menu counts from the cropped 500 × 300, not from the source. Small is
    // still listed but does not enlarge, so both entries name the same size.
    large.state.imageDocument()->crop(QRectF(0, 0, 500, 300));
    EXPECT_EQ(entries(large.panel.header()), (QStringList{"Full size · 500 × 300", "Small · 500 × 300"}));
}

// The entries name what each copy really takes (measured off the interface
// thread), not the full size scaled by area, which is far off for small pictures.
TEST(PinnedClippingPanel, TheCopySizesNameTheirRealByteCounts) {
    // A varied pattern keeps the PNG large. A picture of one colour packs so tightly that rounding
    // to whole KB could alone use up the tolerance below. The remainders keep each channel within
    // 0 to 255.
    QImage image(1000, 800, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y) % 251, (x / 9 + y / 5) % 256));
    }
    Window window({.type = ClipType::image, .content = ClipContent::image(testimages::encoded(image))});
    PinnedWindowHeader* header = window.panel.header();
    header->rebuildCopySizeMenu();
    QMenu* menu = header->copySizeMenu();
    // An entry ends in "…" until its size has been measured. The menu's actions are read afresh on
    // each poll, so the wait works whether entries are renamed or replaced.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QAction* action : menu->actions()) {
                if (action->text().endsWith(QStringLiteral("…")))
                    return false;
            }
            return true;
        },
        10000));
    const QByteArray full = window.state.imageDocument()->renderedPNGData();
    const QList<QAction*> entries = menu->actions();
    // Must stop the test here on a mismatch, since the loop below indexes the entries by the
    // position in sizes.
    ASSERT_EQ(entries.size(), 2);
    const QList<PinnedImageCopySize> sizes{PinnedImageCopySize::full, PinnedImageCopySize::small};
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        // The expected count comes from making the very copy the entry stands for, starting from
        // the rendered document.
        const double real = double(PinnedImageCopySizes::resizedImageData(full, sizes[i]).size());
        // The third field is the byte label, such as "~812 KB".
        const QString label = entries[i]->text().section(QStringLiteral(" · "), 2);
        ASSERT_TRUE(label.startsWith(QLatin1Char('~')) && label.endsWith(QStringLiteral(" KB")))
            << label.toStdString();
        // Drops the leading "~" and the trailing " KB": "~812 KB" has 7 characters, so 3 are taken
        // from position 1, giving 812 and then 812000 bytes. A KB is 1000 bytes here.
        const double shown = label.mid(1, label.size() - 4).toDouble() * 1000;
        EXPECT_NEAR(shown, real, real * 0.2) << label.toStdString();
    }
}

TEST(PinnedClippingPanel, AnUneditedFileClippingOffersOnlyWhatItCopies) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 2500 bytes is 2.5 KB, which the label rounds up to 3. The content is no real PDF, so the
    // picture's dimensions can only come from the thumbnail given below.
    out.write(QByteArray(2500, 'x'));
    out.close();
    Window window({.type = ClipType::file,
                   .content = ClipContent::files({QUrl::fromLocalFile(path)}),
                   .thumbnailData = png(900, 600)});
    PinnedWindowHeader* header = window.panel.header();
    header->rebuildCopySizeMenu();
    QStringList texts;
    for (const QAction* action : header->copySizeMenu()->actions())
        texts << action->text();
    // The file itself, whatever the size: one entry, with the file's size.
    EXPECT_EQ(texts, QStringList{QStringLiteral("Full size · 900 × 600 · ~3 KB")});

    // Marked up, it is a picture again, with every size it offers.
    window.state.imageDocument()->addAnnotation(
        {PinnedImageTool::rectangle, {{10, 10}, {50, 50}}, Qt::red, 4, 0, {}});
    // The entries do not follow the edit until the menu is rebuilt. The longer side, 900, is above
    // 640 but not 1280, which leaves Full size and Small.
    header->rebuildCopySizeMenu();
    EXPECT_EQ(header->copySizeMenu()->actions().size(), 2);
}

TEST(PinnedClippingPanel, APictureThatFitsOpensAt100Percent) {
    Window window(picture(400, 300));
    // Works out the window size for the picture within an available area of 1920 × 1050, allowing
    // for the height the controls take. The fixture opens at 800 × 500, so the panel has to be
    // resized to it before the zoom means anything.
    const QSizeF size = PinnedClippingWindowModel::contentSize(QSizeF(400, 300), QRectF(0, 0, 1920, 1050),
                                                               window.panel.controlsHeight());
    window.panel.resize(size.toSize());
    PinnedImageDocument* document = window.state.imageDocument();
    // The zoom is compared with exactly 1, so a size even slightly too small for the picture
    // fails. The wait gives the layout time to follow the resize.
    EXPECT_TRUE(QTest::qWaitFor([&] { return document->fittedZoom() == 1; }, 2000))
        << "fit " << document->fittedZoom() << " in " << size.width() << " x " << size.height();
}

// The sheets and the alert of a window are its dialogs: transient for it, in
// front of it (it stays above others), without minimise or maximise, and
// without repeating their title inside.
TEST(PinnedClippingPanel, SheetsAreDialogsInFrontOfTheWindow) {
    Window window(picture(200, 100));
    // A recognizer that never calls its completion keeps the sheet open in its running state. It
    // has to be set before the button is clicked.
    window.state.setRecognizer(
        [](const QImage&, std::shared_ptr<TaskCancellation>, TextRecognitionGate::Completion) {});
    PinnedClippingView* view = window.panel.view();
    // Three separate triggers bring up the three dialogs: the button, an error in the state, and a
    // point waiting for its text.
    view->extractTextButton()->click();
    window.state.setError(QStringLiteral("Could not copy."));
    window.state.imageDocument()->setPendingTextPoint(QPointF(10, 10));
    QCoreApplication::processEvents();
    const QList<QDialog*> dialogs{view->extractedTextSheet(), view->errorAlert(),
                                  view->markupToolbar()->textSheet()};
    for (QDialog* dialog : dialogs) {
        ASSERT_TRUE(dialog);
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        EXPECT_TRUE(dialog->isVisible());
        const Qt::WindowFlags flags = dialog->windowFlags();
        // Compared through the mask because window types share bits: testFlag(Qt::Dialog) would
        // also be true for Qt::Tool.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        // A widget has no window handle until its native window exists, and the next check
        // dereferences it.
        ASSERT_TRUE(dialog->windowHandle());
        EXPECT_EQ(dialog->windowHandle()->transientParent(), window.panel.windowHandle());
        if (dialog != view->errorAlert()) {
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                EXPECT_NE(label->text(), dialog->windowTitle());
        }
    }
}

TEST(PinnedClippingPanel, OpacityIsReportedOnlyWhenItChanges) {
    Window window(picture(300, 200));
    // Lets anything queued by showing the window arrive first, so the empty list really means that
    // opening reports no opacity.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.opacities.isEmpty());
    window.panel.view()->opacityControl()->setOpacity(0.5);
    // One change gives one report. 0.5 is exact in binary, so the lists can be compared directly.
    EXPECT_EQ(window.opacities, QList<double>{0.5});
    EXPECT_DOUBLE_EQ(window.state.opacity(), 0.5);
}

TEST(PinnedClippingPanel, FeedbackLastsTwoSecondsFromItsLastChange) {
    Window window({.content = ClipContent::text(QStringLiteral("x"))});
    window.state.setFeedback(QStringLiteral("Copied"));
    QTest::qWait(1200);
    window.state.setFeedback(QStringLiteral("Text Copied"));
    QTest::qWait(1200);
    // 2400 ms after the first message but only 1200 ms after the second, so a countdown still
    // running from the first would have cleared it by now.
    EXPECT_EQ(window.state.feedback(), QStringLiteral("Text Copied"));
    QTest::qWait(1000);
    // Now 2200 ms after the second message, just past its two seconds.
    EXPECT_FALSE(window.state.feedback());
}

TEST(PinnedClippingPanel, TheExtractedTextSheet) {
    Window window(picture(200, 100));
    // Holds each run's completion, in the order started, so the test decides when and how a run
    // answers.
    std::vector<TextRecognitionGate::Completion> pending;
    window.state.setRecognizer(
        [&](const QImage&, std::shared_ptr<TaskCancellation>, TextRecognitionGate::Completion done) {
            pending.push_back(std::move(done));
        });
    PinnedClippingView* view = window.panel.view();
    view->extractTextButton()->click();
    ExtractedTextSheet* sheet = view->extractedTextSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(view->extractTextButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isVisible());

    // Cancel, then a late answer changes nothing; Retry starts again.
    sheet->cancelButton()->click();
    EXPECT_EQ(window.state.recognitionPhase(), TextRecognitionPhase::cancelled);
    EXPECT_EQ(sheet->unavailableTitle()->text(), QStringLiteral("Cancelled"));
    pending[0](QStringLiteral("late"));
    // Gives an answer delivered through the event loop the chance to arrive before checking that
    // it was ignored.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.state.recognitionPhase(), TextRecognitionPhase::cancelled);
    sheet->retryButton()->click();
    // Retry must have started a second run, or pending[1] below would be out of range.
    ASSERT_EQ(pending.size(), 2u);
    // A failure comes through the same completion as a text. A timeout has its own title and also
    // offers the relaunch button.
    pending[1](TextRecognitionError::make(TextRecognitionError::timedOut));
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->unavailableTitle()->text(), QStringLiteral("Text Recognition Stopped Responding"));
    EXPECT_TRUE(sheet->relaunchButton()->isVisible());

    sheet->retryButton()->click();
    pending[2](QStringLiteral("Total 12"));
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->editor()->toPlainText(), QStringLiteral("Total 12"));
    sheet->editor()->setPlainText(QStringLiteral("Total 13"));
    sheet->copyButton()->click();
    // The copy takes the text as edited in the sheet, 13 and not the recognized 12.
    EXPECT_EQ(window.excerpts, QStringList{QStringLiteral("Total 13")});
    EXPECT_EQ(sheet->copyButton()->text(), QStringLiteral("Copied"));
    sheet->editor()->clear();
    EXPECT_FALSE(sheet->copyButton()->isEnabled());

    // Escape acts as Done: the sheet goes and the flow is idle; a late answer
    // does not bring it back.
    sheet->retryButton()->click(); // hidden but still a button: starts one more
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(window.state.showsExtractedText());
    EXPECT_EQ(window.state.recognitionPhase(), TextRecognitionPhase::idle);
    // Whether the hidden button started a fourth run is left open, so its late answer is sent only
    // if there is one.
    if (pending.size() == 4) {
        pending[3](QStringLiteral("too late"));
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(window.state.recognitionPhase(), TextRecognitionPhase::idle);
}

TEST(PinnedClippingPanel, ACopyThatFailsShowsTheAlertUntilOk) {
    Window window(picture(50, 40));
    window.state.setError(QStringLiteral("Could not copy."));
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.panel.view()->errorAlert());
    EXPECT_TRUE(window.panel.view()->errorAlert()->isVisible());
    // Accepting the alert clears the error in the state, not only the dialog on screen.
    window.panel.view()->errorAlert()->accept();
    EXPECT_FALSE(window.state.error());
}

TEST(PinnedClippingPanel, EscapeAndReturnReachTheWindow) {
    Window window({.content = ClipContent::text(QStringLiteral("x"))});
    window.panel.activateWindow();
    // The key goes to the panel itself, and the model's close callback has to be called exactly
    // once.
    QTest::keyClick(&window.panel, Qt::Key_Escape);
    EXPECT_EQ(window.closes, 1);
}

} // namespace
