// Pandelworth entry point: one application per session, started as a tray
// application; a later launch asks the running one to reopen and exits. The
// command line's options that need no display are answered first.
#include "app/capture/flow/CaptureAutomationFailure.h"
#include "app/capture/flow/ScreenCaptureController.h"
#include "app/shell/AppController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AutomationActions.h"
#include "app/shell/AutomationService.h"
#include "app/shell/BrovikApp.h"
#include "app/shell/CommandLine.h"
#include "app/shell/Relaunch.h"
#include "app/shell/SessionLock.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/SyncServerSetupCommand.h"
#include "app/shell/TerminationSignals.h"
#include "app/textrecognition/TextRecognitionGate.h"
#include "app/windowing/AppStyle.h"
#include "core/model/UserDefaults.h"
#include "core/support/Logging.h"
#include "core/support/LogLines.h"
#include "core/support/Memory.h"
#include "platform/tesseract/TesseractModule.h"
#include "platform/x11/X11DisplayCheck.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QImageReader>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    brovik::TesseractModule::limitThreads(); // before any thread starts
    // What needs no display is answered before the application object, which
    // needs one, exists.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const brovik::LaunchRequest request = brovik::CommandLine::parse(arguments);
    switch (request.kind) {
    case brovik::LaunchRequest::Kind::help:
    case brovik::LaunchRequest::Kind::version:
        std::fputs(qUtf8Printable(request.text), stdout);
        return 0;
    case brovik::LaunchRequest::Kind::invalid:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n",
                     qUtf8Printable(brovik::CommandLine::programName), qUtf8Printable(request.text),
                     qUtf8Printable(brovik::CommandLine::programName));
        return 2;
    case brovik::LaunchRequest::Kind::syncServerSetup: {
        brovik::logging::writeCategoryOnce();
        QCoreApplication core(argc, argv);
        return brovik::SyncServerSetupCommand::run(request.syncServerSetup);
    }
    case brovik::LaunchRequest::Kind::start:
        break;
    }
    // Without its X display Qt would end the process with an abort: a start
    // without one (a terminal outside the desktop session, a bus that starts
    // the application with no DISPLAY) says so and fails instead.
    const QString platform =
        request.platform.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : request.platform;
    if (platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) {
        if (const QString problem = brovik::x11::displayProblem(request.display); !problem.isEmpty()) {
            std::fprintf(stderr, "%s: %s Pandelworth runs in an X11 desktop session.\n",
                         qUtf8Printable(brovik::CommandLine::programName), qUtf8Printable(problem));
            return 1;
        }
    }
    brovik::logging::writeCategoryOnce();

    brovik::memory::returnLargeFreedBlocks();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pandelworth"));
    QApplication::setOrganizationName(QStringLiteral("Brovik"));
    QApplication::setDesktopFileName(QStringLiteral("app.brovik.Brovik"));
    QApplication::setApplicationVersion(QStringLiteral(BROVIK_VERSION));
    brovik::AppStyle::install();
    // The installed theme's icon, else the one built in.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.brovik.Brovik"),
                                                 QIcon(QStringLiteral(":/icons/app.brovik.Brovik.svg"))));
    QApplication::setQuitOnLastWindowClosed(false);
    // Images come from other applications: keep Qt's decoding limit in force.
    QImageReader::setAllocationLimit(256);

    // The automation actions are served before the name is taken, so that no
    // call finds the name without them; a call made while the history opens
    // waits for it.
    brovik::DesktopSessionLock sessionLock;
    brovik::AutomationActions::Environment automationEnvironment{
        .sessionLock = &sessionLock,
        .isPicking = [](brovik::AppController& controller) { return controller.isPicking(); }};
    automationEnvironment.captureArea = [](brovik::AppController& controller, auto done) {
        brovik::ScreenCaptureController* capture = controller.screenCapture();
        if (!capture) {
            done(brovik::CaptureAutomationFailureError::make(brovik::CaptureAutomationFailure::noDisplay));
            return;
        }
        capture->automationCapture(std::nullopt, {}, std::move(done));
    };
    auto automation = std::make_unique<brovik::AutomationActions>(std::move(automationEnvironment));
    auto automationService = std::make_unique<brovik::AutomationService>(*automation);
    automationService->registerOn(QDBusConnection::sessionBus());

    // --settings: the settings window, of the running application if there is one.
    const bool openSettings = request.openSettings;
    auto instance = std::make_unique<brovik::SingleInstance>();
    if (instance->claim() == brovik::SingleInstance::Claim::alreadyRunning) {
        // A running version without the settings call opens the bar instead.
        if (!openSettings || !brovik::SingleInstance::askRunningToOpenSettings())
            brovik::SingleInstance::askRunningToReopen();
        return 0;
    }

    int exitCode = 0;
    bool relaunch = false;
    {
        brovik::BrovikApp application;
        // Every termination signal goes through the quit guard.
        brovik::TerminationSignals terminations;
        QObject::connect(&terminations, &brovik::TerminationSignals::terminationRequested, &application,
                         [&application] { application.delegate().requestQuit(); });
        QObject::connect(instance.get(), &brovik::SingleInstance::reopenRequested, &application,
                         &brovik::BrovikApp::reopen);
        QObject::connect(instance.get(), &brovik::SingleInstance::settingsRequested, &application,
                         &brovik::BrovikApp::openSettings);
        application.launch();
        if (openSettings)
            application.openSettings();
        exitCode = app.exec();
        relaunch = application.relaunchAtExit();
    }
    // The last settings changes reach the file before anything else ends.
    brovik::UserDefaults::standard().flush();

    // Every worker ends before the application object goes: what a worker
    // queues to this thread afterwards is never delivered, and the recognition
    // engines are freed with the application object. The controller has stopped
    // its own (capture, indexer, sync, thumbnails); recognitions still running
    // are told to stop here.
    constexpr auto workerGrace = std::chrono::milliseconds(1500);
    const bool recognitionEnded = brovik::TextRecognitionGate::shutDownShared(workerGrace);
    const bool poolEnded = QThreadPool::globalInstance()->waitForDone(int(workerGrace.count()));
    if (!recognitionEnded || !poolEnded)
        qCWarning(lcBrovik,
                  "Pandelworth: background work did not stop within %lld ms; ending without waiting for it",
                  static_cast<long long>(workerGrace.count()));

    // A relaunch starts once the store and the single-instance name are free.
    automationService.reset();
    automation.reset();
    instance.reset();
    if (relaunch)
        brovik::relaunchApplication(QCoreApplication::applicationFilePath(), {},
                                    [] { return brovik::SingleInstance::isRunning(); });
    // A worker that is still running would use what the application object
    // frees: the process ends without destroying anything more.
    if (!recognitionEnded || !poolEnded)
        std::quick_exit(exitCode);
    return exitCode;
}
