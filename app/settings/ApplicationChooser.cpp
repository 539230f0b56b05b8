/*
 * Shows a modal dialog that lists applications, narrows them by a search text and hands back the
 * identifiers of the selected rows. Each change of the text rebuilds the whole list from the
 * applications the dialog holds, so the rows, their selection and the Add button start afresh each
 * time. An identifier travels in its row's user data, and the result is read from there once the
 * dialog was accepted.
 */
#include "app/settings/ApplicationChooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovik {

QIcon applicationIcon(const QString& icon) {
    if (icon.isEmpty())
        return {};
    // An absolute path must name an existing file, because a QIcon made from a missing file is not
    // null; anything else is looked up in the icon theme.
    if (QDir::isAbsolutePath(icon))
        return QFileInfo(icon).isFile() ? QIcon(icon) : QIcon();
    return QIcon::fromTheme(icon);
}

ApplicationChooser::ApplicationChooser(QList<InstalledApplications::Application> applications,
                                       QWidget* parent)
    : QDialog(parent)
    , applications_(std::move(applications)) {
    setWindowTitle(QStringLiteral("Choose Applications"));
    resize(380, 440);
    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setIconSize(QSize(24, 24));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    add_ = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    add_->setDefault(true);
    layout->addWidget(search_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);

    connect(search_, &QLineEdit::textChanged, this, &ApplicationChooser::filter);
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { add_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Runs the first search with no text; nothing is selected then, so Add starts disabled.
    filter({});
    search_->setFocus();
}

void ApplicationChooser::filter(const QString& text) {
    list_->clear();
    for (const auto& application : InstalledApplications::matching(applications_, text)) {
        auto* item = new QListWidgetItem(applicationIcon(application.icon), application.name, list_);
        item->setData(Qt::UserRole, application.identifier);
        item->setToolTip(application.identifier);
    }
    // What the search found first is what Return adds.
    if (list_->count() > 0 && !text.trimmed().isEmpty())
        list_->setCurrentRow(0);
    // clear() took the old selection with it, so the button is set again even when no row was
    // preselected.
    add_->setEnabled(!list_->selectedItems().isEmpty());
}

QStringList ApplicationChooser::chosen() const {
    QStringList identifiers;
    // Walks the rows because selectedItems() promises no order.
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->isSelected())
            identifiers << list_->item(row)->data(Qt::UserRole).toString();
    }
    return identifiers;
}

std::optional<QStringList> ApplicationChooser::choose(const InstalledApplications& applications,
                                                      QWidget* parent) {
    ApplicationChooser chooser(applications.list(), parent);
    // An empty list would mean accepted without a selection, so cancelling has its own result.
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.chosen();
}

} // namespace brovik
