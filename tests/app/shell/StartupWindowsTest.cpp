/*
 * Tests what a user meets before the history is open: the startup window with its progress or
 * error, and the welcome window with its sync switch. The pure parts, StartupViewContent and
 * WelcomeModel, are checked as plain values and callbacks, with tables where there are several
 * cases. The windows are then shown for real, clicked through QTest and measured. Callbacks write
 * into local counters and vectors, so a test sees both that a button worked and how often. Where
 * positions or sizes are measured, an event-loop turn comes first to let the layout settle.
 */
#include "app/shell/StartupStatus.h"
#include "app/shell/StartupViewContent.h"
#include "app/shell/StartupWindow.h"
#include "app/shell/WelcomeWindow.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;

TEST(StartupViewContent, ShowsProgressOrTheErrorWithTheWaysOn) {
    using Problem = StartupStatus::Problem;
    // The first four fields are what make() receives, and the rest is what it must answer. The
    // order matters, since the rows below fill the fields by position.
    struct Case {
        std::optional<QString> error;
        bool sync;
        bool welcomeCompleted;
        Problem problem;
        bool showsError;
        QString headline;
        QString detail;
        bool tryAgain;
        bool continueWithoutSync;
        bool serverSetup;
    };
    const QString disk = QStringLiteral("The disk is full.");
    const QString server = QStringLiteral("No server.");
    const QString activation = QStringLiteral("activation.json can't be read.");
    // The two disk rows differ only in welcomeCompleted: with the same error and sync on, the way
    // on without sync is offered once the welcome is completed and withheld before. A missing
    // server swaps "try again" for the server setup, while an unreadable activation keeps "try
    // again".
    const Case cases[] = {
        {std::nullopt, false, true, Problem::other, false, "Opening your history…",
         "Your clippings will stay on this computer.", false, false, false},
        {std::nullopt, true, true, Problem::other, false, "Connecting to Pandelworth Sync…",
         "Your clippings and clip groups will appear automatically.", false, false, false},
        {disk, true, true, Problem::other, true, "Pandelworth couldn't open your history", disk, true, true,
         false},
        {disk, true, false, Problem::other, true, "Pandelworth couldn't open your history", disk, true, false,
         false},
        // What stands in the way is sync itself: the way on without it is always offered.
        {server, true, false, Problem::syncServerMissing, true, "The sync server needs setting up", server,
         false, true, true},
        {activation, true, false, Problem::unreadableActivation, true, "Pandelworth Sync can't start",
         activation, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.headline));
        const StartupViewContent content =
            StartupViewContent::make(c.error, c.sync, c.welcomeCompleted, c.problem);
        EXPECT_EQ(content.showsError, c.showsError);
        EXPECT_EQ(content.headline, c.headline);
        EXPECT_EQ(content.detail, c.detail);
        EXPECT_EQ(content.offersTryAgain, c.tryAgain);
        EXPECT_EQ(content.offersContinueWithoutSync, c.continueWithoutSync);
        EXPECT_EQ(content.offersSyncServerSetup, c.serverSetup);
    }
}

