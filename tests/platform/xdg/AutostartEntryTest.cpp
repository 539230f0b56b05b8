// The autostart entry: what it says, how it names the program, and turning it
// on and off in a folder of its own.
#include "platform/xdg/AutostartEntry.h"
#include "core/support/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;
using xdg::AutostartEntry;

TEST(AutostartEntry, ExecArgumentsAreQuotedAsDesktopEntriesRequire) {
    struct Case {
        const char* argument;
        const char* written;
    };
    for (const Case& c : {
             Case{"/usr/bin/pandelworth", "/usr/bin/pandelworth"},
             Case{"/opt/My Apps/pandelworth", "\"/opt/My Apps/pandelworth\""},
             Case{"/home/a$b/run", "\"/home/a\\\\$b/run\""},
             Case{"/tmp/quo\"te", "\"/tmp/quo\\\\\"te\""},
             Case{"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
             Case{"/tmp/100%/app", "/tmp/100%%/app"},
             Case{"", "\"\""},
         })
        EXPECT_EQ(AutostartEntry::execArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.written))
            << c.argument;
}

TEST(AutostartEntry, EnableWritesTheEntryAndDisableRemovesIt) {
    QTemporaryDir home;
    AutostartEntry entry(home.filePath(QStringLiteral("config/autostart")));
    EXPECT_FALSE(entry.isEnabled());
    EXPECT_NO_THROW(entry.disable()); // nothing to remove is no error

    entry.enable(QStringLiteral("/opt/Pandel worth/pandelworth"));
    EXPECT_TRUE(entry.isEnabled());
    EXPECT_TRUE(entry.path().endsWith(QStringLiteral("/config/autostart/app.brovik.Brovik.desktop")));
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Pandel worth/pandelworth\"\n"));
    // Once the program is gone (the package removed), the session skips the entry.
    EXPECT_TRUE(text.contains("\nTryExec=/opt/Pandel worth/pandelworth\n"));
    file.close();

    entry.disable();
    EXPECT_FALSE(QFileInfo::exists(entry.path()));
    EXPECT_FALSE(entry.isEnabled());
}

TEST(AutostartEntry, FailuresAreReported) {
    QTemporaryDir home;
    // The autostart "folder" is a plain file.
    const QString blocked = home.filePath(QStringLiteral("autostart"));
    QFile(blocked).open(QIODevice::WriteOnly);
    AutostartEntry entry(blocked);
    EXPECT_THROW(entry.enable(QStringLiteral("/usr/bin/pandelworth")), Error);

    // A program name with a line break could add keys of its own.
    AutostartEntry other(home.filePath(QStringLiteral("other")));
    EXPECT_THROW(other.enable(QStringLiteral("/usr/bin/x\nHidden=true")), Error);
    EXPECT_FALSE(QFileInfo::exists(other.path()));

    // An entry hidden by the user counts as off.
    other.enable(QStringLiteral("/usr/bin/pandelworth"));
    QFile file(other.path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(other.isEnabled());
}
