#pragma once

#include "app/settings/SyncServerModel.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace brovik {

// The sign-in's fields over a SyncServerModel: server, port, database, user
// name, password (never shown), the certificate check (only for a server that
// is not on this computer), "Test connection" and the outcome. Main thread only.
class SyncServerForm : public QWidget {
    Q_OBJECT
public:
    explicit SyncServerForm(SyncServerModel& model, QWidget* parent = nullptr);

    QLineEdit* hostField() const { return host_; }
    QSpinBox* portField() const { return port_; }
    QLineEdit* databaseField() const { return database_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* verifyBox() const { return verify_; }
    QPushButton* testButton() const { return test_; }
    QLabel* messageLabel() const { return message_; }

private:
    void update();
    void edited();

    SyncServerModel& model_;
    QLineEdit* host_;
    QSpinBox* port_;
    QLineEdit* database_;
    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* verify_;
    QPushButton* test_;
    QLabel* message_;
};

} // namespace brovik
