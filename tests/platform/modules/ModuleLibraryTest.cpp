// Finding and loading the application's modules: the first folder that holds
// the file wins, and every way of failing says why instead of crashing.
#include "platform/modules/ModuleLibrary.h"
#include "platform/tesseract/TesseractModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

TEST(ModuleLibraryTest, LooksBesideTheExecutableFirstThenInTheInstalledAndTheBuiltFolders) {
    const QStringList folders = ModuleLibrary::searchFolders();
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders[0], QCoreApplication::applicationDirPath());
    EXPECT_TRUE(folders[1].endsWith(QStringLiteral("/pandelworth"))) << qPrintable(folders[1]);
    EXPECT_TRUE(QFile::exists(QDir(folders[2]).filePath(TesseractModule::fileName)))
        << qPrintable(folders[2]);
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
