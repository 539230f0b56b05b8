// The clipboard path of the real application in the test session's X server:
// while other programs put very large copies on the clipboard, the interface
// keeps answering (a call over the session bus, the bar's hot key), the memory
// the copies took is given back once they are saved, a program that changes the
// clipboard without pause adds only a few clippings, and file lists as file
// managers write them keep every file.
#include "tests/support/RunningApp.h"
#include "tests/support/ScriptedSelectionOwner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using brovik::testing::appExecutable;
using brovik::testing::RunningApp;
using brovik::testing::ScriptedSelectionOwner;

namespace {

using Targets = std::vector<std::pair<QByteArray, QByteArray>>;

// Under the address sanitizer the application's allocations, page faults and
// instructions are not its own: the figures are printed, not held to the limits.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool measuresTheApplication = false;
#else
constexpr bool measuresTheApplication = true;
#endif

constexpr qint64 answerLimitMs = 100;
constexpr double megabyte = 1024.0 * 1024.0;

// One column of every stored clipping of a kind (text 0, image 2, file 3), read
// from the store file while the application runs.
QList<QByteArray> storedColumn(const QString& storePath, int kind, const char* column) {
    QList<QByteArray> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return values;
    }
    sqlite3_busy_timeout(db, 2000);
    const QByteArray sql = "SELECT \"" + QByteArray(column) + "\" FROM \"Clipping\" WHERE typeRaw = ?";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(statement, 1, kind);
        while (sqlite3_step(statement) == SQLITE_ROW)
            values << QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                                 sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
}

int storedCount(const QString& storePath, int kind) {
    return int(storedColumn(storePath, kind, "typeRaw").size());
}

// A line of /proc/<pid>/status in bytes ("VmRSS").
qint64 statusBytes(qint64 pid, const char* key) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

double residentMb(qint64 pid) {
    return double(statusBytes(pid, "VmRSS")) / megabyte;
}

// The processor time the process has used, in seconds.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

// Waits until the process has used almost no processor time for two seconds.
bool waitUntilIdle(qint64 pid, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const double before = cpuSeconds(pid);
        QTest::qWait(2000);
        if (cpuSeconds(pid) - before < 0.1)
            return true;
    }
    return false;
}

// A call to the automation service over the session bus; how long its answer took.
qint64 automationRoundTripMs() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("app.brovik.Brovik"), QStringLiteral("/app/brovik/Brovik/Automation"),
        QStringLiteral("app.brovik.Brovik.Automation"), QStringLiteral("SuggestedClipGroups"));
    QElapsedTimer clock;
    clock.start();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    return elapsed;
}

bool barShown() {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Clipboard Bar$")});
    search.waitForFinished(5000);
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

// Presses the bar's hot key; how long until the bar showed (the search's own
// start-up included, so a little more than the application took). The bar is
// closed again afterwards.
qint64 barHotkeyAnswerMs() {
    QElapsedTimer clock;
    clock.start();
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+v")});
    const bool shown = QTest::qWaitFor([] { return barShown(); }, 30000);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(shown) << "the bar did not show";
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([] { return !barShown(); }, 5000));
    return elapsed;
}

// Another program (xclip) holding a file's bytes on the clipboard as `type`.
class XclipOwner {
public:
    XclipOwner(const QString& type, const QString& file) {
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("xclip"),
                       {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                        QStringLiteral("-t"), type, QStringLiteral("-i"), file});
        EXPECT_TRUE(process_.waitForStarted(5000));
    }
    ~XclipOwner() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

struct Answers {
    qint64 automationMs = 0;
    qint64 hotkeyMs = 0;
    int probes = 0;
};

// Probes the interface until `saved` holds: the bus call again and again, the
// hot key once, `hotkeyAfterMs` into the copy (a picture that is read and saved
// sooner than a text is probed at once).
Answers probeUntil(const std::function<bool()>& saved, int timeoutMs, qint64 hotkeyAfterMs) {
    Answers answers;
    QElapsedTimer clock;
    clock.start();
    bool pressed = false;
    while (!saved() && clock.elapsed() < timeoutMs) {
        answers.automationMs = std::max(answers.automationMs, automationRoundTripMs());
        ++answers.probes;
        if (!pressed && clock.elapsed() >= hotkeyAfterMs) {
            pressed = true;
            answers.hotkeyMs = barHotkeyAnswerMs();
        }
        QTest::qWait(20);
    }
    return answers;
}

