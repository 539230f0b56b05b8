#pragma once

#include "app/settings/SyncServerModel.h"

#include <QDialog>

namespace brovik {

class SyncServerForm;

// The sync server's sign-in on its own, for the welcome window: the form, and
// Cancel. It closes accepted as soon as a test passed (the server is stored).
class SyncSignInDialog : public QDialog {
    Q_OBJECT
public:
    explicit SyncSignInDialog(SyncServerModel::Environment environment, QWidget* parent = nullptr);

    SyncServerModel& model() { return model_; }
    SyncServerForm* form() const { return form_; }

private:
    SyncServerModel model_;
    SyncServerForm* form_;
};

} // namespace brovik
