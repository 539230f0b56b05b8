/*
 * Checks how desktop entry files are parsed and how a window, known by its GTK application ID, its
 * window class or both, gets a display name and an identifier from them. Parsing is tested
 * directly on bytes; the rest writes entries into temporary folders, builds a DesktopEntries over
 * those folders and calls identify. An index keeps its answers between calls, so the tests also
 * ask twice, start afresh, or change a folder under a living index to see that it follows.
 */
#include "platform/xdg/DesktopEntries.h"
#include "tests/support/HostileFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik::xdg;
namespace hostile = brovik::testing;

namespace {

// Creates the parent folders too, so a path may name a subfolder that does not exist yet. The file
// is closed on return, which puts its contents on disk before an index reads them. A failed
// assertion leaves only this helper; the calling test runs on.
void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(DesktopEntries, ParsesTheLocalisedNameOfTheMainGroupOnly) {
    // The last group has a Name of its own, which would replace the right one if the parser did
    // not stop heeding keys outside the main group.
    const QByteArray contents = "# comment\n"
                                "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Text Editor\n"
                                "Name[de]=Texteditor\n"
                                "Name[de_AT]=Texteditor\\sAT\n"
                                "Name[fr]=Éditeur; de texte\n"
                                "StartupWMClass = gedit\n"
                                "[Desktop Action new]\n"
                                "Name=New Window\n";
    struct Case {
        const char* locale;
        const char* name;
    };
    // The lookup goes from the exact locale to the bare language to the plain Name: de_DE has no
    // key of its own and takes Name[de], while en_GB finds neither and takes "Text Editor".
    // Encoding and modifier are dropped, so de_AT.UTF-8@euro reads Name[de_AT], where \s becomes a
    // space. The semicolon in the French name is ordinary text and must not cut it short.
    for (const Case& c : {Case{"de_DE", "Texteditor"}, Case{"de_AT", "Texteditor AT"},
                          Case{"de_AT.UTF-8@euro", "Texteditor AT"}, Case{"fr_FR", "Éditeur; de texte"},
                          Case{"C", "Text Editor"}, Case{"en_GB", "Text Editor"}}) {
        const auto entry = DesktopEntries::parse(contents, QStringLiteral("org.gnome.gedit"), c.locale);
        ASSERT_TRUE(entry) << c.locale;
        EXPECT_EQ(entry->name, QString::fromUtf8(c.name)) << c.locale;
        // The key is written with spaces around its equals sign, which belong to neither the key
        // nor the value.
        EXPECT_EQ(entry->startupWMClass, QStringLiteral("gedit"));
    }
    // An entry marked Hidden counts as deleted, and a file without the main group is no entry;
    // both give no result even though a Name is present.
    EXPECT_FALSE(DesktopEntries::parse("[Desktop Entry]\nName=Gone\nHidden=true\n", "gone", "C"));
    EXPECT_FALSE(DesktopEntries::parse("[Other]\nName=Nope\n", "nope", "C"));
}

TEST(DesktopEntries, IdentifiesWindowsByApplicationIDThenWindowClass) {
    QTemporaryDir home;
    QTemporaryDir system;
    // The same file name in two folders is one entry, and the folder given first wins, so a user's
    // own copy overrides the system's.
    writeFile(home.filePath("org.example.Editor.desktop"), "[Desktop Entry]\nName=Editor (mine)\n");
    writeFile(system.filePath("org.example.Editor.desktop"), "[Desktop Entry]\nName=Editor\n");
    // A subfolder becomes part of the entry's ID, joined with a hyphen: vendor/term.desktop is
    // vendor-term.
    writeFile(system.filePath("vendor/term.desktop"),
              "[Desktop Entry]\nName=Terminal\nStartupWMClass=XTerm-256\n");
    writeFile(system.filePath("firefox.desktop"), "[Desktop Entry]\nName=Firefox Web Browser\n");
    DesktopEntries entries({home.path(), system.path()}, QStringLiteral("C"));

    struct Case {
        std::optional<QString> gtkID;
        std::optional<QString> wmClass;
        std::optional<QString> name;
        std::optional<QString> bundleID;
    };
    // An application ID is kept as the identifier even when no entry has it, and the name then
    // falls back to the class. Without an ID, XTerm-256 is found through StartupWMClass and yields
    // the entry's ID. Firefox matches firefox.desktop apart from case, takes its name and keeps
    // the class as identifier. With neither value given, both results stay empty.
    const Case cases[] = {
        {"org.example.Editor", "Org.example.Editor", "Editor (mine)", "org.example.Editor"},
        {"org.example.Unknown", "Unknown", "Unknown", "org.example.Unknown"},
        {std::nullopt, "XTerm-256", "Terminal", "vendor-term"},
        {std::nullopt, "Firefox", "Firefox Web Browser", "Firefox"},
        {std::nullopt, "Obscure", "Obscure", "Obscure"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (int pass = 0; pass < 2; ++pass) { // the second pass answers from the cache
        for (const Case& c : cases) {
            const auto identity = entries.identify(c.gtkID, c.wmClass);
            EXPECT_EQ(identity.name, c.name) << qPrintable(c.wmClass.value_or("-"));
            EXPECT_EQ(identity.bundleID, c.bundleID) << qPrintable(c.wmClass.value_or("-"));
        }
    }
}

TEST(DesktopEntries, FindsEntriesFiledUnderAnotherNameByTheWindow) {
    QTemporaryDir system;
    // No StartupWMClass here, so this entry can only be found through its file name or the program
    // it starts.
    writeFile(system.filePath("thunar.desktop"),
              "[Desktop Entry]\nName=Thunar File Manager\nExec=thunar %F\n");
    writeFile(system.filePath("org.example.Viewer.desktop"),
              "[Desktop Entry]\nName=Viewer\nStartupWMClass=ViewerWindow\n");
    // The program is what remains once env, its assignments and the folder are taken off:
    // Tool-Bin. Neither the file name nor the Name resembles that, so the class tool-bin can match
    // only by program, ignoring case.
    writeFile(system.filePath("tool.desktop"),
              "[Desktop Entry]\nName=Tool\nExec=env LANG=C /opt/tool/bin/Tool-Bin --new\n");
    DesktopEntries entries({system.path()}, QStringLiteral("C"));

    struct Case {
        std::optional<QString> gtkID;
        std::optional<QString> wmClass;
        QString name;
        QString bundleID;
    };
    // The second row has no class, which leaves the last part of org.xfce.Thunar to lead to
    // thunar.desktop. In the third that part, ViewerApp, matches nothing, and StartupWMClass has
    // to find the entry.
    const Case cases[] = {
        // A GTK application ID keeps its identifier and takes the entry's name.
        {"org.xfce.Thunar", "Thunar", "Thunar File Manager", "org.xfce.Thunar"},
        {"org.xfce.Thunar", std::nullopt, "Thunar File Manager", "org.xfce.Thunar"},
        {"org.example.ViewerApp", "ViewerWindow", "Viewer", "org.example.ViewerApp"},
        // Without one, the entry that starts the program names the window.
        {std::nullopt, "tool-bin", "Tool", "tool"},
    };
    for (const Case& c : cases) {
        const auto identity = entries.identify(c.gtkID, c.wmClass);
        EXPECT_EQ(identity.name, c.name) << qPrintable(c.gtkID.value_or("-"));
        EXPECT_EQ(identity.bundleID, c.bundleID) << qPrintable(c.gtkID.value_or("-"));
    }
}

TEST(DesktopEntries, PrefersTheApplicationsOwnEntryToItsSettingsAndHelperEntries) {
    // An editor installed as a text editor would be: its own entry, a settings
    // entry hidden from menus and a few more that start the same program with
    // arguments. The window has no GTK application ID; its class is the program's name.
    QTemporaryDir system;
    writeFile(system.filePath("org.example.scribe.desktop"),
              "[Desktop Entry]\nName=Scribe\nExec=scribe %U\n");
    writeFile(system.filePath("org.example.scribe-settings.desktop"),
              "[Desktop Entry]\nName=Scribe Settings\nExec=scribe --preferences\nNoDisplay=true\n");
    // The aa- names sort ahead of org.example.scribe, so taking the first match in alphabetical
    // order would give a wrong name here.
    writeFile(system.filePath("aa-scribe-new.desktop"),
              "[Desktop Entry]\nName=New Scribe Window\nExec=scribe --new-window\n");
    writeFile(system.filePath("aa-scribe-root.desktop"),
              "[Desktop Entry]\nName=Scribe as Root\nExec=pkexec scribe\nNoDisplay=true\n");
    // Neither Quill file is named like the class, nor is the last part of its ID, so the two
    // compete by program alone.
    writeFile(system.filePath("org.example.quill-tools.desktop"),
              "[Desktop Entry]\nName=Quill Tools\nExec=quill --setup\n");
    writeFile(system.filePath("quill-main.desktop"),
              "[Desktop Entry]\nName=Quill\nExec=quill %F\nNoDisplay=true\n");
    writeFile(system.filePath("org.example.Ink.desktop"),
              "[Desktop Entry]\nName=Ink Settings\nStartupWMClass=Ink\nNoDisplay=true\n");
    writeFile(system.filePath("ink.desktop"), "[Desktop Entry]\nName=Ink\nExec=ink --new\n");
    writeFile(system.filePath("helper.desktop"),
              "[Desktop Entry]\nName=Only Helper\nExec=helper --daemon\nNoDisplay=true\n");

    struct Case {
        const char* wmClass;
        const char* name;
        const char* bundleID;
    };
    // The identifier is the class where a whole file name equals it apart from case, as with ink
    // and helper. Where only the last part of the ID or the program matches, as with Scribe and
    // Quill, it is the entry's ID.
    const Case cases[] = {
        // The entry named like the class (its ID's last part), not the settings one.
        {"Scribe", "Scribe", "org.example.scribe"},
        // By program: one that passes no arguments of its own, though hidden,
        // loses to the one shown in menus.
        {"Quill", "Quill Tools", "org.example.quill-tools"},
        // A StartupWMClass match hidden from menus loses to a shown entry named
        // like the class (whose identifier stays the class).
        {"Ink", "Ink", "Ink"},
        // A hidden entry still names the window when nothing else matches.
        {"Helper", "Only Helper", "Helper"},
    };
    // Entries come in an order of the hash's own; several tries of fresh
    // readings make an order-dependent answer show.
    for (int round = 0; round < 5; ++round) {
        // A new index each round, since one that had already answered could repeat its cached
        // choice.
        DesktopEntries entries({system.path()}, QStringLiteral("C"));
        for (const Case& c : cases) {
            const auto identity = entries.identify(std::nullopt, QString::fromLatin1(c.wmClass));
            EXPECT_EQ(identity.name, QString::fromLatin1(c.name)) << c.wmClass;
            EXPECT_EQ(identity.bundleID, QString::fromLatin1(c.bundleID)) << c.wmClass;
        }
    }
    // Passing --preferences is what makes execHasArguments true; env, its assignment and the
    // folder must not end up in the program's name.
    const auto settings = DesktopEntries::parse(
        "[Desktop Entry]\nName=S\nExec=env A=1 /usr/bin/scribe --preferences %U\nNoDisplay=true\n",
        QStringLiteral("s"), QStringLiteral("C"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->program, QStringLiteral("scribe"));
    EXPECT_TRUE(settings->execHasArguments);
    EXPECT_TRUE(settings->noDisplay);
}

TEST(DesktopEntries, ReadsTheFoldersAgainWhenAnApplicationIsInstalledOrRemoved) {
    QTemporaryDir root;
    const QString applications = root.filePath("share/applications"); // created later
    DesktopEntries entries({applications}, QStringLiteral("C"));
    // Asked before the entry exists, so the index already holds a fallback answer for this class.
    // The later entry has to displace it.
    EXPECT_EQ(entries.identify(std::nullopt, QStringLiteral("NewApp")).bundleID, QStringLiteral("NewApp"));

    writeFile(applications + "/org.example.NewApp.desktop",
              "[Desktop Entry]\nName=New App\nStartupWMClass=NewApp\n");
    const DesktopEntries::AppIdentity installed{QStringLiteral("New App"),
                                                QStringLiteral("org.example.NewApp")};
    // Name and identifier are both compared: the fallback would give NewApp for each, the entry
    // gives New App and org.example.NewApp.
    auto identified = [&] {
        const auto identity = entries.identify(std::nullopt, QStringLiteral("NewApp"));
        return identity.name == installed.name && identity.bundleID == installed.bundleID;
    };
    // The folder was created, then the entry written in it: both are noticed.
    EXPECT_TRUE(QTest::qWaitFor(identified, 5000));

    // Once the entry is gone, the name must return to the plain class instead of staying at the
    // remembered one.
    QFile::remove(applications + "/org.example.NewApp.desktop");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return entries.identify(std::nullopt, QStringLiteral("NewApp")).name == QStringLiteral("NewApp");
        },
        5000));
}

TEST(DesktopEntries, PassesOverEntriesThatAreNoRegularFilesOrTooLarge) {
    QTemporaryDir folder;
    writeFile(folder.filePath("good.desktop"), "[Desktop Entry]\nName=Good\nStartupWMClass=good\n");
    for (const hostile::HostileFile kind : hostile::allHostileFiles()) {
        const QString name = QString::fromLatin1(hostile::nameOf(kind));
        // The suffix matters: without .desktop the files would be left out for their names, and
        // their kind would never be put to the test.
        ASSERT_TRUE(hostile::makeHostileFile(kind, folder.filePath(name + QStringLiteral(".desktop"))))
            << hostile::nameOf(kind);
    }
    // Links to entries elsewhere are still read.
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath("linked.desktop"), "[Desktop Entry]\nName=Linked\n");
    ASSERT_TRUE(QFile::link(elsewhere.filePath("linked.desktop"), folder.filePath("linked.desktop")));

    DesktopEntries entries({folder.path()}, QStringLiteral("C"));
    // Finding the good entry also shows that none of its neighbours stopped or blocked the reading
    // of the folder.
    EXPECT_EQ(entries.identify(std::nullopt, QStringLiteral("good")).name, QStringLiteral("Good"));
    EXPECT_EQ(entries.identify(QStringLiteral("linked"), std::nullopt).name, QStringLiteral("Linked"));
}
