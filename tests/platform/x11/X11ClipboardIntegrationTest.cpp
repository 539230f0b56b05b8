#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/services/ClipboardCaptureQueue.h"
#include "core/services/ClipboardWatcher.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11FrontmostApp.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11SelectionReader.h"
#include "tests/support/ScriptedSelectionOwner.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xcb/xcb.h>

using namespace brovik;

namespace {

using brovik::testing::ScriptedSelectionOwner;
using Behaviour = ScriptedSelectionOwner::Behaviour;

// Puts data on the clipboard from another process, as a user's copy would.
void xclip(const QString& type, const QByteArray& data) {
    QProcess process;
    process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", type, "-i"});
    ASSERT_TRUE(process.waitForStarted(5000));
    process.write(data);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0);
}

QByteArray pngBytes() {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

PersistenceController::Options inMemoryStore() {
    PersistenceController::Options options;
    options.inMemory = true;
    return options;
}

// The longest time the event loop of this thread went without running, while it
// lives: what a user of the interface would feel as a freeze.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// The road of a copy as the application wires it: watcher, capture queue and the
// history store, saving each capture on the queue's worker thread.
class X11ClipboardTest : public ::testing::Test {
protected:
    X11ClipboardTest()
        : controller(inMemoryStore())
        , store(controller.viewContext())
        , queue(store.backgroundCapture(), ClipboardCaptureQueue::SaveThread::worker)
        , watcher(
              clipboard, settings, [] { return ClipboardWatcher::FrontmostApp{}; }, nullptr,
              [] { return QDateTime::currentDateTimeUtc(); },
              [this](const ClipContent& content, const std::optional<QString>& name,
                     const std::optional<QString>& bundleID, const std::optional<QByteArray>& rtf,
                     const std::optional<QString>& title) {
                  queue.enqueue({.content = content,
                                 .sourceAppName = name,
                                 .sourceBundleID = bundleID,
                                 .rtfData = rtf,
                                 .suggestedTitle = title});
              }) {}

    // Lets the change reach us, then polls as the timer would and waits for the
    // capture (if any) to be saved.
    bool waitForChangeAndPoll(qint64 before) {
        const bool changed = QTest::qWaitFor([&] { return clipboard.changeCount() != before; }, 5000);
        watcher.poll();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !queue.isSaving(); }, 10000));
        return changed;
    }

    // The content of every stored clipping, in the history or in a clip group.
    QList<ClipContent> storedContents() {
        QList<ClipContent> contents;
        for (ManagedObject* object : controller.viewContext()->fetch(FetchRequest(Clipping::entityName))) {
            const auto content = Clipping::cast(object)->content();
            EXPECT_TRUE(content);
            if (content)
                contents.append(*content);
        }
        return contents;
    }

    x11::X11Clipboard clipboard;
    UserDefaults defaults;
    AppSettings settings{defaults};
    PersistenceController controller;
    ClippingStore store;
    ClipboardCaptureQueue queue;
    ClipboardWatcher watcher;
};

} // namespace

