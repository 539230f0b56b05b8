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

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

using namespace brovik;

namespace {

// Another X11 client owning the CLIPBOARD selection: it offers the given targets
// and answers from its own thread, or never answers at all when `hung`.
class SelectionOwner {
public:
    SelectionOwner(std::vector<std::pair<QByteArray, QByteArray>> targets, bool hung)
        : targets_(std::move(targets))
        , hung_(hung)
        , connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = atom("CLIPBOARD");
        targetsAtom_ = atom("TARGETS");
        for (const auto& [name, value] : targets_)
            atoms_.push_back(atom(name.constData()));
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        thread_ = std::thread([this] { serve(); });
    }
    ~SelectionOwner() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }

    void serve() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
                ::poll(&descriptor, 1, 20);
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST && !hung_)
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            std::free(event);
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_atom_t property = XCB_NONE;
        if (request.target == targetsAtom_) {
            std::vector<xcb_atom_t> offered = atoms_;
            offered.push_back(targetsAtom_);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.data());
            property = request.property;
        }
        for (size_t i = 0; i < atoms_.size(); ++i) {
            if (request.target == atoms_[i]) {
                const QByteArray& value = targets_[i].second;
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    request.target, 8, uint32_t(value.size()), value.constData());
                property = request.property;
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    std::vector<std::pair<QByteArray, QByteArray>> targets_;
    bool hung_;
    xcb_connection_t* connection_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targetsAtom_ = XCB_NONE;
    std::vector<xcb_atom_t> atoms_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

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

// The road of a copy as the application wires it: watcher, capture queue and the
// history store, saving each capture in a context of its own.
class X11ClipboardTest : public ::testing::Test {
protected:
    X11ClipboardTest()
        : controller(inMemoryStore())
        , store(controller.viewContext())
        , queue([this](const ClipboardCaptureQueue::Capture& capture) {
            store.captureSavedSeparately(capture.content, capture.sourceAppName, capture.sourceBundleID,
                                         capture.suggestedTitle, capture.date, capture.rtfData);
        })
        , watcher(
              clipboard, settings, [] { return ClipboardWatcher::FrontmostApp{}; }, nullptr,
              [] { return QDateTime::currentDateTimeUtc(); },
              [this](const ClipContent& content, const std::optional<QString>& name,
                     const std::optional<QString>& bundleID, const std::optional<QByteArray>& rtf,
                     const std::optional<QString>& title) {
                  queue.enqueue({content, name, bundleID, rtf, title, QDateTime::currentDateTimeUtc()});
              }) {}

    // Lets the change reach us, then polls as the timer would.
    bool waitForChangeAndPoll(qint64 before) {
        const bool changed = QTest::qWaitFor([&] { return clipboard.changeCount() != before; }, 5000);
        watcher.poll();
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
        SelectionOwner secret({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}}, false);
        ASSERT_TRUE(waitForChangeAndPoll(count));
        EXPECT_TRUE(clipboard.typeIdentifiers().contains("org.nspasteboard.ConcealedType"));
        EXPECT_EQ(clipboard.string(), QStringLiteral("hunter2"));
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

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersCostsOneBoundedWait) {
    const qint64 count = clipboard.changeCount();
    {
        SelectionOwner hung({{"UTF8_STRING", "never delivered"}}, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() != count; }, 5000));
        QElapsedTimer timer;
        timer.start();
        watcher.poll();
        EXPECT_LT(timer.elapsed(), x11::X11Clipboard::ownerTimeoutMs + 1000);
        EXPECT_TRUE(storedContents().isEmpty());
        timer.restart();
        EXPECT_TRUE(clipboard.typeIdentifiers().isEmpty());
        EXPECT_EQ(clipboard.string(), std::nullopt);
        EXPECT_LT(timer.elapsed(), 100) << "asked once per change";

        const qint64 hungCount = clipboard.changeCount();
        xclip(QStringLiteral("UTF8_STRING"), "after the hung owner");
        ASSERT_TRUE(waitForChangeAndPoll(hungCount));
    }
    EXPECT_EQ(storedContents(), QList<ClipContent>{ClipContent::text("after the hung owner")});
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

    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    // Qt reports the window active on its focus event; the window manager may
    // name it in _NET_ACTIVE_WINDOW a moment later.
    const auto x11 = x11::applicationConnection();
    ASSERT_TRUE(x11);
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