TEST(StartupWindow, FollowsTheStatusAndCallsBackFromItsButtons) {
    UserDefaults defaults;
    AppSettings settings(defaults);
    // Needed for the continue button further down: an ordinary error with the welcome still open
    // would not offer it, as the second disk row of the table above shows.
    settings.setWelcomeCompleted(true);
    settings.setICloudSync(false);
    StartupStatus status;
    int retries = 0;
    int withoutSync = 0;
    int setUps = 0;
    // The callbacks go in by position: retry, continue without sync, set up the server. Separate
    // counters would show up a swapped pair.
    StartupWindow window(
        status, settings, [&] { ++retries; }, [&] { ++withoutSync; }, [&] { ++setUps; });
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pandelworth"));
    EXPECT_EQ(window.headlineLabel()->text(), QStringLiteral("Opening your history…"));
    EXPECT_FALSE(window.tryAgainButton()->isVisible());
    EXPECT_FALSE(window.continueWithoutSyncButton()->isVisible());

    // No refresh call and no event-loop turn follows, so the window has to take up the new status
    // within setError itself.
    status.setError(QStringLiteral("Another Pandelworth process is syncing."));
    EXPECT_EQ(window.detailLabel()->text(), QStringLiteral("Another Pandelworth process is syncing."));
    // ASSERT rather than EXPECT, so the test stops here instead of sending clicks to a hidden
    // button.
    ASSERT_TRUE(window.tryAgainButton()->isVisible());
    ASSERT_TRUE(window.continueWithoutSyncButton()->isVisible());
    QTest::mouseClick(window.tryAgainButton(), Qt::LeftButton);
    QTest::mouseClick(window.continueWithoutSyncButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(withoutSync, 1);
    EXPECT_FALSE(window.syncServerSetupButton()->isVisible());

    // A second error replaces the first in the open window, so a button that was visible has to
    // disappear again as well as a new one appear.
    status.setError(QStringLiteral("No server."), StartupStatus::Problem::syncServerMissing);
    EXPECT_EQ(window.headlineLabel()->text(), QStringLiteral("The sync server needs setting up"));
    EXPECT_FALSE(window.tryAgainButton()->isVisible());
    ASSERT_TRUE(window.syncServerSetupButton()->isVisible());
    QTest::mouseClick(window.syncServerSetupButton(), Qt::LeftButton);
    EXPECT_EQ(setUps, 1);

    window.close();
    EXPECT_FALSE(window.isVisible()) << "closing hides; the window is kept";
}

TEST(StartupWindow, SizesToItsTextWrappingLongLinesWithinABoundedWidth) {
    UserDefaults defaults;
    AppSettings settings(defaults);
    settings.setWelcomeCompleted(true);
    StartupStatus status;
    StartupWindow window(
        status, settings, [] {}, [] {});
    window.show();
    // Every text fits: its label is as wide as the window's content and as high as
    // its text wrapped at that width, and nothing lies outside the window.
    auto fits = [&window](const QLabel* label) {
        // The layout's margins are taken off the window's rectangle, which leaves the width a
        // label must fill exactly. heightForWidth then gives the height its wrapped text needs at
        // that width.
        const QRect inside = window.rect().marginsRemoved(window.layout()->contentsMargins());
        return label->width() == inside.width() && label->height() >= label->heightForWidth(label->width()) &&
               window.rect().contains(label->geometry());
    };
    const QString longError = QStringLiteral(
        "The history store at /home/someone/.local/share/Brovik/SyncV2/Brovik.sqlite could not be opened "
        "because another program holds a lock on it, and it may take a while for that program to let go "
        "of the file. Quit the other program or wait, then try again.");
    // One window goes through all three states in turn, from no error to a short one to a long
    // one, so it has to adapt to changed text and not just start at the right size.
    for (const std::optional<QString>& error :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("Disk full.")),
          std::optional<QString>(longError)}) {
        status.setError(error);
        // Changed label text makes the layout post its update; without this turn the old geometry
        // would be measured.
        QCoreApplication::processEvents();
        SCOPED_TRACE(qPrintable(error.value_or(QStringLiteral("no error"))));
        EXPECT_TRUE(fits(window.headlineLabel())) << window.width() << "x" << window.height();
        EXPECT_TRUE(fits(window.detailLabel())) << window.width() << "x" << window.height();
        // The width stays bounded for the long error too, so the extra text has to go into height.
        EXPECT_LE(window.width(), StartupWindow::widestContent + 56);
        if (error) {
            EXPECT_TRUE(window.rect().contains(window.tryAgainButton()->geometry()));
            EXPECT_TRUE(window.rect().contains(window.continueWithoutSyncButton()->geometry()));
        }
    }
    // The long error wraps onto several lines and the window grows to hold them.
    EXPECT_GT(window.detailLabel()->height(), 3 * window.detailLabel()->fontMetrics().lineSpacing());
}

