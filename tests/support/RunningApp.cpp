/*
 * Runs the built executable as a child process in a controlled environment and follows it through
 * its standard error. The constructor only prepares the environment and the log collection;
 * start() launches the process, and waitUntilRunning() then watches the collected text for the
 * start-up line, so they are used in that order.
 */
#include "tests/support/RunningApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace brovik::testing {

QString appExecutable() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../app/pandelworth"));
}

bool writeDefaults(const QString& home, const QByteArray& json) {
    const QString folder = QDir(home).filePath(QStringLiteral(".config/Brovik"));
    if (!QDir().mkpath(folder))
        return false;
    QFile defaults(QDir(folder).filePath(QStringLiteral("defaults.json")));
    // An existing file is replaced whole, and a write that takes fewer bytes than given counts as
    // failure.
    return defaults.open(QIODevice::WriteOnly | QIODevice::Truncate) && defaults.write(json) == json.size();
}

RunningApp::RunningApp(const QString& home, const QProcessEnvironment& environment) {
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "BROVIK_DATA_HOME", "BROVIK_CONFIG_HOME"})
        variables.remove(QString::fromLatin1(name));
    variables.insert(QStringLiteral("HOME"), home);
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The start-up steps, so a test knows when the clipboard is watched.
    variables.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("Brovik.Startup.debug=true"));
    // Inserted last, so the caller's values win over those set above and can bring back a removed
    // name.
    variables.insert(environment);
    process.setProcessEnvironment(variables);
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [this] { log += QString::fromLocal8Bit(process.readAllStandardError()); });
}

RunningApp::~RunningApp() {
    if (process.state() == QProcess::NotRunning)
        return;
    // A grace of zero or less skips the polite request and kills at once.
    if (stopGrace.count() > 0) {
        process.terminate();
        if (process.waitForFinished(int(stopGrace.count())))
            return;
    }
    process.kill();
    process.waitForFinished(5000);
}

bool RunningApp::start(const QStringList& arguments) {
    process.start(appExecutable(), arguments);
    return process.waitForStarted(10000);
}

bool RunningApp::waitUntilRunning(int milliseconds) {
    // qWaitFor processes events between checks, which lets the standard error signal arrive and
    // `log` grow.
    return QTest::qWaitFor([&] { return log.contains(QStringLiteral("Brovik: running after")); },
                           milliseconds);
}

} // namespace brovik::testing
