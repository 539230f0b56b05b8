// The General page without a display: handlers that run only on a change and on
// a reload that finds another stored value, the hint shown with neither icon,
// the screenshot previews following the duration, the markup defaults, the
// default save folder and the login item's failure; then the page's widgets
// over the same model.
#include "app/capture/previews/CapturePreviewController.h"
#include "app/capture/previews/CapturePreviewItem.h"
#include "app/settings/GeneralSettingsModel.h"
#include "app/settings/GeneralSettingsPage.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/support/Error.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// The page's model over in-memory settings, recording what its handlers did.
struct GeneralFixture {
    // Each handler captures this, and settings is passed by address, so a fixture must not be
    // copied or moved, and it has to outlive the models and pages made from its environment. The
    // tests keep to this by declaring the fixture first.
    GeneralFixture() {
        environment.settings = &settings;
        environment.launchesAtLogin = [this] { return loginEnabled; };
        environment.setLaunchesAtLogin = [this](bool enabled) {
            // Throws before loginEnabled is touched, so a failed change leaves the simulated login
            // item as it was.
            if (loginFailure)
                throw *loginFailure;
            loginEnabled = enabled;
        };
        environment.rebuildStatusMenu = [this] { ++statusMenuRebuilds; };
        environment.setShowsTaskbarEntry = [this](bool shows) { taskbar.push_back(shows); };
        environment.applyBarLayout = [this] { ++layouts; };
        // Records the duration and also passes it to the real preview controller, so that a test
        // can check both the number of calls and what happened to the previews on the stack.
        environment.applyPreviewDuration = [this](CapturePreviewDuration duration) {
            durations.push_back(duration);
            previews.applyDuration(duration);
        };
        environment.pasteTrusted = [this] { return trusted; };
        // Notes the folder the chooser was asked to open at, then answers with chosen. An empty
        // chosen plays the part of a cancelled dialog.
        environment.chooseFolder = [this](const std::optional<QString>& start) {
            starts.push_back(start);
            return chosen;
        };
        environment.showError = [this](const QString& message, const QString& informative) {
            errors << message + QStringLiteral(" | ") + informative;
        };
    }

    // The item is made with 5, while the duration test later expects either no remaining time or
    // 10, so neither reading can be left over from its construction.
    CapturePreviewStack::Item showPreview() {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        auto item = std::make_shared<CapturePreviewItem>(image, QColor(Qt::red), std::nullopt,
                                                         ClipContent::image(QByteArrayLiteral("png")),
                                                         std::optional<double>(5), [](QPointF) {});
        // Earlier previews stay beside a new one only while pinned.
        for (const auto& shown : previews.stack().items())
            shown->setPinned(true);
        previews.stack().insert(item);
        return item;
    }

    // Declared before settings, which is built over it. Tests also write and read raw keys here to
    // see what is really stored.
    UserDefaults defaults;
    AppSettings settings{defaults};
    bool loginEnabled = false;
    std::optional<Error> loginFailure;
    int statusMenuRebuilds = 0;
    std::vector<bool> taskbar;
    int layouts = 0;
    std::vector<CapturePreviewDuration> durations;
    // The clock stands still at 100, so no time passes between two steps and a remaining time can
    // be compared exactly. No panel factory is given, which lets the previews live on the stack
    // without a window.
    CapturePreviewController previews{CapturePreviewController::Environment{
        .uptime = [] { return 100.0; },
        .makePanel = {},
        .pointer = [] { return QPointF(); },
    }};
    bool trusted = true;
    std::optional<QString> chosen;
    std::vector<std::optional<QString>> starts;
    QStringList errors;
    GeneralSettingsModel::Environment environment;
};

} // namespace

