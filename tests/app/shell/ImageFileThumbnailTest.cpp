/*
 * Checks that ImageFileThumbnail::make gives encoded image bytes for a readable picture and no
 * value for other paths, without hanging on one that never delivers data. Helpers encode a plain
 * red PNG in memory and write it into a temporary directory that each test owns, so the files
 * vanish when the test ends.
 */
#include "app/shell/ImageFileThumbnail.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace brovik;

namespace {

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // The file is flushed and closed as it goes out of scope here, so a caller reads back all the
    // bytes.
    return file.fileName();
}

} // namespace

TEST(ImageFileThumbnail, PreviewsARegularImageFileAndAnythingThroughALinkToOne) {
    QTemporaryDir dir;
    const QString photo = write(dir, QStringLiteral("photo.png"), png(3000, 1500));
    const std::optional<QByteArray> thumbnail = ImageFileThumbnail::make(photo);
    ASSERT_TRUE(thumbnail);
    // The longer side is brought down to 1024 and the ratio kept: 1500 * 1024 / 3000 = 512.
    EXPECT_EQ(QImage::fromData(*thumbnail).size(), QSize(1024, 512));

    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(photo, link));
    EXPECT_TRUE(ImageFileThumbnail::make(link));
}

TEST(ImageFileThumbnail, RefusesPipesFoldersMissingEmptyHugeAndUndecodableFilesWithoutBlocking) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString big = write(dir, QStringLiteral("big.png"), png(200, 200));
    const QString empty = write(dir, QStringLiteral("empty.png"), {});
    const QString garbage = write(dir, QStringLiteral("garbage.png"), QByteArray(4096, 'x'));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ImageFileThumbnail::make(fifo), std::nullopt) << "a pipe with no writer";
    EXPECT_LT(timer.elapsed(), 1000);
    // A device that never reaches an end of file.
    EXPECT_EQ(ImageFileThumbnail::make(QStringLiteral("/dev/zero")), std::nullopt);
    EXPECT_EQ(ImageFileThumbnail::make(folder), std::nullopt);
    EXPECT_EQ(ImageFileThumbnail::make(dir.filePath(QStringLiteral("missing.png"))), std::nullopt);
    EXPECT_EQ(ImageFileThumbnail::make(empty), std::nullopt);
    EXPECT_EQ(ImageFileThumbnail::make(garbage), std::nullopt);
    // The cap is inclusive: one byte below the file's size refuses it, exactly its size accepts
    // it.
    EXPECT_EQ(ImageFileThumbnail::make(big, QFileInfo(big).size() - 1), std::nullopt) << "over the size cap";
    EXPECT_TRUE(ImageFileThumbnail::make(big, QFileInfo(big).size()));
}
