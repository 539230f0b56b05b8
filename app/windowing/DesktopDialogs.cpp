/*
 * Shows each alert, folder choice, text prompt and save choice as a Qt dialog run with exec(), so
 * the caller waits while events are still handled. Each function finds the visible owner window,
 * makes it the dialog's parent and sets a guard that brings the owner back at the end. A dismissed
 * file or text dialog gives an empty optional, while an alert answers with a button's index. The
 * folder of an accepted save is remembered for the next save dialog.
 */
#include "app/windowing/DesktopDialogs.h"

#include "app/windowing/SaveStartFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace brovik {

namespace {

// While a dialog over an owner window runs: the dialog stays above the owner,
// and the owner, when still shown, has the keyboard again afterwards.
class OverOwner {
public:
    // Copies the owner's stay-on-top flag, without which the dialog could open beneath it. This
    // must come before the dialog is shown, because changing window flags hides a visible window.
    OverOwner(QWidget* owner, QWidget& dialog)
        : owner_(owner) {
        if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // The guard is declared after the dialog and so is destroyed before it, but exec() has
    // returned by then and the dialog is already hidden.
    ~OverOwner() {
        if (owner_ && owner_->isVisible()) {
            owner_->raise();
            owner_->activateWindow();
        }
    }
    OverOwner(const OverOwner&) = delete;
    OverOwner& operator=(const OverOwner&) = delete;

private:
    QPointer<QWidget> owner_;
};

} // namespace

// Gives the top-level window that holds the owner, or null when there is no owner function, no
// widget or only a hidden one; the dialog then has no parent.
QWidget* DesktopDialogs::shownOwner() const {
    QWidget* owner = owner_ ? owner_() : nullptr;
    return owner && owner->isVisible() ? owner->window() : nullptr;
}

int DesktopDialogs::runAlert(const Alert& alert) {
    QWidget* owner = shownOwner();
    QMessageBox box(owner);
    const OverOwner over(owner, box);
    box.setWindowTitle(QApplication::applicationName());
    box.setIcon(alert.style == Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QMessageBox::tr("OK")} : alert.buttons;
    QList<QAbstractButton*> buttons;
    // The destructive index is tested first, so it wins even at position 0. With "Delete" and
    // "Cancel" and destructive index 0, "Delete" gets the destructive role and "Cancel" the reject
    // role, and defaultButton() gives Return to index 1.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const QMessageBox::ButtonRole role = alert.destructiveButton == i ? QMessageBox::DestructiveRole
                                             : i == 0                     ? QMessageBox::AcceptRole
                                                                          : QMessageBox::RejectRole;
        buttons.append(box.addButton(titles[i], role));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.value(defaultButton(alert), buttons.first())));
    const int cancel = alert.cancelButton.value_or(0);
    box.setEscapeButton(buttons.value(cancel, buttons.first()));
    box.activateWindow();
    box.exec();
    // The box may arrange its buttons by role, so the answer is the position in the caller's
    // order, looked up by pointer. A close that matches no button answers the cancel index, or 0
    // when that index is past the end.
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? (cancel < buttons.size() ? cancel : 0) : int(chosen);
}

std::optional<QString> DesktopDialogs::chooseFolder(const FolderChoice& choice) {
    QWidget* owner = shownOwner();
    QFileDialog dialog(owner);
    const OverOwner over(owner, dialog);
    dialog.setWindowTitle(choice.title.isEmpty() ? choice.message : choice.title);
    if (choice.directory)
        dialog.setDirectory(*choice.directory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // A read-only dialog offers no "Create New Folder".
    dialog.setOption(QFileDialog::ReadOnly, !choice.canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, choice.prompt);
    // The message can be added as a row only when the dialog has a grid layout; otherwise it
    // appears just as the window title, and only if no title was given.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(choice.message, &dialog);
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, -1);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An accepted dialog without a usable path counts as cancelled, so callers never receive an
    // empty folder.
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

std::optional<QString> DesktopDialogs::promptForText(const TextPrompt& prompt) {
    QWidget* owner = shownOwner();
    QInputDialog dialog(owner);
    const OverOwner over(owner, dialog);
    dialog.setWindowTitle(QApplication::applicationName());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(prompt.message);
    dialog.setTextValue(prompt.initialText);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        field->setMinimumSize(240, 24);
        // The text it starts with is selected, so typing replaces it; once the
        // dialog is up, as showing it may move the cursor.
        QTimer::singleShot(0, field, [field] {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        });
    }
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Accepting an empty field returns an empty string, which is distinct from the empty optional
    // of a cancelled prompt.
    return dialog.textValue();
}

std::optional<QString> DesktopDialogs::chooseSaveFile(const SaveChoice& choice) {
    QWidget* owner = shownOwner();
    QFileDialog dialog(owner);
    const OverOwner over(owner, dialog);
    dialog.setWindowTitle(choice.message.isEmpty() ? choice.title
                                                   : choice.title + QStringLiteral(" — ") + choice.message);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!choice.filter.isEmpty())
        dialog.setNameFilter(choice.filter);
    // Never the process's working folder: the folder asked for, else the one
    // last saved to, else the user's pictures or documents.
    const bool image = choice.suggestedName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
    // The suffix test ignores case, so a suggested name such as "Shot.PNG" also counts as an image
    // here.
    const QString start = saveStartFolder(choice.directory, lastSaveFolder_, image,
                                          QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                          QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                          QDir::homePath());
    if (!start.isEmpty())
        dialog.setDirectory(start);
    // Selected after the folder is set, so that a bare file name is offered in that folder.
    dialog.selectFile(choice.suggestedName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    // Stored only once a file is chosen, so a cancelled dialog keeps the earlier folder. Choosing
    // "/tmp/shots/a.png" stores "/tmp/shots".
    lastSaveFolder_ = QFileInfo(chosen.first()).absolutePath();
    return chosen.first();
}

} // namespace brovik
