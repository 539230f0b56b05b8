// The desktop's dialogs and the archive progress window, offscreen.
#include "app/windowing/DesktopDialogs.h"
#include "app/shell/ArchiveProgress.h"
#include "app/shell/ArchiveProgressWindow.h"
#include "tests/app/shell/ShellFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;
using namespace std::chrono_literals;

namespace {

// Runs `answer` on the alert once it is up.
void whenAlertShows(std::function<void(QMessageBox&)> answer) {
    // The timer fires once an event loop runs, which happens inside the blocking runAlert() that
    // follows. This must therefore be called before the alert is run. The answer is moved into the
    // timer's lambda because this function has long returned by then.
    QTimer::singleShot(0, [answer = std::move(answer)] {
        // The box may not be up yet when the timer fires, so the check is repeated for a while,
        // with events handled in between.
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        answer(*qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    });
}

} // namespace

TEST(DesktopDialogs, TheFirstButtonIsTheDefaultAndClosingAnswersIt) {
    DesktopDialogs dialogs;
    Dialogs::Alert alert;
    alert.message = QStringLiteral("Replace the archive in Backup?");
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Replace")};
    // This is an index into `buttons`, so 1 means "Replace".
    alert.destructiveButton = 1;

    whenAlertShows([](QMessageBox& box) {
        EXPECT_EQ(box.defaultButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(box.text(), QStringLiteral("Replace the archive in Backup?"));
        // No cancel button is named here, and Escape gives 0, the index of the default button
        // "Cancel".
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    EXPECT_EQ(dialogs.runAlert(alert), 0);

    // The button is found by its text, since QMessageBox arranges buttons in the order of the
    // platform. The answer must still be the index in the alert's own list, 1 for "Replace".
    whenAlertShows([](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons())
            if (button->text() == QStringLiteral("Replace"))
                button->click();
    });
    EXPECT_EQ(dialogs.runAlert(alert), 1);
}

// The default is the first button unless that one destroys. "Delete" and "Cancel" with 0 as
// destructive make it 1, even when no cancel button is named; "OK" and "Relaunch Pandelworth" with
// nothing destructive leave it at 0.
TEST(DesktopDialogs, ReturnNeverAnswersTheButtonThatDestroys) {
    const struct {
        QStringList buttons;
        std::optional<int> destructive;
        std::optional<int> cancel;
        const char* byReturn;
    } cases[] = {
        {{"Delete", "Cancel"}, 0, 1, "Cancel"},
        {{"Delete", "Cancel"}, 0, std::nullopt, "Cancel"},
        {{"Cancel", "Replace"}, 1, 0, "Cancel"},
        {{"Cancel", "Clear History"}, 1, std::nullopt, "Cancel"},
        {{"Keep Open", "Quit and Discard"}, 1, 0, "Keep Open"},
        {{"OK", "Relaunch Pandelworth"}, std::nullopt, std::nullopt, "OK"},
        {{}, std::nullopt, std::nullopt, "OK"},
    };
    DesktopDialogs dialogs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byReturn);
        Dialogs::Alert alert;
        alert.message = QStringLiteral("Sure?");
        alert.buttons = c.buttons;
        alert.destructiveButton = c.destructive;
        alert.cancelButton = c.cancel;
        // An alert without buttons is answered with 0, whereas indexOf() on the empty list would
        // give -1.
        const int expected = c.buttons.isEmpty() ? 0 : int(c.buttons.indexOf(QString::fromUtf8(c.byReturn)));
        // The rule is checked by itself first, then through a real key press, so that the box
        // shown cannot differ from what defaultButton() says.
        EXPECT_EQ(Dialogs::defaultButton(alert), expected);
        whenAlertShows([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
        EXPECT_EQ(dialogs.runAlert(alert), expected);
    }
}

// Here the first button is the one that destroys, so Escape must give the named cancel button, 1,
// and not index 0.
TEST(DesktopDialogs, EscapeAnswersTheCancelButtonWhenOneIsNamed) {
    DesktopDialogs dialogs;
    Dialogs::Alert alert;
    alert.message = QStringLiteral("Delete “Work”?");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.destructiveButton = 0;
    alert.cancelButton = 1;
    whenAlertShows([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(dialogs.runAlert(alert), 1);
}

TEST(DesktopDialogs, PromptsComeUpOverTheirOwnerAndGiveItTheKeyboardBack) {
    // The owner stays on top of other windows. A dialog without the same flag could open beneath
    // it, which is why the flag is checked on the dialog below.
    QWidget owner(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    owner.resize(300, 100);
    owner.show();
    owner.activateWindow();
    // The owner must be active before the prompt, or finding it active afterwards would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    // This function goes on returning the widget after it is hidden, so the last part of the test
    // shows that DesktopDialogs itself looks at whether the owner is visible.
    DesktopDialogs dialogs([&owner] { return &owner; });

    // Like whenAlertShows, this has to be called before the prompt, which blocks. The text is
    // captured by copy because it is used only after this call has returned.
    const auto answer = [&owner](const QString& typed, bool accept) {
        QTimer::singleShot(0, [&owner, typed, accept] {
            QTRY_VERIFY(qobject_cast<QInputDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            EXPECT_EQ(dialog->parentWidget(), &owner);
            EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_EQ(dialog->labelText(), QStringLiteral("Rename Clipping"));
            auto* field = dialog->findChild<QLineEdit*>();
            EXPECT_EQ(field->text(), QStringLiteral("Old"));
            QTRY_COMPARE(field->selectedText(), QStringLiteral("Old")); // typing replaces it
            field->setText(typed);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
    };
    answer(QStringLiteral("  New title "), true);
    EXPECT_EQ(dialogs.promptForText(
                  {.message = QStringLiteral("Rename Clipping"), .initialText = QStringLiteral("Old")}),
              QStringLiteral("  New title ")); // exactly as typed
    EXPECT_TRUE(QTest::qWaitForWindowActive(&owner));

    // A cancelled prompt gives no value at all, so the caller can tell it from a text that was
    // accepted, and what was typed is dropped.
    answer(QStringLiteral("ignored"), false);
    EXPECT_EQ(dialogs.promptForText(
                  {.message = QStringLiteral("Rename Clipping"), .initialText = QStringLiteral("Old")}),
              std::nullopt);

    // A hidden owner is no owner: the dialog stands alone.
    owner.hide();
    whenAlertShows([](QMessageBox& box) {
        EXPECT_EQ(box.parentWidget(), nullptr);
        QTest::keyClick(&box, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs.runAlert({.message = QStringLiteral("Could not save history changes")}), 0);
}

TEST(DesktopDialogs, SavingStartsInTheFolderAskedForElseWhereTheLastFileWent) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("Default")) && dir.mkdir(QStringLiteral("Other")));
    DesktopDialogs dialogs;
    const auto answer = [](const QString& expectedFolder, const QString& file) {
        // The strings are copied into the lambda, as the temporaries passed in are gone when the
        // timer fires.
        QTimer::singleShot(0, [=] {
            QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Canonical paths are compared because the temporary folder may be reached through a
            // symbolic link, which would make equal folders look different.
            EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(expectedFolder).canonicalPath());
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(file);
            // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the
            // call through the base class still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept(); // as the Save button does
        });
    };
    // The file goes to "Other" although the dialog opens in "Default", so the second call can tell
    // the folder of the last file from the folder last asked for.
    const QString saved = dir.filePath(QStringLiteral("Other/clipping.txt"));
    answer(dir.filePath(QStringLiteral("Default")), saved);
    EXPECT_EQ(dialogs.chooseSaveFile({.title = QStringLiteral("Save as…"),
                                      .suggestedName = QStringLiteral("clipping.txt"),
                                      .directory = dir.filePath(QStringLiteral("Default"))}),
              saved);
    // No folder asked for: where the last file went, not the working folder.
    answer(dir.filePath(QStringLiteral("Other")), QString());
    EXPECT_EQ(dialogs.chooseSaveFile(
                  {.title = QStringLiteral("Save as…"), .suggestedName = QStringLiteral("clipping.txt")}),
              std::nullopt);
}

TEST(DesktopDialogs, TheProgressWindowFollowsItsModel) {
    // The clock moves only when told to, so the delay before the window appears is tested without
    // waiting. At 0 s the window is still hidden and at 1 s it must be visible.
    ManualClock clock;
    ArchiveProgress progress(clock);
    ArchiveProgressWindow window(progress);
    progress.begin(ArchiveProgress::Operation::backup);
    EXPECT_FALSE(window.isVisible());
    clock.advance(1s);
    EXPECT_TRUE(window.isVisible());
    progress.update({.created = 1200, .skipped = 0, .boards = 3});
    // `created` supplies the 1200 and `boards` the 3; the skipped count of 0 is not mentioned in
    // the text.
    EXPECT_EQ(window.detailText(), QStringLiteral("1200 clippings and 3 clip groups so far."));
    progress.finish();
    EXPECT_FALSE(window.isVisible());
}
