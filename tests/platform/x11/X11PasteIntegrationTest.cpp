/*
 * Runs PasteService against the real X11 clipboard and keystroke functions, with a line edit of
 * the test's own as the target. The service and the watcher share one settings object, and the
 * watcher's capture callback only appends text to a list. Each test pastes, checks the returned
 * result, then runs the event loop before looking at the field.
 */
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/services/ClipboardWatcher.h"
#include "core/services/PasteService.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11PasteKeystroke.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using Result = PasteService::PasteResult;

namespace {

// The whole road of a paste on X11: the clipboard write, the watcher's skip flag
// and the Ctrl+V keystroke into the focused window.
class X11Paste : public ::testing::Test {
protected:
    void SetUp() override {
        field.resize(400, 40);
        field.show();
        field.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));
        field.setFocus();
    }

    // Members are built in this order, and the later ones hold on to the earlier: keep the
    // settings, clipboard and list above the watcher, and the watcher above the service.
    UserDefaults defaults;
    AppSettings settings{defaults};
    x11::X11Clipboard clipboard;
    QStringList captured;
    ClipboardWatcher watcher{clipboard,
                             settings,
                             [] { return ClipboardWatcher::FrontmostApp{}; },
                             nullptr,
                             [] { return QDateTime::currentDateTimeUtc(); },
                             [this](const ClipContent& content, const auto&, const auto&, const auto&,
                                    const auto&) { captured << content.textValue(); }};
    PasteService service{settings, &watcher, [] { return x11::isPasteKeystrokeAvailable(); },
                         [] { x11::sendPasteKeystroke(); }};
    QLineEdit field;
};

TEST_F(X11Paste, PastesATextClippingIntoTheFocusedFieldWithoutCapturingIt) {
    const Result result =
        service.paste({ClipContent::text(QStringLiteral("from the history")), 0, std::nullopt}, clipboard);
    EXPECT_EQ(result, Result::pasteScheduled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QLatin1String("from the history"); }, 5000))
        << qPrintable(field.text());
    // Polled by hand while the clipboard still holds the pasted text, so an empty list means the
    // watcher passed over it.
    watcher.poll();
    EXPECT_TRUE(captured.isEmpty());
}

TEST_F(X11Paste, WithDirectPasteOffOnlyCopies) {
    defaults.set(QStringLiteral("directPaste"), false);
    const Result result =
        service.paste({ClipContent::text(QStringLiteral("copied only")), 0, std::nullopt}, clipboard);
    EXPECT_EQ(result, Result::copiedOnly);
    // A keystroke would reach the field through the event loop, so the loop runs for a while
    // before the field is checked for being empty.
    QTest::qWait(300);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copied only"));
}

} // namespace
