// Text recognition in the real application, in the test session's X server: with
// twenty screenshots of text in the history, a fresh start indexes every one of them
// and the history's search finds their words; "Capture Text" over an 800x600 area of
// text puts that text on the clipboard (the time it takes is printed).
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/RunningApp.h"
#include "tests/support/StoreProbe.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace brovik::testing {
namespace {

// Relative to the test's home folder. The image text index is looked for in the same directory.
const QString storeFile = QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite");

// Plain lower-case words of at least five letters. The seeded generators pick them by position, so
// adding or moving a word changes every page drawn from them.
const QStringList vocabulary =
    QStringLiteral(
        "harbour lantern meadow orchard pebble quarry saddle timber velvet walnut anchor basket candle "
        "desert engine falcon garden hammer island jacket kettle ladder marble needle oyster parcel "
        "rabbit silver tunnel violin window yellow bridge castle dragon forest glacier helmet jungle "
        "kingdom lemon mirror number office pepper rocket summer tiger umbrella valley winter zebra "
        "almond butter copper dinner empire feather ginger harvest insect jigsaw kitten lobster "
        "monkey napkin ocean planet puzzle ribbon sunset teacup uniform vessel wizard blanket cabinet "
        "compass curtain diamond elephant festival fountain gallery history journey lighthouse "
        "magnet mountain notebook painter pilgrim printer season shadow spider station theatre "
        "tractor trumpet village weather whistle")
        .split(QLatin1Char(' '));

// A screenshot of a window: a dark title bar, a grey side bar and a page of
// `lines` lines of words from the vocabulary in 18-pixel type; the page's words.
struct Screenshot {
    QImage image;
    // In the order drawn, repeats included. The title bar's text is left out, so the search is not
    // tested on it.
    QStringList words;
};

// The generator is passed by reference and runs on from one screenshot to the next; a copy would
// give each of them the same words.
Screenshot screenshot(int number, int lines, QRandomGenerator& random) {
    Screenshot shot;
    // A format without transparency. The stored pictures are converted to it before they are
    // compared with this one.
    shot.image = QImage(1280, 720, QImage::Format_RGB32);
    shot.image.fill(Qt::white);
    QPainter painter(&shot.image);
    painter.fillRect(0, 0, 1280, 32, QColor(50, 54, 60));
    painter.fillRect(0, 32, 220, 688, QColor(236, 238, 240));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(235, 235, 235));
    painter.drawText(16, 22, QStringLiteral("Document %1").arg(number));
    painter.setPen(QColor(30, 30, 30));
    // The text starts at x = 250, right of the side bar that ends at 220. With twelve lines, the
    // most the test asks for, the last baseline is 80 + 11 * 30 = 410, well inside the 720 pixels.
    for (int line = 0; line < lines; ++line) {
        QStringList row;
        for (int word = 0; word < 8; ++word)
            row.append(vocabulary[random.bounded(int(vocabulary.size()))]);
        painter.drawText(250, 80 + line * 30, row.join(QLatin1Char(' ')));
        shot.words += row;
    }
    return shot;
}

