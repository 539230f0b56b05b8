// The real application's hot keys and paste keystroke in the test session's X
// server, driven by physical key codes through XTest as a user's keyboard would
// (a paste into xterm and xfce4-terminal among them):
// a hot key opens its window once for every press however long it is held (the
// window it opens takes the keyboard while the key is still down); hot keys and the
// paste keystroke work on a layout without Latin letters; and a paste from the bar
// lands in the window that had the keyboard every time, also on a busy machine.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/PhysicalKeys.h"
#include "tests/support/RunningApp.h"
#include "tests/support/TkEntry.h"

#include <chrono>
#include <memory>
#include <vector>

using brovik::testing::appExecutable;
using brovik::testing::copyText;
using brovik::testing::PhysicalKeys;
using brovik::testing::RunningApp;
using brovik::testing::runShell;
using brovik::testing::runTool;
using brovik::testing::TkEntry;
using brovik::testing::writeDefaults;
using namespace std::chrono_literals;

namespace {

// Whether a window with exactly that name is shown.
bool windowShown(const QString& name) {
    return brovik::testing::windowNamedShown(QStringLiteral("^%1$").arg(name));
}

QString activeWindowName() {
    return TkEntry::activeWindowName();
}

void setLayout(const QString& layout) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {layout}), 0) << qPrintable(layout);
}

// Busy loops on half the processors, for as long as it lives.
class CpuLoad {
public:
    CpuLoad() {
        const int count = std::max(1, QThread::idealThreadCount() / 2);
        for (int i = 0; i < count; ++i) {
            auto& loop = loops_.emplace_back(std::make_unique<QProcess>());
            loop->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        }
    }
    ~CpuLoad() {
        for (auto& loop : loops_) {
            loop->kill();
            loop->waitForFinished(3000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
};

class KeyboardApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
        ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    }
    // The keyboard goes back to the session's US layout whatever a test left.
    void TearDown() override { QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}); }

    bool start() { return app.start() && app.waitUntilRunning(); }

    // Presses the chord `times` times, each held for `hold`, and counts the presses
    // that showed the window `name` (each shown window is closed with Escape).
    int windowsOpened(std::initializer_list<xcb_keycode_t> chord, const QString& name,
                      std::chrono::milliseconds hold, int times) {
        int opened = 0;
        for (int i = 0; i < times; ++i) {
            keys.chord(chord, hold);
            if (!QTest::qWaitFor([&] { return windowShown(name); }, 4000))
                continue;
            ++opened;
            keys.chord({PhysicalKeys::escape});
            if (!QTest::qWaitFor([&] { return !windowShown(name); }, 4000))
                ADD_FAILURE() << "Escape left " << qPrintable(name) << " open";
        }
        return opened;
    }

    // Super+Shift+V; true when the bar shows and has the keyboard.
    bool openBar() {
        keys.chord({PhysicalKeys::super, PhysicalKeys::shift, PhysicalKeys::v});
        return QTest::qWaitFor([] { return activeWindowName() == QLatin1String("Clipboard Bar"); }, 8000);
    }

    QTemporaryDir home;
    RunningApp app{home.path()};
    PhysicalKeys keys;
};

const QString bar = QStringLiteral("Clipboard Bar");

TEST_F(KeyboardApp, EveryPressOfTheCaptureAndColourHotKeysOpensTheirWindowHoweverLongItIsHeld) {
    ASSERT_TRUE(start()) << qPrintable(app.log);
    for (const auto hold : {50ms, 100ms, 300ms}) {
        EXPECT_EQ(windowsOpened({PhysicalKeys::super, PhysicalKeys::shift, PhysicalKeys::two},
                                QStringLiteral("Pandelworth capture overlay"), hold, 6),
                  6)
            << "capture hot key held " << hold.count() << " ms";
        EXPECT_EQ(windowsOpened({PhysicalKeys::super, PhysicalKeys::alt, PhysicalKeys::c},
                                QStringLiteral("Pandelworth colour picker"), hold, 6),
                  6)
            << "colour hot key held " << hold.count() << " ms";
    }
}

TEST_F(KeyboardApp, StartedUnderARussianLayoutTheBarsHotKeyWorksThereAndAfterSwitchingToUs) {
    setLayout(QStringLiteral("ru"));
    ASSERT_TRUE(start()) << qPrintable(app.log);
    EXPECT_FALSE(app.log.contains(QStringLiteral("hotkey registration failed"))) << qPrintable(app.log);
    EXPECT_EQ(windowsOpened({PhysicalKeys::super, PhysicalKeys::shift, PhysicalKeys::v}, bar, 50ms, 1), 1);
    EXPECT_EQ(windowsOpened({PhysicalKeys::super, PhysicalKeys::alt, PhysicalKeys::c},
                            QStringLiteral("Pandelworth colour picker"), 50ms, 1),
              1);
    setLayout(QStringLiteral("us"));
    QTest::qWait(500);
    EXPECT_EQ(windowsOpened({PhysicalKeys::super, PhysicalKeys::shift, PhysicalKeys::v}, bar, 50ms, 1), 1);
}

TEST_F(KeyboardApp, UnderARussianLayoutAloneReturnInTheBarPastesIntoATkEntry) {
    ASSERT_TRUE(start()) << qPrintable(app.log);
    ASSERT_TRUE(copyText(QStringLiteral("pasted under ru")));
    QTest::qWait(1500);
    TkEntry entry;
    ASSERT_TRUE(entry.waitUntilActive()) << qPrintable(activeWindowName());
    setLayout(QStringLiteral("ru"));
    QTest::qWait(300);

    ASSERT_TRUE(openBar()) << qPrintable(activeWindowName());
    keys.chord({PhysicalKeys::returnKey});
    EXPECT_EQ(entry.nextPaste(), QStringLiteral("pasted under ru")) << qPrintable(app.log);
    // The spare key mapped for the keystroke is given back: the layout is Russian as before.
    QTest::qWait(2500);
    EXPECT_FALSE(
        runTool(QStringLiteral("xmodmap"), {QStringLiteral("-pke")}).contains(QStringLiteral(" v V")));
}

