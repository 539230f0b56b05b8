#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace brovik {

// The modal alerts, text prompts and file choosers of the application, behind one small
// interface: the desktop's version shows Qt dialogs, tests answer them from a script.
// Main thread only; each call returns once the user has answered.
class Dialogs {
public:
    enum class Style { informational, warning };

    struct Alert {
        QString message = {};
        QString informativeText = {};
        Style style = Style::informational;
        // The buttons in order; none means a single "OK". The default (Return)
        // is given by defaultButton(); closing the alert answers the first
        // unless `cancelButton` names another.
        QStringList buttons = {};
        // The index of a button that destroys something, shown as such.
        std::optional<int> destructiveButton = {};
        // The index of the button that Escape and closing the alert answer.
        std::optional<int> cancelButton = {};
    };

    struct FolderChoice {
        // The title of the accepting button.
        QString prompt = {};
        QString message = {};
        bool canCreateFolders = false;
        // The window title (the message when empty) and the folder it opens in.
        QString title = {};
        std::optional<QString> directory = {};
    };

    struct TextPrompt {
        QString message = {};
        // What the field holds when the prompt opens.
        QString initialText = {};
    };

    struct SaveChoice {
        QString title = {};
        // The file name offered first.
        QString suggestedName = {};
        // The file types offered ("PNG image (*.png)").
        QString filter = {};
        // The folder it opens in; the platform's choice when empty.
        QString directory = {};
        // A line shown with the dialog.
        QString message = {};
    };

    virtual ~Dialogs() = default;

    // The button Return answers: the first, except in an alert that destroys
    // something, where it is the cancel button (else the first button that
    // destroys nothing), so that Return never destroys.
    static int defaultButton(const Alert& alert) {
        const qsizetype count = std::max<qsizetype>(alert.buttons.size(), 1);
        if (!alert.destructiveButton)
            return 0;
        if (alert.cancelButton && *alert.cancelButton != *alert.destructiveButton &&
            *alert.cancelButton >= 0 && *alert.cancelButton < count)
            return *alert.cancelButton;
        for (int i = 0; i < count; ++i)
            if (i != *alert.destructiveButton)
                return i;
        return 0;
    }

    // Runs the alert; returns the index of the button chosen.
    virtual int runAlert(const Alert& alert) = 0;
    // Asks for one folder; none when the user cancelled.
    virtual std::optional<QString> chooseFolder(const FolderChoice& choice) = 0;
    // Asks for a line of text with "OK" and "Cancel": the text exactly as typed,
    // or none when the user cancelled.
    virtual std::optional<QString> promptForText(const TextPrompt& prompt) = 0;
    // Asks where to save a file; none when the user cancelled.
    virtual std::optional<QString> chooseSaveFile(const SaveChoice& choice) = 0;
};

} // namespace brovik
