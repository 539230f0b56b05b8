/*
 * Shows blocking Qt dialogs and turns what the user did into plain values: a button index for an
 * alert, a path or nothing for a folder choice. Each call builds its dialog on the stack, runs it
 * with exec() and keeps nothing afterwards. exec() spins a nested event loop, so timers and queued
 * calls still run while the caller waits.
 */
#include "app/shell/DesktopDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace brovik {

int DesktopDialogs::runAlert(const Alert& alert) {
    QMessageBox box;
    box.setWindowTitle(QApplication::applicationName());
    box.setIcon(alert.style == Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QMessageBox::tr("OK")} : alert.buttons;
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The destructive test comes first, so it wins over the accept role: with two titles and
        // destructiveButton 0 the roles are destructive, then reject.
        const QMessageBox::ButtonRole role = alert.destructiveButton == i ? QMessageBox::DestructiveRole
                                             : i == 0                     ? QMessageBox::AcceptRole
                                                                          : QMessageBox::RejectRole;
        buttons.append(box.addButton(titles[i], role));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box.setEscapeButton(buttons.first());
    box.activateWindow();
    box.exec();
    // Qt lays buttons out by role, so the index is looked up in the order of the titles.
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? 0 : int(chosen);
}

std::optional<QString> DesktopDialogs::chooseFolder(const FolderChoice& choice) {
    QFileDialog dialog;
    dialog.setWindowTitle(choice.message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // A read-only dialog offers no "Create New Folder".
    dialog.setOption(QFileDialog::ReadOnly, !choice.canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, choice.prompt);
    // Without a grid layout the message stays in the window title alone.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(choice.message, &dialog);
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, -1);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

} // namespace brovik
