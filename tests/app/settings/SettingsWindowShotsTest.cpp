// Pictures of the settings window for review: every tab, saved as
// settings-<n>-<tab>.png, and its whole page as settings-<n>-<tab>-whole.png,
// in $BROVIK_SHOTS_DIR (scripts/shots); skipped without it.
#include "app/settings/SettingsKit.h"
#include "app/settings/SettingsWindow.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/services/ColorHistoryStore.h"
#include "platform/xdg/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;

// Apart from the waits and saves there is little to assert: the pictures are meant for a person to
// look at.
TEST(SettingsWindowShots, ShotsOfEveryTab) {
    const QString shots = qEnvironmentVariable("BROVIK_SHOTS_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "BROVIK_SHOTS_DIR is not set";
    QTemporaryDir applications;
    {
        // The inner scope closes the file, which flushes it to disk before DesktopEntries is given
        // the folder.
        QFile entry(applications.filePath(QStringLiteral("org.example.Notes.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nName=Notes\nIcon=accessories-text-editor\n");
    }
    UserDefaults defaults;
    AppSettings settings(defaults);
    // One identifier has the desktop entry written above and the other has none, so the picture
    // shows both kinds of row.
    settings.setIgnoredBundleIDs(
        {QStringLiteral("org.example.Notes"), QStringLiteral("org.example.Missing")});
    ColorHistoryStore colours(defaults);
    xdg::DesktopEntries entries({applications.path()}, QStringLiteral("C"));

    SettingsWindow::Services services;
    // The services hold plain pointers to these locals, so the window is declared after them and
    // is destroyed first.
    services.settings = &settings;
    services.colorHistory = &colours;
    services.desktopEntries = &entries;
    services.history.settings = &settings;
    services.history.storeFolder = applications.path();
    services.history.archiveRunning = [] { return false; };
    SettingsWindow window(std::move(services));
    window.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto& tabs = SettingsWindowModel::tabs();
    for (int index = 0; index < int(tabs.size()); ++index) {
        window.model().select(index);
        QTest::qWait(100); // the measured store size arrives
        // Numbers start at 1 and labels become lower case with hyphens: index 5, "Pandelworth
        // Sync", gives settings-6-pandelworth-sync.png.
        const QString name =
            QStringLiteral("settings-%1-%2.png")
                .arg(index + 1)
                .arg(tabs[size_t(index)].label.toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
        EXPECT_TRUE(window.grab().save(QDir(shots).filePath(name))) << qPrintable(name);
        // The whole page, below the fold too.
        const QString whole = QString(name).replace(QStringLiteral(".png"), QStringLiteral("-whole.png"));
        // Grabs the page's inner widget instead of the window, so the picture is not limited to
        // the part scrolled into view.
        EXPECT_TRUE(window.page(index)->widget()->grab().save(QDir(shots).filePath(whole)))
            << qPrintable(whole);
    }
    // The Privacy page with nothing excluded.
    settings.setIgnoredBundleIDs({});
    // The loop left another tab selected; going through General and back to Privacy takes the
    // picture from a page shown after the list was emptied.
    window.model().select(SettingsWindowModel::general);
    window.model().select(SettingsWindowModel::privacy);
    QTest::qWait(50);
    EXPECT_TRUE(window.grab().save(QDir(shots).filePath(QStringLiteral("settings-5-privacy-empty.png"))));
}
