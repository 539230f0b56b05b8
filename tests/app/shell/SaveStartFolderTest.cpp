/*
 * Checks the order in which saveStartFolder tries its candidates, using real folders in a
 * temporary directory, as a candidate counts only if it exists and is a folder. Each table row
 * names the candidates and the expected winner.
 */
#include "app/windowing/SaveStartFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;

TEST(SaveStartFolder, TheDefaultFolderElseTheLastUsedElsePicturesOrDocuments) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    for (const char* name : {"Default", "Last", "Pictures", "Documents", "Home"})
        ASSERT_TRUE(dir.mkdir(QString::fromUtf8(name)));
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    // Opening it for writing creates it, giving a path that exists but is no folder.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // A null name becomes an empty path, which stands for a candidate that is not set.
    const auto at = [&](const char* name) {
        return name ? dir.filePath(QString::fromUtf8(name)) : QString();
    };

    const struct {
        const char* asked;
        const char* last;
        // Chooses between pictures and documents once the first two candidates fail; without an
        // image, pictures is passed over.
        bool image;
        const char* pictures;
        const char* documents;
        const char* expected;
    } cases[] = {
        {"Default", "Last", true, "Pictures", "Documents", "Default"},
        {nullptr, "Last", true, "Pictures", "Documents", "Last"},
        {nullptr, nullptr, true, "Pictures", "Documents", "Pictures"},
        {nullptr, nullptr, false, "Pictures", "Documents", "Documents"},
        // Gone or not a folder: the next one in line.
        {"Gone", "Last", false, "Pictures", "Documents", "Last"},
        {"plain.txt", "Gone", false, "Pictures", "Documents", "Documents"},
        {nullptr, nullptr, true, "Gone", "Documents", "Documents"},
        {nullptr, nullptr, false, nullptr, nullptr, "Home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(
            saveStartFolder(at(c.asked), at(c.last), c.image, at(c.pictures), at(c.documents), at("Home")),
            at(c.expected));
    }
    // With even the home folder gone, the result is empty.
    EXPECT_EQ(saveStartFolder({}, {}, true, {}, {}, at("Gone")), QString());
}
