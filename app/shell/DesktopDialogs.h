#pragma once

#include "app/shell/Dialogs.h"

namespace brovik {

// Dialogs as Qt widgets: a QMessageBox per alert, a QFileDialog per folder choice.
class DesktopDialogs final : public Dialogs {
public:
    int runAlert(const Alert& alert) override;
    std::optional<QString> chooseFolder(const FolderChoice& choice) override;
};

} // namespace brovik