// Each paste: the bar's hot key, a search typed into the bar, Return. The window
// manager gives the keyboard back to the entry late on a busy machine; the
// keystroke waits for it.
TEST_F(KeyboardApp, FiftyPastesInARowAfterASearchEachLandInTheWindowThatHadTheKeyboardUnderLoad) {
    ASSERT_TRUE(start()) << qPrintable(app.log);
    struct Word {
        QString text;
        std::vector<xcb_keycode_t> search; // its first letters, as physical keys
    };
    const Word words[] = {
        {QStringLiteral("kiwi"), {45, 31, 25}},
        {QStringLiteral("fig"), {41, 31, 42}},
        {QStringLiteral("lime"), {46, 31, 58}},
    };
    for (const Word& word : words) {
        ASSERT_TRUE(copyText(word.text));
        QTest::qWait(1200);
    }
    TkEntry entry;
    ASSERT_TRUE(entry.waitUntilActive()) << qPrintable(activeWindowName()) << qPrintable(app.log);

    CpuLoad load;
    int landed = 0;
    for (int i = 0; i < 50; ++i) {
        const Word& word = words[i % 3];
        ASSERT_TRUE(openBar()) << "paste " << i << ": " << qPrintable(activeWindowName());
        for (const xcb_keycode_t key : word.search)
            keys.chord({key}, 10ms);
        QTest::qWait(300);
        keys.chord({PhysicalKeys::returnKey});
        const QString pasted = entry.nextPaste();
        EXPECT_EQ(pasted, word.text) << "paste " << i;
        landed += pasted == word.text ? 1 : 0;
        // The entry has the keyboard again before the next round.
        (void)QTest::qWaitFor([] { return activeWindowName() == QLatin1String(TkEntry::title); }, 5000);
    }
    EXPECT_EQ(landed, 50);
}

// A terminal running a program that reads what is typed into it, byte for byte
// (the terminal in raw mode, no echo), until it has `bytes` of them; started in a
// UTF-8 locale, with the terminal's default resources otherwise.
class TerminalReader {
public:
    // `execute`: the option after which the terminal takes the program and its arguments.
    TerminalReader(const QString& program, const QString& execute, const QString& title, qsizetype bytes)
        : title_(title) {
        output_ = folder_.filePath(QStringLiteral("read"));
        const QString reader = QStringLiteral("stty raw -echo; head -c %1 > '%2'").arg(bytes).arg(output_);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process_.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("-T"), title, execute, QStringLiteral("sh"),
                              QStringLiteral("-c"), reader};
        // One window of its own, not a tab of a terminal already running.
        if (program == QLatin1String("xfce4-terminal"))
            arguments.prepend(QStringLiteral("--disable-server"));
        process_.start(program, arguments);
    }
    ~TerminalReader() {
        process_.kill();
        process_.waitForFinished(3000);
    }
    bool waitUntilActive() {
        return process_.waitForStarted(5000) &&
               QTest::qWaitFor([&] { return activeWindowName() == title_; }, 15000);
    }
    // What the program read, once it has all of it (or whatever came within the time).
    QByteArray read(qsizetype bytes) {
        QByteArray data;
        (void)QTest::qWaitFor(
            [&] {
                QFile file(output_);
                data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                return data.size() >= bytes;
            },
            8000);
        return data;
    }

private:
    QTemporaryDir folder_;
    QString output_;
    QString title_;
    QProcess process_;
};

// Return in the bar pastes into a terminal with the keystroke that terminal pastes
// the clipboard with, never Ctrl+V (a control character in a terminal): xterm with
// its default resources pastes PRIMARY on Shift+Insert, so the clipping goes there
// too, over what the mouse had selected; xfce4-terminal pastes with Ctrl+Shift+V.
TEST_F(KeyboardApp, ReturnInTheBarPastesTheExactTextIntoXtermAndXfce4Terminal) {
    ASSERT_TRUE(start()) << qPrintable(app.log);
    const QString text = QStringLiteral("Grüße, \"terminal\" $HOME \\ 'x' – ok ✓");
    const QByteArray bytes = text.toUtf8();
    ASSERT_EQ(runShell(QStringLiteral("printf '%s' '%1' | xclip -selection clipboard -t UTF8_STRING")
                           .arg(QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")))),
              0);
    QTest::qWait(1500);

    struct Terminal {
        QString program;
        QString execute;
    };
    const Terminal terminals[] = {
        {QStringLiteral("xterm"), QStringLiteral("-e")},
        {QStringLiteral("xfce4-terminal"), QStringLiteral("-x")},
    };
    for (const Terminal& terminal : terminals) {
        SCOPED_TRACE(qPrintable(terminal.program));
        // What the mouse selected last, somewhere else.
        ASSERT_EQ(runShell(QStringLiteral("printf 'selected by the mouse' | xclip -selection primary")), 0);
        TerminalReader reader(terminal.program, terminal.execute, QStringLiteral("Terminal paste target"),
                              bytes.size());
        ASSERT_TRUE(reader.waitUntilActive()) << qPrintable(activeWindowName());
        QTest::qWait(500);
        ASSERT_TRUE(openBar()) << qPrintable(activeWindowName());
        keys.chord({PhysicalKeys::returnKey});
        EXPECT_EQ(reader.read(bytes.size()), bytes) << qPrintable(app.log);
    }
}

} // namespace