TEST(GeneralSettings, ReloadRunsOnlyTheHandlersOfValuesThatDiffer) {
    GeneralFixture f;
    f.settings.setCarouselPosition(CarouselPosition::left);
    f.settings.setShowMenuBarIcon(false);
    // Both values are stored before the model exists, so the first load() is what finds them
    // different from the page's initial ones.
    GeneralSettingsModel model(f.environment);

    model.load();
    EXPECT_EQ(model.carouselPosition(), CarouselPosition::left);
    // Each of the two changed values runs its own handler once; the two untouched ones run none.
    EXPECT_EQ(f.layouts, 1);
    EXPECT_EQ(f.statusMenuRebuilds, 1);
    EXPECT_TRUE(f.taskbar.empty()); // the stored value is the page's initial one
    EXPECT_TRUE(f.durations.empty());

    // Shown again with nothing changed: nothing runs.
    model.load();
    EXPECT_EQ(f.layouts, 1);
    EXPECT_EQ(f.statusMenuRebuilds, 1);

    // Changed behind the page's back, then shown: applied once.
    f.settings.setCarouselPosition(CarouselPosition::right);
    model.load();
    // One more layout for the position alone: 1 from the first load, 2 now. load() has also taken
    // over the new value, which is why choosing right again below is no change.
    EXPECT_EQ(f.layouts, 2);
    // Choosing the value the page already holds runs nothing.
    model.setCarouselPosition(CarouselPosition::right);
    EXPECT_EQ(f.layouts, 2);
}

// The hint depends on both icons together. The page starts with the menu bar icon on and the
// taskbar entry off, so there is no hint until the first is switched off, and either icon is
// enough to remove it.
TEST(GeneralSettings, NeitherIconShowsHowToOpenTheApplication) {
    GeneralFixture f;
    GeneralSettingsModel model(f.environment);
    model.load();
    EXPECT_FALSE(model.noIconHint());

    model.setMenuBarIcon(false);
    EXPECT_FALSE(f.settings.showMenuBarIcon());
    EXPECT_EQ(f.statusMenuRebuilds, 1);
    EXPECT_EQ(model.noIconHint(), QStringLiteral("Open Pandelworth with Super+Shift+V."));

    // The hint names the shortcut as it is stored now.
    f.settings.setHotkeyKeyCode(0);
    // There is no load() between storing the shortcut and asking for the hint, so noIconHint() has
    // to read the settings on every call instead of keeping the text.
    f.settings.setHotkeyModifiers(0x1000 | 0x800);
    EXPECT_EQ(model.noIconHint(), QStringLiteral("Open Pandelworth with Alt+Ctrl+A."));

    model.setDockIcon(true);
    // A single entry shows that the earlier change of the menu bar icon did not reach the taskbar
    // handler.
    EXPECT_EQ(f.taskbar, std::vector<bool>{true});
    EXPECT_FALSE(model.noIconHint());
    model.setDockIcon(false);
    model.setMenuBarIcon(true);
    EXPECT_EQ(f.taskbar, (std::vector<bool>{true, false}));
    EXPECT_FALSE(model.noIconHint());
}

TEST(GeneralSettings, PreviewDurationDrivesThePreviewsOnScreen) {
    GeneralFixture f;
    GeneralSettingsModel model(f.environment);
    model.load();
    const auto first = f.showPreview();
    const auto second = f.showPreview();
    // Both are still there because showPreview() pinned the first before it inserted the second.
    ASSERT_EQ(f.previews.stack().items().size(), 2);
    // The choice to show the carousel after a capture is open only while previews are off, so it
    // stays disabled for every other duration.
    EXPECT_FALSE(model.showCarouselAfterCaptureEnabled());

    model.setCapturePreviewDuration(CapturePreviewDuration::untilDismissed);
    EXPECT_EQ(f.previews.stack().items().size(), 2);
    // No remaining time means the preview has no countdown and waits to be dismissed.
    EXPECT_EQ(first->remaining(), std::nullopt);
    EXPECT_EQ(second->remaining(), std::nullopt);
    EXPECT_FALSE(model.showCarouselAfterCaptureEnabled());

    model.setCapturePreviewDuration(CapturePreviewDuration::tenSeconds);
    // A new duration starts the countdown afresh on every preview shown, the pinned one included:
    // both go from no limit to 10.
    EXPECT_EQ(first->remaining(), 10);
    EXPECT_EQ(second->remaining(), 10);
    EXPECT_EQ(f.settings.capturePreviewDuration(), CapturePreviewDuration::tenSeconds);

    model.setCapturePreviewDuration(CapturePreviewDuration::off);
    // Off clears the stack at once, pinned previews too, instead of letting them run out.
    EXPECT_TRUE(f.previews.stack().items().isEmpty());
    EXPECT_TRUE(model.showCarouselAfterCaptureEnabled());
    // One handler call for each of the three choices. load() added none, as the stored duration
    // was the initial one.
    EXPECT_EQ(f.durations.size(), 3u);
}