TEST_F(X11ClipboardTest, CapturesEachCopyOfAnotherProgramExactlyOnce) {
    QTemporaryDir folder;
    const QString fileA = folder.filePath("a.txt");
    const QString fileB = folder.filePath("b c.txt");
    const QByteArray png = pngBytes();

    struct Step {
        const char* type;
        QByteArray data;
        ClipContent expected;
    };
    const Step steps[] = {
        {"UTF8_STRING", "plain text from xclip", ClipContent::text("plain text from xclip")},
        {"text/html", "<p>Hello <b>world</b></p>", ClipContent::text("Hello world")},
        {"image/png", png, ClipContent::image(png)},
        {"text/uri-list",
         QUrl::fromLocalFile(fileA).toEncoded() + "\r\n" + QUrl::fromLocalFile(fileB).toEncoded(),
         ClipContent::files({QUrl::fromLocalFile(fileA), QUrl::fromLocalFile(fileB)})},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.type);
        const qsizetype before = storedContents().size();
        const qint64 count = clipboard.changeCount();
        xclip(QString::fromLatin1(step.type), step.data);
        ASSERT_TRUE(waitForChangeAndPoll(count));
        watcher.poll();
        EXPECT_EQ(queue.pendingCount(), 0);
        const QList<ClipContent> stored = storedContents();
        ASSERT_EQ(stored.size(), before + 1);
        EXPECT_EQ(stored.count(step.expected), 1);
    }

    // A password manager's copy, marked secret, is never captured.
    const qint64 count = clipboard.changeCount();
    {
        ScriptedSelectionOwner secret({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
        ASSERT_TRUE(waitForChangeAndPoll(count));
        EXPECT_TRUE(clipboard.typeIdentifiers().contains("org.nspasteboard.ConcealedType"));
        EXPECT_EQ(clipboard.string(), std::nullopt);
        EXPECT_EQ(secret.requested(), QStringList{"x-kde-passwordManagerHint"}) << "the secret is never read";
    }
    EXPECT_EQ(storedContents().size(), 4);
    EXPECT_EQ(store.history().size(), 4);
}

TEST_F(X11ClipboardTest, OwnWritesAdvanceTheCountOnceAndAreSkipped) {
    const qint64 before = clipboard.changeCount();
    watcher.ignoreNextChange();
    clipboard.write(
        PasteboardContents{.string = QStringLiteral("written by us"), .rtfData = QByteArray("{\\rtf1 x}")});
    QTest::qWait(200); // let the server's notice of our own ownership arrive too
    EXPECT_EQ(clipboard.changeCount(), before + 1);
    watcher.poll();
    EXPECT_TRUE(storedContents().isEmpty());
    EXPECT_EQ(clipboard.string(), QStringLiteral("written by us"));
    EXPECT_EQ(clipboard.rtfData(), QByteArray("{\\rtf1 x}"));

    // Another program reads what we wrote.
    QProcess reader;
    reader.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    ASSERT_TRUE(reader.waitForStarted(5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(reader.readAllStandardOutput(), QByteArray("written by us"));

    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/some file"));
    clipboard.write(PasteboardContents{.pngData = pngBytes(), .fileURLs = {file}});
    EXPECT_EQ(clipboard.changeCount(), before + 2);
    EXPECT_EQ(clipboard.fileURLs(), QList<QUrl>{file});
    EXPECT_EQ(clipboard.imageData(), pngBytes());
}

// For a terminal that pastes PRIMARY: our clipping goes there too, byte for byte,
// and the change of PRIMARY is no change of the clipboard.
TEST_F(X11ClipboardTest, OurContentsOfferedAsPrimaryReadTheSameThereAndAreNoNewChange) {
    const QString text = QStringLiteral("Grüße \"primary\" ✓");
    watcher.ignoreNextChange();
    clipboard.write(PasteboardContents{.string = text});
    QTest::qWait(200);
    const qint64 count = clipboard.changeCount();
    clipboard.offerAsPrimary();
    QTest::qWait(200);
    EXPECT_EQ(clipboard.changeCount(), count);
    QProcess reader;
    reader.start(QStringLiteral("xclip"), {"-selection", "primary", "-o", "-t", "UTF8_STRING"});
    ASSERT_TRUE(reader.waitForStarted(5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(reader.readAllStandardOutput(), text.toUtf8());
    watcher.poll();
    EXPECT_TRUE(storedContents().isEmpty());

    // Another program's clipboard is never copied into PRIMARY by us.
    xclip(QStringLiteral("UTF8_STRING"), "from another program");
    ASSERT_TRUE(waitForChangeAndPoll(count));
    clipboard.offerAsPrimary();
    QProcess again;
    again.start(QStringLiteral("xclip"), {"-selection", "primary", "-o", "-t", "UTF8_STRING"});
    ASSERT_TRUE(again.waitForStarted(5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(again.readAllStandardOutput(), text.toUtf8());
}

TEST_F(X11ClipboardTest, OwnersThatDoNotAnswerNeverHoldUpTheInterface) {
    const QByteArray large(300 * 1024, 'x'); // sent incrementally
    const struct {
        const char* what;
        Behaviour behaviour;
        QByteArray data;
    } owners[] = {
        {"never answers", Behaviour::silent, "never delivered"},
        {"lists its targets, never sends", Behaviour::listsButNeverSends, "never delivered"},
        {"stalls an incremental transfer", Behaviour::stallsIncremental, large},
        // Too large to take: the first such target ends the read of the change.
        {"announces more than is taken", Behaviour::announcesOversized, "small"},
    };
    for (const auto& owner : owners) {
        SCOPED_TRACE(owner.what);
        StallMeter meter;
        watcher.start();
        const qint64 count = clipboard.changeCount();
        ScriptedSelectionOwner hung({{"UTF8_STRING", owner.data}, {"image/png", owner.data}},
                                    owner.behaviour);
        // The change is passed over once its read gives up (about a second).
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() != count; }, 5000));
        EXPECT_EQ(clipboard.string(), std::nullopt);
        EXPECT_EQ(clipboard.imageData(), std::nullopt);
        if (owner.behaviour != Behaviour::silent) {
            EXPECT_EQ(hung.requested(), QStringList{"UTF8_STRING"}) << "asked nothing more after it";
        }
        QTest::qWait(300); // a poll or two with the hung owner still there
        watcher.stop();
        EXPECT_LT(meter.longestMs(), 400) << "the interface thread waited on the owner";
        EXPECT_TRUE(storedContents().isEmpty());

        // The next copy, made while the hung program is still running, is read normally.
        xclip(QStringLiteral("UTF8_STRING"), owner.what);
        const QList<ClipContent> expected{ClipContent::text(owner.what)};
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                watcher.poll();
                return !queue.isSaving() && storedContents() == expected;
            },
            5000))
            << "reading " << clipboard.isReading()
            << ", on the clipboard: " << qPrintable(clipboard.string().value_or("(no text)")) << ", stored "
            << storedContents().size();
        store.clearHistorySeparately();
    }
}

TEST_F(X11ClipboardTest, StoresCopiesAsTheProgramsOfferThem) {
    QTemporaryDir folder;
    const QUrl file = QUrl::fromLocalFile(folder.filePath("kept.txt"));
    // Files copied in a file manager, as each one offers them (their bytes exactly).
    const QByteArray a = QUrl::fromLocalFile(folder.filePath("a.txt")).toEncoded();
    const QByteArray bc = QUrl::fromLocalFile(folder.filePath("b c.png")).toEncoded();
    const QByteArray d = QUrl::fromLocalFile(folder.filePath("d")).toEncoded();
    const auto path = [&](const char* name) { return folder.filePath(QString::fromUtf8(name)).toUtf8(); };
    const ClipContent threeFiles = ClipContent::files({QUrl::fromLocalFile(folder.filePath("a.txt")),
                                                       QUrl::fromLocalFile(folder.filePath("b c.png")),
                                                       QUrl::fromLocalFile(folder.filePath("d"))});
    const ClipContent oneFile = ClipContent::files({QUrl::fromLocalFile(folder.filePath("a.txt"))});
    const struct {
        const char* what;
        std::vector<std::pair<QByteArray, QByteArray>> targets;
        std::optional<ClipContent> stored;
    } copies[] = {
        // GTK 3 turns line feeds into CRLF in its text/plain targets; UTF8_STRING is exact.
        {"GTK 3 text",
         {{"TIMESTAMP", ""},
          {"text/plain;charset=utf-8", "one\r\ntwo\r\n"},
          {"UTF8_STRING", "one\ntwo\n"},
          {"STRING", "one\ntwo\n"},
          {"text/plain", "one\r\ntwo\r\n"}},
         ClipContent::text("one\ntwo\n")},
        // A browser's copy of a page holding one image: HTML that shows no text.
        {"HTML showing only an image",
         {{"text/html", "<meta charset=\"utf-8\"><img src=\"https://example.com/a.png\">"}},
         std::nullopt},
        // A file manager's copy of a local file and a remote one.
        {"local and remote files",
         {{"text/uri-list", file.toEncoded() + "\r\nsftp://host/remote.txt\r\n"}},
         ClipContent::files({file})},
        // PCManFM: CRLF between the entries, a NUL after the last and no line end.
        {"PCManFM, one file",
         {{"TIMESTAMP", ""},
          {"text/uri-list", a + '\0'},
          {"x-special/gnome-copied-files", "copy\n" + a + '\0'},
          {"application/x-kde-cutselection", QByteArray("0", 2)},
          {"UTF8_STRING", path("a.txt")}},
         oneFile},
        {"PCManFM, three files",
         {{"TIMESTAMP", ""},
          {"text/uri-list", a + "\r\n" + bc + "\r\n" + d + '\0'},
          {"x-special/gnome-copied-files", "copy\n" + a + "\r\n" + bc + "\r\n" + d + '\0'},
          {"application/x-kde-cutselection", QByteArray("0", 2)},
          {"UTF8_STRING", path("a.txt") + "\n" + path("b c.png") + "\n" + path("d")}},
         threeFiles},
        // Thunar: CRLF after every entry, the GNOME list beside it.
        {"Thunar",
         {{"TIMESTAMP", ""},
          {"x-special/gnome-copied-files", "copy\n" + a + "\r\n" + bc + "\r\n" + d + "\r\n"},
          {"text/uri-list", a + "\r\n" + bc + "\r\n" + d + "\r\n"},
          {"UTF8_STRING", path("a.txt") + "\n" + path("b c.png") + "\n" + path("d")}},
         threeFiles},
        // GNOME Files: the GNOME list alone (LF between, no line end), the paths as text.
        {"GNOME Files",
         {{"x-special/gnome-copied-files", "copy\n" + a + "\n" + bc + "\n" + d},
          {"UTF8_STRING", path("a.txt") + "\n" + path("b c.png") + "\n" + path("d")}},
         threeFiles},
        // Dolphin: Qt's URI list (CRLF after each), KDE's own list and the URLs as text.
        {"KDE",
         {{"application/x-kde4-urilist", a + "\r\n" + bc + "\r\n" + d + "\r\n"},
          {"text/uri-list", a + "\r\n" + bc + "\r\n" + d + "\r\n"},
          {"text/plain", a + "\n" + bc + "\n" + d}},
         threeFiles},
        // An owner that offers its text only as TEXT, answering with the target as the type.
        {"TEXT alone",
         {{"TEXT", "caf\xC3\xA9 from an old program"}},
         ClipContent::text("café from an old program")},
        // Bytes offered as PNG that are not an image: the text beside them is the copy.
        {"text offered as an image",
         {{"UTF8_STRING", "not a picture"}, {"image/png", "not a picture"}},
         ClipContent::text("not a picture")},
        {"only bytes offered as an image", {{"image/png", "\x89PNG\r\n\x1a\n broken"}}, std::nullopt},
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.what);
        store.clearHistorySeparately();
        const qint64 count = clipboard.changeCount();
        ScriptedSelectionOwner owner(copy.targets);
        ASSERT_TRUE(waitForChangeAndPoll(count));
        const QList<ClipContent> stored = storedContents();
        if (copy.stored)
            EXPECT_EQ(stored, QList<ClipContent>{*copy.stored});
        else
            EXPECT_TRUE(stored.isEmpty());
    }
}

