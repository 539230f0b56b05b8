#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>

namespace brovik::testing {

// The application's executable in the build tree.
QString appExecutable();

// Writes the settings file of a home folder (".config/Brovik/defaults.json").
bool writeDefaults(const QString& home, const QByteArray& json);

// The real application started as a user starts it, with `home` as its home
// folder (every folder variable that could point elsewhere removed), on the X
// display of the test session unless `environment` says otherwise, logging its
// start-up steps; its standard error collects in `log`. Stopped when the
// object goes: terminated, and killed when it has not ended within `stopGrace`.
class RunningApp {
public:
    explicit RunningApp(const QString& home, const QProcessEnvironment& environment = {});
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    // Starts the executable; false when it could not be started.
    bool start(const QStringList& arguments = {});
    // Waits until the start-up log says the application runs (history open).
    bool waitUntilRunning(int milliseconds = 20000);

    QProcess process;
    QString log;
    std::chrono::milliseconds stopGrace{10'000};
};

} // namespace brovik::testing