TEST(GeneralSettings, StoredPreviewDurationAppliesWhenThePageFirstShows) {
    GeneralFixture f;
    f.showPreview();
    f.settings.setCapturePreviewDuration(CapturePreviewDuration::off);
    GeneralSettingsModel model(f.environment);
    // The stored value differs from the page's initial one, so load() runs the duration handler,
    // and that takes away the preview already on screen.
    model.load();
    EXPECT_TRUE(f.previews.stack().items().isEmpty());
    EXPECT_TRUE(model.showCarouselAfterCaptureEnabled());
}

TEST(GeneralSettings, MarkupDefaults) {
    GeneralFixture f;
    // Written past the settings as a raw string to imitate a stored tool name that the application
    // does not know. It has to read as no default tool and not as an error.
    f.defaults.set(QStringLiteral("markupDefaultTool"), QStringLiteral("spraycan"));
    GeneralSettingsModel model(f.environment);
    model.load();
    EXPECT_EQ(model.markupDefaultTool(), std::nullopt);

    model.setMarkupDefaultTool(PinnedImageTool::arrow);
    EXPECT_EQ(f.defaults.string(QStringLiteral("markupDefaultTool")), QStringLiteral("arrow"));
    model.setMarkupDefaultTool(std::nullopt);
    // Choosing no tool removes the key; a stored blank would still count as contained.
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("markupDefaultTool")));

    struct Case {
        double chosen;
        double kept;
        const char* text;
    };
    // The width is held between 1 and 64: 0 and -3 become 1, 65 becomes 64, and 64 and 12 pass
    // unchanged. The model and the settings must agree on the corrected value, so that a reload
    // finds no difference.
    for (const Case& c : {Case{0, 1, "1 px"}, Case{-3, 1, "1 px"}, Case{64, 64, "64 px"},
                          Case{65, 64, "64 px"}, Case{12, 12, "12 px"}}) {
        model.setMarkupStrokeWidth(c.chosen);
        EXPECT_EQ(model.markupStrokeWidth(), c.kept) << c.chosen;
        EXPECT_EQ(f.settings.markupStrokeWidth(), c.kept) << c.chosen;
        EXPECT_EQ(GeneralSettingsModel::strokeWidthText(model.markupStrokeWidth()), QLatin1String(c.text));
    }
}

