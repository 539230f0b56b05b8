#pragma once

#include "app/settings/InstalledApplications.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace brovik {

// The chooser of "Add App…": the installed applications by name with their
// icons, narrowed by a search field; several may be chosen. Return adds the
// chosen ones (the first match when nothing was chosen by hand).
class ApplicationChooser : public QDialog {
    Q_OBJECT
public:
    ApplicationChooser(QList<InstalledApplications::Application> applications, QWidget* parent = nullptr);

    // The identifiers chosen, top to bottom.
    QStringList chosen() const;

    // Runs the chooser modally: the identifiers chosen, or none when cancelled.
    static std::optional<QStringList> choose(const InstalledApplications& applications, QWidget* parent);

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }

private:
    void filter(const QString& text);

    QList<InstalledApplications::Application> applications_;
    QLineEdit* search_;
    QListWidget* list_;
    QPushButton* add_;
};

// The icon of an application: a theme icon name or an image file; null when neither gives one.
QIcon applicationIcon(const QString& icon);

} // namespace brovik