class ClipboardPath : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config/Brovik"))));
        QFile defaults(home.filePath(QStringLiteral(".config/Brovik/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"welcomeCompleted": true, "iCloudSync": false})");
        defaults.close();
        // Under the address sanitizer, freed memory would wait in its quarantine
        // instead of going back as the application asks.
        QProcessEnvironment environment;
        environment.insert(
            QStringLiteral("ASAN_OPTIONS"),
            qEnvironmentVariable("ASAN_OPTIONS") +
                QStringLiteral(":quarantine_size_mb=0:allocator_release_to_os_interval_ms=500"));
        // The start-up steps, and when text recognition frees the engines left idle.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("Brovik.Startup.debug=true;Brovik.TextRecognition.debug=true"));
        app = std::make_unique<RunningApp>(home.path(), environment);
        app->process.start(appExecutable(), {});
        ASSERT_TRUE(app->process.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app->log.contains(QStringLiteral("Brovik: running after")); }, 20000))
            << qPrintable(app->log);
    }

    qint64 pid() const { return app->process.processId(); }

    QTemporaryDir home;
    const QString storePath = home.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));
    std::unique_ptr<RunningApp> app;
};

} // namespace

TEST_F(ClipboardPath, AnswersWhileLargeCopiesAreSavedAndGivesTheirMemoryBack) {
    // A small copy first, so that the store and its caches are warm.
    {
        ScriptedSelectionOwner small(Targets{{"UTF8_STRING", "a small copy first"}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedCount(storePath, 0) == 1; }, 10000))
            << qPrintable(app->log);
    }
    ASSERT_TRUE(waitUntilIdle(pid(), 60000));
    const double before = residentMb(pid());

    // 100 MB of text.
    const QString textFile = home.filePath(QStringLiteral("large.txt"));
    {
        QFile file(textFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray line = "The quick brown fox jumps over the lazy dog — ünïcødé 😀\n";
        QByteArray block;
        while (block.size() < 1024 * 1024)
            block += line;
        for (int i = 0; i < 100; ++i)
            file.write(block);
    }
    Answers answers;
    {
        XclipOwner owner(QStringLiteral("UTF8_STRING"), textFile);
        answers = probeUntil([&] { return storedCount(storePath, 0) == 2; }, 120000, 300);
    }
    EXPECT_EQ(storedCount(storePath, 0), 2) << qPrintable(app->log);
    EXPECT_GT(answers.probes, 0);
    std::printf("[ 100 MB   ] bus call %lld ms, hot key %lld ms\n",
                static_cast<long long>(answers.automationMs), static_cast<long long>(answers.hotkeyMs));
    if (measuresTheApplication) {
        EXPECT_LE(answers.automationMs, answerLimitMs) << "the bus call during the 100 MB text";
        EXPECT_LE(answers.hotkeyMs, answerLimitMs) << "the bar's hot key during the 100 MB text";
    }
    QFile::remove(textFile);

    // A 50-megapixel picture.
    const QString imageFile = home.filePath(QStringLiteral("large.png"));
    {
        QImage image(8660, 5774, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, image.width(), image.height());
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(image.rect(), gradient);
        painter.end();
        ASSERT_TRUE(image.save(imageFile, "PNG", 80));
    }
    {
        XclipOwner owner(QStringLiteral("image/png"), imageFile);
        answers = probeUntil([&] { return storedCount(storePath, 2) == 1; }, 120000, 0);
    }
    EXPECT_EQ(storedCount(storePath, 2), 1) << qPrintable(app->log);
    std::printf("[ 50 MP    ] bus call %lld ms, hot key %lld ms\n",
                static_cast<long long>(answers.automationMs), static_cast<long long>(answers.hotkeyMs));
    if (measuresTheApplication) {
        EXPECT_LE(answers.automationMs, answerLimitMs) << "the bus call during the 50-megapixel PNG";
        EXPECT_LE(answers.hotkeyMs, answerLimitMs) << "the bar's hot key during the 50-megapixel PNG";
    }

    // Once the application has finished with them, the copies' memory is back:
    // the picture's text is read in the background, and the engine that read it
    // is freed once it has been left idle, as in any application left alone.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->log.contains(QStringLiteral("engines left idle were freed")); }, 240000))
        << qPrintable(app->log);
    ASSERT_TRUE(waitUntilIdle(pid(), 240000));
    const double after = residentMb(pid());
    std::printf("[ memory   ] resident %.1f MB before the copies, %.1f MB after\n", before, after);
    if (measuresTheApplication) {
        EXPECT_LE(after, before + 30);
    }
}