TEST(GeneralSettings, DefaultSaveFolder) {
    GeneralFixture f;
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Clippings"));
    // The folder has to exist for real: the model refuses a path that is not a folder, and the
    // test deletes it later on.
    ASSERT_TRUE(QDir().mkpath(folder));
    GeneralSettingsModel model(f.environment);
    model.load();
    EXPECT_EQ(model.saveFolderDescription(), GeneralSettingsModel::lastUsedFolder);
    EXPECT_FALSE(model.hasSaveFolder());

    // Cancelled: nothing changes.
    model.chooseSaveFolder();
    EXPECT_FALSE(model.hasSaveFolder());

    f.chosen = folder;
    model.chooseSaveFolder();
    EXPECT_EQ(model.saveFolderDescription(), folder);
    EXPECT_TRUE(model.hasSaveFolder());
    EXPECT_EQ(f.settings.clippingSaveFolder(), folder);

    // A plain file is refused with the alert; the stored folder stays.
    const QString file = root.filePath(QStringLiteral("notes.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    f.chosen = file;
    model.chooseSaveFolder();
    ASSERT_EQ(f.errors.size(), 1);
    EXPECT_TRUE(f.errors[0].startsWith(QStringLiteral("Could not set the save folder | ")))
        << f.errors[0].toStdString();
    // A refused choice is reported through the alert only, so the page's own error text stays
    // empty.
    EXPECT_FALSE(model.saveFolderError());
    EXPECT_EQ(f.settings.clippingSaveFolder(), folder);
    // With a usable folder stored, the chooser opens there, even though the choice that followed
    // was refused.
    EXPECT_EQ(f.starts.back(), folder);

    // The folder goes away: Reset stays, and the chooser starts nowhere in particular.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    model.load();
    // The stored folder is kept although it can no longer be used, so hasSaveFolder() stays true
    // and the user can still reset it. Only the description tells the two cases apart.
    EXPECT_EQ(model.saveFolderDescription(), GeneralSettingsModel::folderUnavailable);
    EXPECT_TRUE(model.hasSaveFolder());
    f.chosen.reset();
    model.chooseSaveFolder();
    EXPECT_EQ(f.starts.back(), std::nullopt);

    model.resetSaveFolder();
    EXPECT_EQ(model.saveFolderDescription(), GeneralSettingsModel::lastUsedFolder);
    EXPECT_FALSE(model.hasSaveFolder());
    // Reset has to clear the stored bookmark itself, not just the description, or the next load
    // would bring the old folder back.
    EXPECT_FALSE(f.settings.clippingSaveFolderBookmark());
}

TEST(GeneralSettings, LoginItemFailureShowsUntilAChangeWorks) {
    GeneralFixture f;
    f.loginEnabled = true;
    // The login state is read here, in the constructor: launchAtLogin() is already true before any
    // load().
    GeneralSettingsModel model(f.environment);
    EXPECT_TRUE(model.launchAtLogin());

    // Changed outside while the page lives: not read back.
    f.loginEnabled = false;
    model.load();
    EXPECT_TRUE(model.launchAtLogin());

    f.loginFailure =
        Error(PosixError::domain, 13, QStringLiteral("Could not write the entry: Permission denied"));
    model.setLaunchAtLogin(false);
    EXPECT_FALSE(model.launchAtLogin()); // the switch stays where the user put it
    EXPECT_EQ(model.loginError(), QStringLiteral("Could not write the entry: Permission denied"));

    f.loginFailure.reset();
    // Asks for the opposite of what the switch now shows, so that this is a real change. Its
    // success reaches the handler and clears the earlier message.
    model.setLaunchAtLogin(true);
    EXPECT_TRUE(f.loginEnabled);
    EXPECT_FALSE(model.loginError());
}

TEST(GeneralSettings, UpdatesAndPasteAccess) {
    GeneralFixture f;
    bool automatic = true;
    bool canCheck = false;
    std::optional<QString> pending;
    int checks = 0;
    // The handlers refer to the locals above, which must therefore outlive the model. Supplying
    // them is what makes hasUpdater() true; the plain fixture leaves them empty and has no
    // updater.
    f.environment.automaticallyChecks = [&] { return automatic; };
    f.environment.setAutomaticallyChecks = [&](bool value) { automatic = value; };
    f.environment.canCheckForUpdates = [&] { return canCheck; };
    f.environment.pendingVersion = [&] { return pending; };
    f.environment.checkForUpdates = [&] { ++checks; };
    GeneralSettingsModel model(f.environment);
    EXPECT_TRUE(model.hasUpdater());
    EXPECT_EQ(model.versionTitle(), QStringLiteral("Pandelworth "));
    model.setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(automatic);
    // The model asks canCheckForUpdates first and drops the request while it is false, so the
    // counter stays at 0 until canCheck is set.
    model.checkForUpdates();
    EXPECT_EQ(checks, 0);
    canCheck = true;
    model.checkForUpdates();
    EXPECT_EQ(checks, 1);
    pending = QStringLiteral("1.2");
    // The pending version was set after the model was built and without a reload, so the text is
    // put together when it is asked for.
    EXPECT_EQ(model.updatesDetail(), QStringLiteral("Version 1.2 is available."));

    f.trusted = false;
    model.refreshTrusted();
    // The notice needs two things at once: direct paste switched on and no permission to paste.
    // Switching direct paste off below removes it while the permission is still missing.
    EXPECT_TRUE(model.showsPasteAccessNeeded());
    model.setDirectPaste(false);
    EXPECT_FALSE(model.showsPasteAccessNeeded());
    EXPECT_FALSE(f.settings.directPaste());
}

// "Check for updates automatically" is offered only while the updater has
// somewhere to check; the version row and its button stay.
TEST(GeneralSettingsPage, TheAutomaticChecksSwitchShowsOnlyWhereThereIsSomewhereToCheck) {
    GeneralFixture f;
    f.environment.automaticallyChecks = [] { return true; };
    f.environment.setAutomaticallyChecks = [](bool) {};
    f.environment.canCheckForUpdates = [] { return true; };
    f.environment.pendingVersion = [] { return std::optional<QString>(); };
    f.environment.checkForUpdates = [] {};
    GeneralSettingsPage page(f.environment);
    page.load();
    // isHidden() tells whether a widget was hidden explicitly. isVisible() would be false for
    // everything here, because the page itself is never shown.
    EXPECT_FALSE(page.automaticChecksRow()->isHidden());
    page.setAutomaticChecksOffered(false);
    EXPECT_FALSE(page.updatesSection()->isHidden());
    EXPECT_TRUE(page.automaticChecksRow()->isHidden());
}

TEST(GeneralSettingsPage, WidgetsFollowTheModel) {
    GeneralFixture f;
    f.settings.setCapturePreviewDuration(CapturePreviewDuration::thirtySeconds);
    f.settings.setMarkupDefaultTool(QStringLiteral("pen"));
    GeneralSettingsPage page(f.environment);
    page.load();
    EXPECT_EQ(page.previewPicker()->currentText(), QStringLiteral("30 seconds"));
    // Previews are on at 30 seconds, so the carousel choice is disabled until Off is picked below.
    EXPECT_FALSE(page.carouselAfterCaptureRow()->isEnabled());
    EXPECT_EQ(page.toolPicker()->currentText(), QStringLiteral("Pen"));
    // Ten tools and the leading "None", which is why the loop over the icons starts at 1.
    EXPECT_EQ(page.toolPicker()->count(), 11);
    // Every tool shows its symbol; "None" has none.
    EXPECT_TRUE(page.toolPicker()->itemIcon(0).isNull());
    for (int index = 1; index < page.toolPicker()->count(); ++index)
        EXPECT_FALSE(page.toolPicker()->itemIcon(index).isNull()) << index;
    EXPECT_EQ(page.strokeWidthStepper()->text(), QStringLiteral("4 px"));
    EXPECT_TRUE(page.updatesSection()->isHidden()); // no updater here
    EXPECT_TRUE(page.resetFolderButton()->isHidden());

    // Emits the signal that a user's pick sends. QComboBox does not send activated for a change
    // made in code, so setCurrentIndex() would not reach a handler connected to it.
    page.previewPicker()->activated(0); // Off
    EXPECT_TRUE(page.carouselAfterCaptureRow()->isEnabled());
    page.toolPicker()->activated(0); // None
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("markupDefaultTool")));

    // The tray icon starts on and the taskbar entry off, so this one click leaves neither and
    // brings up the hint.
    page.trayIconRow()->toggle()->click();
    EXPECT_FALSE(page.noIconHintLabel()->isHidden());
    EXPECT_TRUE(page.noIconHintLabel()->text().contains(QStringLiteral("Super+Shift+V")));

    f.loginFailure = Error(PosixError::domain, 13, QStringLiteral("No room"));
    page.openAtLoginRow()->toggle()->click();
    // The handler threw, yet the switch keeps the position the user gave it, and the label beside
    // it explains the failure.
    EXPECT_TRUE(page.openAtLoginRow()->isOn());
    EXPECT_EQ(page.loginErrorLabel()->text(), QStringLiteral("No room"));
    EXPECT_FALSE(page.loginErrorLabel()->isHidden());
}