TEST_F(X11ClipboardTest, TextRoundTripsByteExactFromTheOwnerThroughTheStoreAndBack) {
    const QByteArray exact = QByteArray("\xEF\xBB\xBF"
                                        "first line\r\nsecond") +
                             '\0' + QByteArray("after NUL \xF0\x9F\x98\x80\n");
    const QByteArray large = QByteArray(3 * 1024 * 1024, 'y') + exact; // sent incrementally
    for (const QByteArray& bytes : {exact, large}) {
        SCOPED_TRACE(bytes.size());
        store.clearHistorySeparately();
        const qint64 count = clipboard.changeCount();
        {
            ScriptedSelectionOwner owner({{"UTF8_STRING", bytes}, {"text/plain", "lossy"}});
            ASSERT_TRUE(waitForChangeAndPoll(count));
        }
        const QList<ClipContent> stored = storedContents();
        ASSERT_EQ(stored.size(), 1);
        ASSERT_EQ(stored.first().type(), ClipType::text);
        EXPECT_TRUE(stored.first().textValue().toUtf8() == bytes) << "stored as copied";

        // Back on the clipboard, another program reads the same bytes.
        watcher.ignoreNextChange();
        clipboard.write(PasteboardContents{.string = stored.first().textValue()});
        auto reader = x11::X11SelectionReader::open();
        ASSERT_TRUE(reader);
        QByteArray readBack;
        std::atomic<bool> done = false;
        std::thread other([&] {
            readBack = reader->convert(QStringLiteral("UTF8_STRING")).data;
            done = true;
        });
        // Our side of the transfer runs on this thread's event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 15000));
        other.join();
        EXPECT_TRUE(readBack == bytes) << "pasted as copied";
        watcher.poll();
    }
}

