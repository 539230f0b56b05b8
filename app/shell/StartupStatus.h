#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace brovik {

// What the start-up window shows: the error of the last failed open of the
// history, or none while the history opens, and what kind of failure it was,
// where the window offers a way on of its own.
class StartupStatus : public QObject {
    Q_OBJECT
public:
    enum class Problem {
        other,
        // Pandelworth Sync is on and no sync server is set.
        syncServerMissing,
        // The activation file beside the history cannot be read, and sync needs it.
        unreadableActivation,
    };

    using QObject::QObject;

    const std::optional<QString>& error() const { return error_; }
    Problem problem() const { return problem_; }
    void setError(const std::optional<QString>& error, Problem problem = Problem::other) {
        if (error == error_ && problem == problem_)
            return;
        error_ = error;
        problem_ = error ? problem : Problem::other;
        emit errorChanged();
    }

signals:
    void errorChanged();

private:
    std::optional<QString> error_;
    Problem problem_ = Problem::other;
};

} // namespace brovik