TEST(WelcomeModel, StartsFromTheStoredChoiceElseOff) {
    struct Case {
        const char* file;
        bool expected;
    };
    // Without a stored iCloudSync value the choice is off, and the last row shows that a
    // configured server alone does not turn it on.
    const Case cases[] = {
        {"{}", false},
        {R"({"iCloudSync": true})", true},
        {R"({"iCloudSync": false})", false},
        {R"({"syncServer": "host=db.lan"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new folder for each row keeps one row's stored values out of the next.
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("defaults.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.file);
        // Closing flushes the text to disk before UserDefaults reads the file by its name.
        file.close();
        UserDefaults defaults(file.fileName());
        EXPECT_EQ(WelcomeModel::initialSyncChoice(defaults), c.expected);
    }
}

TEST(WelcomeModel, GetStartedPassesTheSwitchAndSyncWithoutAServerSignsInFirst) {
    std::vector<bool> choices;
    // Captured by reference, so the model sees the value at the moment it asks, and the test can
    // set a server halfway through.
    bool serverSet = false;
    std::function<void(bool)> signInDone;
    int signIns = 0;
    WelcomeModel::Environment environment{
        .onStart = [&](bool sync) { choices.push_back(sync); },
        .serverSet = [&] { return serverSet; },
        .signIn =
            [&](std::function<void(bool)> done) {
                ++signIns;
                // The completion is kept instead of called, which leaves the sign-in open until
                // the test decides how it ends.
                signInDone = std::move(done);
            },
    };
    WelcomeModel model(false, environment);
    // With sync off the choice goes straight out, although no server is set.
    model.getStarted();
    EXPECT_EQ(choices, std::vector<bool>{false});

    // Sync chosen, no server: the sign-in first; cancelled, nothing goes out.
    model.setSyncEnabled(true);
    model.getStarted();
    EXPECT_EQ(signIns, 1);
    // A second press while the sign-in is still open must not start another one, so the count
    // stays at 1.
    model.getStarted();
    EXPECT_EQ(signIns, 1);
    signInDone(false);
    EXPECT_EQ(choices, std::vector<bool>{false});
    // Signed in: the choice goes out once.
    model.getStarted();
    // The server is set before the sign-in reports success, so the model finds it in place if it
    // asks again. The waiting choice then goes out without another press.
    serverSet = true;
    signInDone(true);
    EXPECT_EQ(choices, (std::vector<bool>{false, true}));
    // With a server set the choice goes out at once.
    model.getStarted();
    // Two sign-ins in all, the cancelled one and the successful one; the last press found a server
    // and needed none.
    EXPECT_EQ(signIns, 2);
    EXPECT_EQ(choices, (std::vector<bool>{false, true, true}));
}

TEST(WelcomeWindow, ReturnAndGetStartedPassTheSwitchAndClosingCallsNothing) {
    // With no height given the window takes 720. A given 700 yields 640, which is 60 less, while
    // 1200 is held at 720.
    EXPECT_EQ(WelcomeWindow::heightFor(std::nullopt), 720);
    EXPECT_EQ(WelcomeWindow::heightFor(700), 640);
    EXPECT_EQ(WelcomeWindow::heightFor(1200), 720);

    std::vector<bool> choices;
    // Only onStart is supplied. Without the server and sign-in callbacks, even a choice of sync
    // has to go straight out, as the second entry in `choices` shows.
    WelcomeWindow window({.onStart = [&](bool sync) { choices.push_back(sync); }});
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome to Pandelworth"));
    // Return acts as "Get Started" while the switch is still off, giving false; the click on the
    // switch then makes the next start give true.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::mouseClick(window.syncSwitch(), Qt::LeftButton);
    QTest::mouseClick(window.getStartedButton(), Qt::LeftButton);
    EXPECT_EQ(choices, (std::vector<bool>{false, true}));
    window.close();
    EXPECT_EQ(choices.size(), 2u);

    // Started from a stored choice of sync, the switch shows it.
    WelcomeWindow stored({.onStart = [&](bool sync) { choices.push_back(sync); }}, true);
    EXPECT_TRUE(stored.syncSwitch()->isChecked());
    QTest::keyClick(&stored, Qt::Key_Return);
    EXPECT_EQ(choices.back(), true);
}

TEST(WelcomeWindow, AccentSymbolsAProminentGetStartedAndTheSubtitleFourBelowTheTitle) {
    WelcomeWindow window({.onStart = [](bool) {}});
    window.resize(600, 720);
    window.show();
    // Positions are read next, so the layout has to be settled at the new size.
    QCoreApplication::processEvents();
    // The two header lines sit 4 apart, however tall the icon beside them.
    EXPECT_EQ(window.subtitle()->y() - (window.title()->y() + window.title()->height()), 4);
    // Every feature symbol is drawn in the accent colour, nothing else.
    ASSERT_EQ(window.featureSymbols().size(), 3);
    for (const QLabel* symbol : window.featureSymbols()) {
        // ARGB32 holds colours that are not multiplied by alpha, so a nearly opaque pixel can be
        // compared with the accent colour directly.
        const QImage image = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Soft edges and the transparent background are skipped; only nearly opaque pixels
                // count as ink.
                if (qAlpha(pixel) < 250)
                    continue;
                ++inked;
                EXPECT_EQ(QColor(pixel).rgb(), WelcomeWindow::accentColour().rgb());
            }
        }
        // An empty picture would pass the colour check without comparing a single pixel, so some
        // ink is required.
        EXPECT_GT(inked, 10);
    }
    // "Get Started" is the large, filled default button.
    QPushButton plain(QStringLiteral("Get Started"));
    EXPECT_TRUE(window.getStartedButton()->isDefault());
    EXPECT_GE(window.getStartedButton()->height(), 36);
    EXPECT_GT(window.getStartedButton()->sizeHint().width(), plain.sizeHint().width());
    // The button is drawn into an image and sampled in the middle, 4 pixels below its top edge,
    // where the fill should show rather than the text.
    const QImage button = window.getStartedButton()->grab().toImage();
    EXPECT_EQ(QColor(button.pixel(button.width() / 2, 4)).rgb(), WelcomeWindow::accentColour().rgb());
}

