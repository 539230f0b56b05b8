// The installed applications the Privacy page offers: named by the identifier
// the clipboard watcher derives for their windows, so that an excluded
// application is known whichever way its windows name it; and the pages'
// widgets over their models.
#include "app/settings/ApplicationChooser.h"
#include "app/settings/InstalledApplications.h"
#include "app/settings/PrivacySettingsPage.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Creates the parent folders first, so a name such as "vendor/term.desktop" can be written
// straight away. A failed ASSERT leaves only this helper, not the fixture's constructor that
// called it.
void writeEntry(const QString& folder, const QString& name, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(QDir(folder).filePath(name)).path());
    QFile file(QDir(folder).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// The constructor's body runs after the members are built, so entries and applications are created
// over a folder that is still empty and must read the files later, when they are asked. The folder
// is declared first because both others take its path, and it is removed last.
struct ApplicationsFixture {
    ApplicationsFixture() {
        writeEntry(folder.path(), "org.example.Notes.desktop",
                   "[Desktop Entry]\nName=Notes\nIcon=accessories-text-editor\nStartupWMClass=NotesWindow\n");
        writeEntry(folder.path(), "firefox.desktop", "[Desktop Entry]\nName=Firefox Web Browser\n");
        // The subfolder becomes part of the identifier, with a dash for the slash:
        // vendor/term.desktop is known as vendor-term.
        writeEntry(folder.path(), "vendor/term.desktop",
                   "[Desktop Entry]\nName=Terminal\nStartupWMClass=XTerm-256\n");
        // This entry and the next must stay out of the list, one for NoDisplay and the other for
        // Hidden, so five files give three applications.
        writeEntry(folder.path(), "helper.desktop", "[Desktop Entry]\nName=Helper\nNoDisplay=true\n");
        writeEntry(folder.path(), "gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
    }
    QTemporaryDir folder;
    xdg::DesktopEntries entries{{folder.path()}, QStringLiteral("C")};
    InstalledApplications applications{entries, {folder.path()}, QStringLiteral("C")};
};

} // namespace

TEST(InstalledApplications, OffersTheMenuApplicationsUnderTheIdentifiersTheirWindowsGet) {
    ApplicationsFixture fixture;
    const auto list = fixture.applications.list();
    QStringList shown;
    for (const auto& application : list)
        shown << application.name + QStringLiteral(" = ") + application.identifier;
    EXPECT_EQ(shown, (QStringList{"Firefox Web Browser = firefox", "Notes = org.example.Notes",
                                  "Terminal = vendor-term"}));

    // Every offered identifier is what the watcher derives for that application's windows.
    EXPECT_EQ(fixture.entries.identify(std::nullopt, QStringLiteral("NotesWindow")).bundleID,
              QStringLiteral("org.example.Notes"));
    EXPECT_EQ(fixture.entries.identify(std::nullopt, QStringLiteral("XTerm-256")).bundleID,
              QStringLiteral("vendor-term"));

    // The search drops the spaces around the text and ignores case, so "  web " finds "Firefox Web
    // Browser". The next line shows that identifiers are searched as well as names, and the one
    // after that an empty search keeps everything.
    EXPECT_EQ(InstalledApplications::matching(list, QStringLiteral("  web ")).size(), 1);
    EXPECT_EQ(InstalledApplications::matching(list, QStringLiteral("org.example")).size(), 1);
    EXPECT_EQ(InstalledApplications::matching(list, QString()).size(), 3);
}

TEST(InstalledApplications, AnExcludedApplicationIsKnownByItsEntryWhateverItsWindowClassCase) {
    ApplicationsFixture fixture;
    // excludedAs() answers with the identifier as it is written in this list, so the window name
    // "Firefox" gives "firefox". An installed application that is not listed, such as vendor-term,
    // gives nothing, just like an unknown one.
    const QStringList excluded{"firefox", "org.example.Notes"};
    struct Case {
        const char* windowIdentifier;
        std::optional<QString> excludedAs;
    };
    // The watcher names a window of class "Firefox" by its class; the entry is "firefox".
    for (const Case& c : {Case{"firefox", "firefox"}, Case{"Firefox", "firefox"},
                          Case{"org.example.Notes", "org.example.Notes"}, Case{"vendor-term", std::nullopt},
                          Case{"Unknown", std::nullopt}}) {
        EXPECT_EQ(fixture.applications.excludedAs(QString::fromUtf8(c.windowIdentifier), excluded),
                  c.excludedAs)
            << c.windowIdentifier;
    }
    EXPECT_FALSE(fixture.applications.excludedAs(QStringLiteral("firefox"), {}));
}

TEST(PrivacySettingsPage, ShowsEachExcludedApplicationByItsEntryOrItsIdentifierAndTheEmptyNote) {
    ApplicationsFixture fixture;
    UserDefaults defaults;
    AppSettings settings(defaults);
    // The second identifier has no desktop entry in the fixture's folder, so its line can only
    // show the identifier itself.
    QStringList chosen{"org.example.Notes", "org.example.Missing"};
    // The callback takes the place of the chooser dialog and returns both applications at once.
    PrivacySettingsPage page(settings, fixture.applications, [&] { return std::optional(chosen); });
    page.load();
    auto names = [&] {
        QStringList shown;
        for (QWidget* line : page.lines()->findChildren<QWidget*>(QStringLiteral("excludedApplication"),
                                                                  Qt::FindDirectChildrenOnly))
            shown << line->findChild<QLabel*>(QStringLiteral("name"))->text();
        return shown;
    };
    auto emptyNote = [&] {
        // Looks for the label's existence and not its visibility, so the note has to be really
        // gone once there are applications.
        return page.lines()->findChild<QLabel*>(QStringLiteral("noExcludedApps")) != nullptr;
    };
    EXPECT_TRUE(emptyNote());

    page.addButton()->click();
    QCoreApplication::processEvents();
    // processEvents() leaves objects marked by deleteLater() alone when no event loop is running.
    // Delivering those deletions by hand keeps old lines and the old note from being found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(names(), (QStringList{"Notes", "org.example.Missing"}));
    EXPECT_FALSE(emptyNote());

    // Removing the last application brings the note back.
    for (const QString& identifier : chosen) {
        auto* remove = page.findChild<QToolButton*>();
        // The buttons are looked up afresh in each round, since a removal changes the lines and a
        // pointer kept from the round before could refer to a deleted button.
        for (QToolButton* button : page.findChildren<QToolButton*>())
            if (button->accessibleName() == QStringLiteral("Remove %1 from excluded apps").arg(identifier))
                remove = button;
        remove->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The page and the settings are checked separately, as the lines could vanish without the
    // stored list being changed.
    EXPECT_TRUE(settings.ignoredBundleIDs().isEmpty());
    EXPECT_TRUE(emptyNote());
}

TEST(ApplicationChooser, TheSearchNarrowsTheListAndReturnTakesTheFirstMatch) {
    ApplicationsFixture fixture;
    ApplicationChooser chooser(fixture.applications.list());
    EXPECT_EQ(chooser.list()->count(), 3);
    EXPECT_TRUE(chooser.chosen().isEmpty());
    QTest::keyClicks(chooser.searchField(), QStringLiteral("term"));
    ASSERT_EQ(chooser.list()->count(), 1);
    // Nothing was selected by hand: with a search typed in, the first match counts as chosen,
    // whereas the untouched list above chose nothing.
    EXPECT_EQ(chooser.chosen(), QStringList{"vendor-term"});

    // Several chosen by hand come out top to bottom.
    chooser.searchField()->clear();
    // Clearing the search has to bring all three rows back first, or there would be no item 2. The
    // rows are selected last to first, so a result in order of selection would start with
    // vendor-term.
    chooser.list()->item(2)->setSelected(true);
    chooser.list()->item(0)->setSelected(true);
    EXPECT_EQ(chooser.chosen(), (QStringList{"firefox", "vendor-term"}));
}