// The entries of the image text index beside the store, none when it cannot be read.
std::optional<QJsonObject> indexEntries(const QString& storePath) {
    QFile file(QFileInfo(storePath).dir().filePath(ImageTextIndex::fileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QString clipboardText() {
    return runTool(QStringLiteral("xclip"),
                   {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
}

// Asks the application to end and gives it 30 s. A crash or a death by signal counts as failure;
// the exit code is not looked at.
bool stop(RunningApp& app) {
    app.process.terminate();
    return app.process.waitForFinished(30000) && app.process.exitStatus() == QProcess::NormalExit;
}

// The load average of the last minute, per core.
double loadPerCore() {
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly))
        return 0;
    return loadavg.readAll().split(' ').value(0).toDouble() / std::max(1, QThread::idealThreadCount());
}

TEST(ImageTextApp, AFreshStartIndexesTwentyScreenshotsAndSearchFindsTheirWords) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    // Background recognition runs at idle priority: on a machine without idle time
    // it waits, by design, for as long as the machine stays busy.
    if (const double load = loadPerCore(); load > 1.5)
        GTEST_SKIP() << "the machine has no idle time for background recognition (load " << load
                     << " per core)";
    QTemporaryDir home;
    ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    const QString storePath = home.filePath(storeFile);

    // A fixed seed, so each run draws the same twenty pages.
    QRandomGenerator random(71);
    std::vector<Screenshot> shots;
    {
        // The first run only fills the history. The block ends it before its files are touched.
        RunningApp app(home.path());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        for (int number = 1; number <= 20; ++number) {
            // Between 8 and 12 lines of eight words: the twenty pages hold 200 lines and 1600
            // words together.
            shots.push_back(screenshot(number, 8 + number % 5, random));
            const QString path = home.filePath(QStringLiteral("shot-%1.png").arg(number));
            // PNG loses nothing, which the later search for each picture by its pixels depends on.
            ASSERT_TRUE(shots.back().image.save(path, "PNG"));
            ASSERT_EQ(runShell(QStringLiteral("xclip -selection clipboard -t image/png -i '%1'").arg(path)),
                      0);
            // The clipboard holds one picture at a time, so the next is copied only after this one
            // is in the store; otherwise it could replace a picture not yet kept.
            ASSERT_TRUE(QTest::qWaitFor([&] { return storedCount(storePath, 2) == number; }, 15000))
                << "screenshot " << number << " was not kept: " << qPrintable(app.log);
        }
        ASSERT_TRUE(stop(app)) << qPrintable(app.log);
    }

    // A fresh start over a history of twenty screenshots without their texts.
    ASSERT_TRUE(QFile::remove(QFileInfo(storePath).dir().filePath(ImageTextIndex::fileName)) ||
                !QFileInfo::exists(QFileInfo(storePath).dir().filePath(ImageTextIndex::fileName)));
    {
        // The index was removed above, so whatever it holds from now on was recognised by this
        // run.
        RunningApp app(home.path());
        QElapsedTimer elapsed;
        elapsed.start();
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        // The result is kept and asserted later, so that a failure can say how many were indexed
        // within the four minutes.
        const bool indexed = QTest::qWaitFor(
            [&] {
                const std::optional<QJsonObject> entries = indexEntries(storePath);
                return entries && entries->size() == 20;
            },
            240000);
        const std::optional<QJsonObject> entries = indexEntries(storePath);
        ASSERT_TRUE(indexed) << "indexed " << (entries ? entries->size() : 0) << " of 20 after "
                             << elapsed.elapsed() / 1000 << " s: " << qPrintable(app.log);
        std::printf("twenty screenshots indexed %.1f s after the start\n", double(elapsed.elapsed()) / 1000);
        // The application has to be gone before the test opens the same store itself.
        ASSERT_TRUE(stop(app)) << qPrintable(app.log);
    }

    // The history's own search, over the files the application left.
    PersistenceController::Options options;
    options.storeAt = storePath;
    options.syncEngine = true;
    PersistenceController controller(options);
    // Reads the texts the application wrote; the test recognises nothing itself.
    auto index = std::make_shared<ImageTextIndex>(ImageTextIndex::fileLocation(storePath));
    ClippingStore store(controller.viewContext(), index);
    // Each screenshot's clipping, found by its pixels.
    std::vector<std::optional<QString>> checksums(shots.size());
    for (Clipping* clipping : store.history()) {
        // A decoded PNG may come in another format, and QImage counts that as a difference. A
        // clipping without content gives a null image and matches nothing.
        const QImage stored = QImage::fromData(clipping->binaryContent().value_or(QByteArray()))
                                  .convertToFormat(QImage::Format_RGB32);
        for (std::size_t i = 0; i < shots.size(); ++i) {
            if (stored == shots[i].image)
                checksums[i] = clipping->checksum();
        }
    }
    int words = 0;
    int found = 0;
    QStringList missed;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        ASSERT_TRUE(checksums[i].has_value()) << "screenshot " << i + 1 << " is not in the history";
        for (const QString& word : std::as_const(shots[i].words)) {
            ++words;
            bool hit = false;
            // A word can stand on several pages, so a hit counts only when the search returns this
            // very screenshot. Each occurrence is searched and counted again.
            for (const Clipping* clipping : store.history(word))
                hit = hit || clipping->checksum() == checksums[i];
            if (hit)
                ++found;
            else
                missed.append(QStringLiteral("%1:%2").arg(i + 1).arg(word));
        }
    }
    std::printf("search found %d of %d words of the screenshots\n", found, words);
    // Nine words in ten are enough, as recognition may misread a few: of 1600 words at least 1440
    // have to be found. Whole numbers avoid any rounding.
    EXPECT_GE(found * 10, words * 9) << "missed: " << qPrintable(missed.join(QLatin1Char(' ')));
}

// A window of plain words the pointer can drag over.
class PictureWindow : public QWidget {
public:
    // Without a frame and outside the window manager's control, the window lies exactly where it
    // is told to. The drag counts on that, as it uses screen coordinates.
    PictureWindow(QImage picture, QPoint at)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowStaysOnTopHint)
        , picture_(std::move(picture)) {
        setGeometry(QRect(at, picture_.size()));
    }

protected:
    // Drawn unscaled from the corner, so a pixel of the picture is a pixel of the window.
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

TEST(ImageTextApp, CaptureTextOfAnAreaOfTextPutsItOnTheClipboard) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    // The welcome is marked as completed and sync is off before the start, so the application
    // begins with these settings.
    ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    RunningApp app(home.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);

    // 800 x 600 pixels of text: 28 lines of words in 16-pixel type.
    QRandomGenerator random(1500);
    QImage page(800, 600, QImage::Format_RGB32);
    page.fill(Qt::white);
    QStringList lines;
    {
        // The block ends the painter before the page is handed to the window.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        QPainter painter(&page);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The last baseline is 24 + 27 * 21 = 591, so all 28 lines fit into the 600 pixels.
        for (int line = 0; line < 28; ++line) {
            QStringList row;
            for (int word = 0; word < 9; ++word)
                row.append(vocabulary[random.bounded(int(vocabulary.size()))]);
            // Kept exactly as drawn, because the clipboard is later searched for whole lines.
            lines.append(row.join(QLatin1Char(' ')));
            painter.drawText(12, 24 + line * 21, lines.back());
        }
    }
    const QPoint at(400, 200);
    PictureWindow window(page, at);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);

    std::optional<QPoint> icon;
    // The position found is stored by the condition itself, so it is known once the wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 20000))
        << "no tray icon";
    QTest::qWait(500);
    // "Capture Text", the tray menu's seventh item, then a drag over the page.
    const int shown = shownWindows();
    ASSERT_TRUE(openTrayMenu(*icon, QStringLiteral("3")));
    // The item is reached by counting key presses, so a change in the menu's order above it needs
    // another number here.
    QStringList keys{QStringLiteral("key")};
    for (int down = 0; down < 6; ++down)
        keys << QStringLiteral("Down");
    keys << QStringLiteral("Return");
    ASSERT_TRUE(xdotool(keys));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindows() > shown; }, 10000)) << qPrintable(app.log);
    QTest::qWait(1000);
    const QPoint from = at + QPoint(0, 0);
    // The drag ends at (1200, 800), just past the page's last pixel at (1199, 799), so the area
    // takes in the whole page.
    const QPoint to = at + QPoint(800, 600);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")}));
    // The pointer travels in five steps of 160 by 120 pixels, from (560, 320) to (1200, 800), with
    // a pause before each, so the drag arrives as a movement and not as one jump.
    for (int step = 1; step <= 5; ++step) {
        const QPoint point = from + (to - from) * step / 5;
        QTest::qWait(40);
        ASSERT_TRUE(
            xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())}));
    }
    QElapsedTimer elapsed;
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    // Started after the tool that releases the button has returned, so its own running time is not
    // counted.
    elapsed.start();
    // The first and the last line, read as drawn.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Read once per attempt, so both lines are looked for in the same text. Finding the
            // first and the last shows that the area was read from top to bottom.
            const QString text = clipboardText();
            return text.contains(lines.front()) && text.contains(lines.back());
        },
        60000))
        << qPrintable(clipboardText()) << "\n"
        << qPrintable(app.log);
    std::printf("capture text of 800x600: on the clipboard %lld ms after the drag ended\n",
                static_cast<long long>(elapsed.elapsed()));
    // The time is recorded but not judged; only the 60 s of the wait above limit it.
    RecordProperty("capture_text_800x600_ms", int(elapsed.elapsed()));
}

} // namespace
} // namespace brovik::testing