TEST(WelcomeWindow, ContentStaysAtMost560WideAndScrollsAboveTheBottomBar) {
    WelcomeWindow window({.onStart = [](bool) {}});
    // Much wider than the content may become and too low to hold it, so the width limit and the
    // scrolling are both put to the test.
    window.resize(1200, 300);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_LE(window.content()->width(), WelcomeModel::contentMaxWidth);
    // Centred in the scroll area.
    const QWidget* viewport = window.scrollArea()->viewport();
    // The content's left edge in viewport coordinates is the left gap. A viewport 1200 wide with
    // content of 560 would give 320 on both sides; the tolerance of 4 absorbs rounding.
    const int left = window.content()->mapTo(viewport, QPoint(0, 0)).x();
    const int right = viewport->width() - left - window.content()->width();
    EXPECT_NEAR(left, right, 4);
    // Short window: the content scrolls, the bottom bar stays inside the window.
    EXPECT_GT(window.scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(window.rect().contains(window.bottomBar()->geometry()));
    EXPECT_TRUE(window.bottomBar()->isVisible());
    // A picture for review with scripts/shots.
    if (const QString shots = qEnvironmentVariable("BROVIK_SHOTS_DIR"); !shots.isEmpty()) {
        // Back to an ordinary size for the picture, with another event-loop turn so that the grab
        // shows the new layout.
        window.resize(600, 720);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QDir(shots).filePath(QStringLiteral("welcome.png"))));
    }
}
