// Pandelworth entry point: one application per session, started as a tray
// application; a later launch asks the running one to reopen and exits.
#include "app/shell/BrovikApp.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TerminationSignals.h"

#include <QApplication>
#include <QImageReader>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pandelworth"));
    QApplication::setOrganizationName(QStringLiteral("Brovik"));
    QApplication::setDesktopFileName(QStringLiteral("app.brovik.Brovik"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Images come from other applications: keep Qt's decoding limit in force.
    QImageReader::setAllocationLimit(256);

    brovik::SingleInstance instance;
    if (instance.claim() == brovik::SingleInstance::Claim::alreadyRunning) {
        brovik::SingleInstance::askRunningToReopen();
        return 0;
    }

    brovik::TerminationSignals terminations;
    QObject::connect(&terminations, &brovik::TerminationSignals::terminationRequested, &app,
                     &QApplication::quit);

    brovik::BrovikApp application;
    QObject::connect(&instance, &brovik::SingleInstance::reopenRequested, &application,
                     &brovik::BrovikApp::reopen);
    application.launch();
    return app.exec();
}
