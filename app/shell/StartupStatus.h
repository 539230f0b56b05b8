#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace brovik {

// What the start-up window shows: the error of the last failed open of the
// history, or none while the history opens.
class StartupStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QString>& error() const { return error_; }
    void setError(const std::optional<QString>& error) {
        if (error == error_)
            return;
        error_ = error;
        emit errorChanged();
    }

signals:
    void errorChanged();

private:
    std::optional<QString> error_;
};

} // namespace brovik
