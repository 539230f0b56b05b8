/*
 * Puts the server form in a dialog with a model of its own. The form reports no result here: the
 * model's stored signal accepts the dialog, and Cancel rejects it.
 */
#include "app/settings/SyncSignInDialog.h"

#include "app/settings/SyncServerForm.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace brovik {

SyncSignInDialog::SyncSignInDialog(SyncServerModel::Environment environment, QWidget* parent)
    : QDialog(parent)
    , model_(std::move(environment))
    , form_(new SyncServerForm(model_, this)) {
    setWindowTitle(QStringLiteral("Pandelworth Sync Server"));
    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new QLabel(QStringLiteral("Enter your sync server and account, then test the connection. The "
                                  "password is kept in your desktop's secret store."),
                   this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addWidget(form_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Cancel has the reject role, so the button box reports it as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(&model_, &SyncServerModel::serverStored, this, &QDialog::accept);
    // Done last, so that the height hint counts the widgets added above.
    resize(460, sizeHint().height());
}

} // namespace brovik