namespace {

xcb_window_t activeWindow(const x11::Connection& x11) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        x11.connection, xcb_intern_atom(x11.connection, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    if (!atom)
        return XCB_NONE;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x11.connection, xcb_get_property(x11.connection, 0, x11.root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    std::free(atom);
    xcb_window_t window = XCB_NONE;
    if (reply && xcb_get_property_value_length(reply) == sizeof(xcb_window_t))
        std::memcpy(&window, xcb_get_property_value(reply), sizeof window);
    std::free(reply);
    return window;
}

} // namespace

TEST(X11FrontmostApp, NamesTheActiveWindowsApplication) {
    QTemporaryDir applications;
    {
        QFile entry(applications.filePath("org.example.Probe.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Probe Tool\n");
    }
    xdg::DesktopEntries entries({applications.path()}, QStringLiteral("C"));
    x11::X11FrontmostApp frontmost(entries);

    const auto x11 = x11::applicationConnection();
    ASSERT_TRUE(x11);
    QWidget window;
    window.resize(200, 100);
    // The window stands in for another program's: our own windows never name the
    // application of a copy, so its _NET_WM_PID names another process.
    const xcb_window_t created = xcb_window_t(window.winId());
    {
        xcb_intern_atom_reply_t* pidAtom = xcb_intern_atom_reply(
            x11->connection, xcb_intern_atom(x11->connection, 0, 11, "_NET_WM_PID"), nullptr);
        ASSERT_TRUE(pidAtom);
        const quint32 otherPid = quint32(QCoreApplication::applicationPid()) + 1;
        xcb_change_property(x11->connection, XCB_PROP_MODE_REPLACE, created, pidAtom->atom, XCB_ATOM_CARDINAL,
                            32, 1, &otherPid);
        xcb_flush(x11->connection);
        std::free(pidAtom);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    // Qt reports the window active on its focus event; the window manager may
    // name it in _NET_ACTIVE_WINDOW a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(activeWindow(*x11) == xcb_window_t(window.winId()), 5000);
    auto identity = frontmost.activeWindowIdentity();
    ASSERT_TRUE(identity);
    const std::optional<QString> wmClass = identity->wmClass;
    ASSERT_TRUE(wmClass);
    EXPECT_EQ(frontmost.current().bundleID, wmClass);

    // A GTK application ID wins and names the entry.
    const char name[] = "_GTK_APPLICATION_ID";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        x11->connection, xcb_intern_atom(x11->connection, 0, sizeof name - 1, name), nullptr);
    ASSERT_TRUE(atom);
    xcb_intern_atom_reply_t* utf8 = xcb_intern_atom_reply(
        x11->connection, xcb_intern_atom(x11->connection, 0, 11, "UTF8_STRING"), nullptr);
    const QByteArray id = "org.example.Probe";
    xcb_change_property(x11->connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), atom->atom,
                        utf8->atom, 8, uint32_t(id.size()), id.constData());
    xcb_flush(x11->connection);
    std::free(atom);
    std::free(utf8);
    const ClipboardWatcher::FrontmostApp app = frontmost.current();
    EXPECT_EQ(app.bundleID, QStringLiteral("org.example.Probe"));
    EXPECT_EQ(app.name, QStringLiteral("Probe Tool"));
}
