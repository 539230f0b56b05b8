#pragma once

#include "app/windowing/Dialogs.h"

#include <QString>

#include <functional>

class QWidget;

namespace brovik {

// Dialogs as Qt widgets: a QMessageBox per alert, a QInputDialog per text
// prompt, a QFileDialog per folder or save choice.
class DesktopDialogs final : public Dialogs {
public:
    DesktopDialogs() = default;
    // Dialogs raised while `owner` answers a shown window come up in front of
    // it (as its transient, on top when it is) and give it the keyboard back
    // when they close.
    explicit DesktopDialogs(std::function<QWidget*()> owner)
        : owner_(std::move(owner)) {}

    int runAlert(const Alert& alert) override;
    std::optional<QString> chooseFolder(const FolderChoice& choice) override;
    std::optional<QString> promptForText(const TextPrompt& prompt) override;
    std::optional<QString> chooseSaveFile(const SaveChoice& choice) override;

private:
    QWidget* shownOwner() const;

    std::function<QWidget*()> owner_;
    // The folder of the file saved last, where the next save dialog opens
    // when no folder is asked for.
    QString lastSaveFolder_;
};

} // namespace brovik
