// Finding and loading the application's modules: where an executable looks for
// them, the first folder that holds the file wins, and every way of failing
// says why instead of crashing.
#include "platform/modules/ModuleLibrary.h"
#include "platform/tesseract/TesseractModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

TEST(ModuleLibraryTest, AnInstalledExecutableLooksOnlyInItsInstalledFolder) {
    // This test program belongs to the build tree: the modules as built.
    const QStringList built = ModuleLibrary::searchFolders();
    ASSERT_EQ(built.size(), 1);
    EXPECT_TRUE(QFile::exists(QDir(built[0]).filePath(TesseractModule::fileName))) << qPrintable(built[0]);
    EXPECT_EQ(ModuleLibrary::searchFolders(QCoreApplication::applicationFilePath()), built);

    // Installed anywhere else: the library folder below its own prefix, only.
    for (const QString& prefix : {QStringLiteral("/usr"), QStringLiteral("/opt/pandelworth")}) {
        const QStringList installed =
            ModuleLibrary::searchFolders(prefix + QStringLiteral("/bin/pandelworth"));
        ASSERT_EQ(installed.size(), 1) << qPrintable(installed.join(QLatin1Char(' ')));
        EXPECT_TRUE(installed[0].startsWith(prefix + QStringLiteral("/lib"))) << qPrintable(installed[0]);
        EXPECT_TRUE(installed[0].endsWith(QStringLiteral("/pandelworth"))) << qPrintable(installed[0]);
    }
}

TEST(ModuleLibraryTest, LoadsTheFirstModuleFoundAndExplainsEveryFailure) {
    QTemporaryDir empty;
    QTemporaryDir broken;
    {
        QFile notALibrary(broken.filePath(TesseractModule::fileName));
        ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
        notALibrary.write("not a shared library");
    }
    const QString built = ModuleLibrary::searchFolders().constLast();
    struct Case {
        const char* what;
        QStringList folders;
        const char* entry;
        bool loads;
    };
    const Case cases[] = {
        {"no folder holds it", {empty.path()}, TesseractModule::entryName, false},
        {"the file is no library", {broken.path(), built}, TesseractModule::entryName, false},
        {"the library lacks the entry", {built}, "brovik_no_such_entry", false},
        {"a folder without it is passed over", {empty.path(), built}, TesseractModule::entryName, true},
    };
    for (const Case& c : cases) {
        const ModuleLibrary::Loaded loaded =
            ModuleLibrary::load(TesseractModule::fileName, c.entry, c.folders);
        EXPECT_EQ(loaded.entry != nullptr, c.loads) << c.what;
        EXPECT_EQ(loaded.error.isEmpty(), c.loads) << c.what << ": " << qPrintable(loaded.error);
    }
    EXPECT_TRUE(ModuleLibrary::load(TesseractModule::fileName, TesseractModule::entryName, {empty.path()})
                    .error.contains(TesseractModule::fileName));
}

} // namespace