TEST_F(ClipboardPath, AProgramChangingTheClipboardWithoutPauseAddsOnlyAFewClippings) {
    ScriptedSelectionOwner flood(Targets{{"UTF8_STRING", "change 0"}});
    const double cpuBefore = cpuSeconds(pid());
    // 200 changes a second for 10 s.
    QElapsedTimer clock;
    clock.start();
    for (int change = 1; change <= 2000; ++change) {
        flood.replace({{"UTF8_STRING", "change " + QByteArray::number(change)}});
        const qint64 due = qint64(change) * 5;
        if (const qint64 ahead = due - clock.elapsed(); ahead > 0)
            QThread::msleep(ahead);
    }
    QTest::qWait(2000);
    const QList<QByteArray> texts = storedColumn(storePath, 0, "textContent");
    std::printf("[ flood    ] %lld clippings, %.2f s of processor time in %.1f s\n",
                static_cast<long long>(texts.size()), cpuSeconds(pid()) - cpuBefore,
                double(clock.elapsed()) / 1000.0);
    EXPECT_GE(texts.size(), 1);
    EXPECT_LE(texts.size(), 50);
    EXPECT_TRUE(texts.contains("change 2000")) << "the burst's last state is kept";
}

TEST_F(ClipboardPath, FileListsAsPcmanfmWritesThemKeepEveryFile) {
    QStringList paths;
    for (const char* name : {"first.txt", "second file.png", "third"}) {
        paths << home.filePath(QString::fromUtf8(name));
        QFile file(paths.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("contents");
    }
    const auto uri = [&](int i) { return QUrl::fromLocalFile(paths.at(i)).toEncoded(); };
    // PCManFM's targets: CRLF between the entries, a NUL after the last and no line end.
    const auto pcmanfm = [](const QByteArray& list, const QByteArray& text) {
        return Targets{{"TIMESTAMP", ""},
                       {"text/uri-list", list + '\0'},
                       {"x-special/gnome-copied-files", "copy\n" + list + '\0'},
                       {"application/x-kde-cutselection", QByteArray("0", 2)},
                       {"UTF8_STRING", text}};
    };
    {
        ScriptedSelectionOwner one(pcmanfm(uri(0), paths.at(0).toUtf8()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedCount(storePath, 3) == 1; }, 10000))
            << qPrintable(app->log);
    }
    {
        ScriptedSelectionOwner three(
            pcmanfm(uri(0) + "\r\n" + uri(1) + "\r\n" + uri(2), paths.join(QLatin1Char('\n')).toUtf8()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedCount(storePath, 3) == 2; }, 10000))
            << qPrintable(app->log);
    }
    QTest::qWait(600);
    EXPECT_EQ(storedCount(storePath, 0), 0) << "kept as files, not as the text beside them";
    // Each file clipping's paths, as stored (a JSON list).
    QList<QStringList> stored;
    for (const QByteArray& list : storedColumn(storePath, 3, "fileBookmarks")) {
        QStringList files;
        for (const QJsonValue& path : QJsonDocument::fromJson(list).array())
            files << path.toString();
        stored << files;
    }
    std::sort(stored.begin(), stored.end(),
              [](const QStringList& a, const QStringList& b) { return a.size() < b.size(); });
    EXPECT_EQ(stored, (QList<QStringList>{{paths.at(0)}, paths}));
}
