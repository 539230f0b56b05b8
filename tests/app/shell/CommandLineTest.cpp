// The command line: what each form asks for, and the real executable with
// nothing of a desktop session around it (no display, no bus) answering --help
// and --version, refusing to start without an X display, and setting up a sync
// server.
#include "app/shell/CommandLine.h"

#include "tests/support/PostgresTestServer.h"
#include "tests/support/RunningApp.h"
#include "tests/support/SourceTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using Kind = LaunchRequest::Kind;

namespace {

// The parser expects the program's own path as the first argument, as main() gets it, so it is put
// in front here and the tests list only what follows it.
LaunchRequest parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("/usr/bin/pandelworth"));
    return CommandLine::parse(arguments);
}

// The initial values stand for a run that never ended properly. runApp returns them untouched
// after a timeout, so a test that expects `crashed` to be false or an exit code of 0 or more fails
// then too.
struct Finished {
    int exitCode = -1;
    bool crashed = true;
    QString out;
    QString err;
};

// The real executable run with `arguments` in an environment without a display
// or a session bus (and a home of its own), to its end.
Finished runApp(const QStringList& arguments, const QString& home,
                const QProcessEnvironment& extra = QProcessEnvironment()) {
    // The rest of the system environment is kept, as the executable may need it to run, for
    // instance to find its libraries. Just the variables that lead to a desktop or to the user's
    // own folders are taken out.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well, since a platform chosen for the test run would otherwise be
    // inherited by the application. Without the XDG variables the standard folders fall back to
    // places under HOME, which is what makes an empty home folder a proof that nothing was
    // written.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                             "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    // This comes last so that a caller can put back a variable removed above: a case with
    // DISPLAY=:97 ends up with exactly that display.
    environment.insert(extra);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(brovik::testing::appExecutable(), arguments);
    Finished finished;
    // This is false both for a run longer than 30 seconds and for a program that could not be
    // started. After kill() the second wait lets the process end before its QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    // The exit code means something only after a normal exit, so `crashed` is recorded beside it
    // and tests check the two together.
    finished.exitCode = process.exitCode();
    finished.crashed = process.exitStatus() != QProcess::NormalExit;
    finished.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    finished.err = QString::fromLocal8Bit(process.readAllStandardError());
    return finished;
}

} // namespace

TEST(CommandLine, ReadsEachFormOfTheCommandLine) {
    const struct {
        QStringList arguments;
        Kind kind;
        QString connection;
        QStringList accounts;
    } cases[] = {
        {{}, Kind::start, {}, {}},
        {{QStringLiteral("--help")}, Kind::help, {}, {}},
        {{QStringLiteral("-h")}, Kind::help, {}, {}},
        {{QStringLiteral("--version")}, Kind::version, {}, {}},
        {{QStringLiteral("-v")}, Kind::version, {}, {}},
        // The help wins over anything else asked for.
        {{QStringLiteral("--version"), QStringLiteral("--help")}, Kind::help, {}, {}},
        {{QStringLiteral("--sync-server-setup"), QStringLiteral("dbname=brovik"), QStringLiteral("--help")},
         Kind::help,
         {},
         {}},
        {{QStringLiteral("--sync-server-setup"), QStringLiteral("host=db dbname=brovik")},
         Kind::syncServerSetup,
         QStringLiteral("host=db dbname=brovik"),
         {}},
        {{QStringLiteral("--sync-server-setup=dbname=brovik"), QStringLiteral("--sync-server-add-account"),
          QStringLiteral("anna"), QStringLiteral("--sync-server-add-account"), QStringLiteral("ben")},
         Kind::syncServerSetup,
         QStringLiteral("dbname=brovik"),
         {QStringLiteral("anna"), QStringLiteral("ben")}},
        // The accounts may come first.
        {{QStringLiteral("--sync-server-add-account"), QStringLiteral("anna"),
          QStringLiteral("--sync-server-setup"), QStringLiteral("dbname=brovik")},
         Kind::syncServerSetup,
         QStringLiteral("dbname=brovik"),
         {QStringLiteral("anna")}},
        // Qt's own options are left to Qt, not taken for mistakes.
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-session"),
          QStringLiteral("1a2b"), QStringLiteral("-reverse")},
         Kind::start,
         {},
         {}},
        {{QStringLiteral("--bogus")}, Kind::invalid, {}, {}},
        {{QStringLiteral("-x")}, Kind::invalid, {}, {}},
        {{QStringLiteral("notes.txt")}, Kind::invalid, {}, {}},
        {{QStringLiteral("--sync-server-setup")}, Kind::invalid, {}, {}},
        {{QStringLiteral("--sync-server-setup"), QString()}, Kind::invalid, {}, {}},
        {{QStringLiteral("--sync-server-add-account"), QStringLiteral("anna")}, Kind::invalid, {}, {}},
        {{QStringLiteral("--sync-server-setup"), QStringLiteral("dbname=brovik"),
          QStringLiteral("--sync-server-add-account"), QString()},
         Kind::invalid,
         {},
         {}},
        {{QStringLiteral("--sync-server-setup"), QStringLiteral("dbname=a"),
          QStringLiteral("--sync-server-setup"), QStringLiteral("dbname=b")},
         Kind::invalid,
         {},
         {}},
    };
    // A request that ends as help or invalid must carry no leftovers. With "dbname=a" and then
    // "dbname=b" the kind is invalid and the expected connection string is empty, neither the
    // first nor the second value.
    for (const auto& c : cases) {
        const LaunchRequest request = parse(c.arguments);
        const QString name = c.arguments.join(QLatin1Char(' '));
        EXPECT_EQ(request.kind, c.kind) << qPrintable(name) << ": " << qPrintable(request.text);
        EXPECT_EQ(request.syncServerSetup.connectionString, c.connection) << qPrintable(name);
        EXPECT_EQ(request.syncServerSetup.accounts, c.accounts) << qPrintable(name);
        // The text is what gets printed, so it must be filled for help, version and invalid, and
        // empty for the two kinds that go on to do work.
        EXPECT_EQ(request.text.isEmpty(), c.kind == Kind::start || c.kind == Kind::syncServerSetup)
            << qPrintable(name);
    }
    // The accounts' connection limit: 20 unless given, a number of 1 or more.
    EXPECT_EQ(parse({QStringLiteral("--sync-server-setup"), QStringLiteral("dbname=b")})
                  .syncServerSetup.connectionLimit,
              20);
    EXPECT_EQ(parse({QStringLiteral("--sync-server-setup"), QStringLiteral("dbname=b"),
                     QStringLiteral("--sync-server-connection-limit"), QStringLiteral("5")})
                  .syncServerSetup.connectionLimit,
              5);
    // An empty value counts as wrong too and does not fall back to the default of 20.
    for (const QString& wrong :
         {QStringLiteral("0"), QStringLiteral("-3"), QStringLiteral("many"), QString()})
        EXPECT_EQ(parse({QStringLiteral("--sync-server-setup"), QStringLiteral("dbname=b"),
                         QStringLiteral("--sync-server-connection-limit"), wrong})
                      .kind,
                  Kind::invalid)
            << qPrintable(wrong);
    // The message names the option without its dashes.
    EXPECT_EQ(parse({QStringLiteral("--bogus")}).text, QStringLiteral("Unknown option 'bogus'."));
    // Opening the settings is no kind of its own: the request stays a normal start with a flag
    // set, and the flag is off when nothing was asked for.
    EXPECT_TRUE(parse({QStringLiteral("--settings")}).openSettings);
    EXPECT_EQ(parse({QStringLiteral("--settings")}).kind, LaunchRequest::Kind::start);
    EXPECT_FALSE(parse({}).openSettings);
    // Though -display is one of Qt's options, its value must also be kept in the request, and the
    // -platform after it must not disturb that.
    EXPECT_EQ(parse({QStringLiteral("-display"), QStringLiteral(":7"), QStringLiteral("-platform"),
                     QStringLiteral("xcb")})
                  .display,
              QStringLiteral(":7"));
}

// documentedOptions() is the list both texts are held against, so an option added there fails this
// test until the help and the manual page name it.
TEST(CommandLine, TheManualPageListsEveryOption) {
    const QString help = CommandLine::helpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: pandelworth [options]\n"))) << qPrintable(help);
    // The page is read as its template in the source tree, so the test does not depend on a built
    // or installed manual.
    QFile page(fixtures::sourceTreePath(QStringLiteral("data/pandelworth.1.in")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << qPrintable(page.fileName());
    const QString manual = QString::fromUtf8(page.readAll());
    for (const QString& option : CommandLine::documentedOptions()) {
        // roff writes each hyphen of an option as "\-".
        const QString dashes = option.size() == 1 ? QStringLiteral("\\-") : QStringLiteral("\\-\\-");
        // For example "h" becomes "\-h", and "sync-server-setup" becomes
        // "\-\-sync\-server\-setup". The option is copied first because replace() changes the
        // string it is called on, and the loop variable is const.
        const QString inManual = dashes + QString(option).replace(QLatin1Char('-'), QStringLiteral("\\-"));
        EXPECT_TRUE(
            help.contains(QLatin1Char('-') + (option.size() == 1 ? QString() : QStringLiteral("-")) + option))
            << qPrintable(option);
        EXPECT_TRUE(manual.contains(inManual)) << qPrintable(option) << " is not in the manual page";
    }
}

// The three runs share one home folder, so the check at the end covers them all at once.
TEST(CommandLine, HelpAndVersionNeedNoDisplayNorSession) {
    QTemporaryDir home;
    const Finished version = runApp({QStringLiteral("--version")}, home.path());
    EXPECT_FALSE(version.crashed);
    EXPECT_EQ(version.exitCode, 0) << qPrintable(version.err);
    // The pattern asks for three groups of digits and not for a given version, so a new release
    // needs no change here.
    EXPECT_TRUE(
        version.out.contains(QRegularExpression(QStringLiteral("^Pandelworth \\d+\\.\\d+\\.\\d+\n$"))))
        << qPrintable(version.out);
    // A warning from Qt about a missing display or bus would show up here.
    EXPECT_EQ(version.err, QString());

    const Finished help = runApp({QStringLiteral("--help")}, home.path());
    EXPECT_EQ(help.exitCode, 0) << qPrintable(help.err);
    // The expected text comes from the same function the executable uses, so rewording the help
    // does not break this check.
    EXPECT_EQ(help.out, CommandLine::helpText());
    EXPECT_EQ(help.err, QString());

    const Finished wrong = runApp({QStringLiteral("--bogus")}, home.path());
    EXPECT_FALSE(wrong.crashed);
    // A wrong command line gives 2, which keeps it apart from the 1 of an application that could
    // not start.
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, QString());
    EXPECT_EQ(wrong.err, QStringLiteral("pandelworth: Unknown option 'bogus'.\n"
                                        "Try 'pandelworth --help' for the options.\n"));
    // Nothing was written in the home folder: the application never started.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// The display can be missing in three ways: not named at all, named by the environment, or named
// by an option, the last two with no server behind the name.
TEST(CommandLine, WithoutAUsableDisplayTheApplicationSaysSoInOneLineAndFails) {
    QTemporaryDir home;
    const struct {
        const char* what;
        QStringList arguments;
        QProcessEnvironment environment;
    } cases[] = {
        {"no DISPLAY", {}, {}},
        {"a DISPLAY that nothing serves",
         {},
         [] {
             // The environment is filled in a lambda called on the spot, as QProcessEnvironment
             // cannot be written as a list of values inside the table.
             QProcessEnvironment environment;
             environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
             return environment;
         }()},
        {"a -display that nothing serves", {QStringLiteral("-display"), QStringLiteral(":98")}, {}},
    };
    for (const auto& c : cases) {
        const Finished started = runApp(c.arguments, home.path(), c.environment);
        EXPECT_FALSE(started.crashed) << c.what;
        // Left to itself, Qt aborts the process when its platform plugin cannot connect. An exit
        // code of 1 without a crash shows that the application ended in an orderly way instead.
        EXPECT_EQ(started.exitCode, 1) << c.what;
        // Exactly one newline means that no messages of Qt's own stand around the application's
        // line.
        EXPECT_EQ(started.err.count(QLatin1Char('\n')), 1) << c.what << ": " << qPrintable(started.err);
        EXPECT_TRUE(started.err.startsWith(QStringLiteral("pandelworth: ")) &&
                    started.err.contains(QStringLiteral("X11")))
            << c.what << ": " << qPrintable(started.err);
    }
}

// A session bus that starts the application for a call, as the installed
// service file has it, from an activation environment without DISPLAY (a
// bus started before the desktop told it of its display).
TEST(CommandLine, ABusThatStartsTheApplicationWithoutADisplayIsToldItExited) {
    // The service folder, the bus configuration, the bus's socket and the home folder all lie in
    // here, so the test stays away from the session of whoever runs it.
    QTemporaryDir scratch;
    const QString services = scratch.filePath(QStringLiteral("services"));
    ASSERT_TRUE(QDir().mkpath(services));
    {
        // The inner block closes the file, which writes out its contents before the bus daemon is
        // started and reads them. The configuration below is written in the same way.
        QFile service(QDir(services).filePath(QStringLiteral("app.brovik.Brovik.service")));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        // The path is made absolute so that it does not depend on the folder the daemon runs in.
        service.write("[D-BUS Service]\nName=app.brovik.Brovik\nExec=" +
                      QFile::encodeName(QFileInfo(brovik::testing::appExecutable()).absoluteFilePath()) +
                      "\n");
    }
    const QString config = scratch.filePath(QStringLiteral("bus.conf"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // With "unix:dir=" the daemon picks the socket's name itself within the scratch folder, so
        // its address has to be read back from its output. The policy lets any client own a name
        // and send to any other.
        file.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
            QFile::encodeName(scratch.path()) + "</listen><servicedir>" + QFile::encodeName(services) +
            "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    }
    // The daemon hands its own environment on to the services it starts, so what is removed here
    // is missing for the application as well.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), scratch.path());
    QProcess bus;
    bus.setProcessEnvironment(environment);
    // Without --nofork the daemon could move to the background, out of reach of the kill() at the
    // end.
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                              QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted(5000));
    // The wait goes in steps of 100 ms, for 5 seconds at most. trimmed() then takes off the
    // newline, which would otherwise become part of the address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine() || bus.waitForReadyRead(100); }, 5000));
    const QString address = QString::fromLocal8Bit(bus.readLine()).trimmed();

    QProcess call;
    // The address is added only now, for the caller alone: the daemon already runs with its own
    // copy of the environment.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    call.setProcessEnvironment(environment);
    // A call to a name nobody owns makes the bus start its service. Which method is called matters
    // little, as the application is expected to exit before it could answer.
    call.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=app.brovik.Brovik"), QStringLiteral("/app/brovik/Brovik/Automation"),
                QStringLiteral("org.freedesktop.DBus.Peer.Ping")});
    ASSERT_TRUE(call.waitForFinished(30000));
    // dbus-send reports an error reply on standard error. Both streams are joined so that a
    // failing check shows whatever was said.
    const QString reply = QString::fromLocal8Bit(call.readAllStandardError() + call.readAllStandardOutput());
    EXPECT_NE(call.exitCode(), 0) << qPrintable(reply);
    // The bus reports ChildExited for a service that ended by itself before taking its name, and
    // ChildSignaled for one ended by a signal, as an abort would be. The two checks together tell
    // a clean refusal from a crash.
    EXPECT_TRUE(reply.contains(QStringLiteral("Spawn.ChildExited"))) << qPrintable(reply);
    EXPECT_FALSE(reply.contains(QStringLiteral("ChildSignaled"))) << qPrintable(reply);
    bus.kill();
    bus.waitForFinished(5000);
}

// The sync server's set-up as its administrator runs it: each step once on
// standard output and nothing on standard error; a failure in one plain line.
TEST(CommandLine, TheSyncServerSetUpPrintsEachStepOnceAndAFailureInOneLine) {
    BROVIK_REQUIRE_POSTGRES();
    fixtures::PostgresTestServer& server = *fixtures::PostgresTestServer::shared();
    const QString database = server.createDatabase(false);
    const QString role = server.createRole();
    QTemporaryDir home;
    // Every call works on the same database and home folder with only the account changing, so a
    // later run meets what the earlier ones left behind.
    const auto setUp = [&](const QString& account) {
        return runApp({QStringLiteral("--sync-server-setup"), server.adminConnectionString(database),
                       QStringLiteral("--sync-server-add-account"), account},
                      home.path());
    };

    // The second pass repeats the same command on the finished database. It must succeed again,
    // but report the tables as current instead of making them.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first set-up" : "again");
        const Finished done = setUp(role);
        EXPECT_FALSE(done.crashed);
        EXPECT_EQ(done.exitCode, 0) << qPrintable(done.err);
        EXPECT_EQ(done.err, QString());
        const QStringList lines = done.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A set drops repeats, so the sizes differ as soon as one line is printed twice: four
        // lines with one of them doubled give a set of three.
        EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), lines.size()) << qPrintable(done.out);
        // Comparing with `first` checks both directions: the line must be there in the first pass
        // and must be absent in the second.
        EXPECT_EQ(lines.contains(QStringLiteral("Made the schema brovik_sync")), first)
            << qPrintable(done.out);
        EXPECT_EQ(lines.contains(QStringLiteral("Upgraded the tables to version 1")), first)
            << qPrintable(done.out);
        EXPECT_EQ(done.out.contains(QStringLiteral("The tables are of the current version")), !first)
            << qPrintable(done.out);
        EXPECT_TRUE(done.out.contains(role)) << qPrintable(done.out);
    }

    // The database is fully set up by now, so the unknown role is the one new thing in this run.
    const Finished missing = setUp(QStringLiteral("no_such_role_here"));
    EXPECT_FALSE(missing.crashed);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err.count(QLatin1Char('\n')), 1) << qPrintable(missing.err);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("The sync server was not set up: ")))
        << qPrintable(missing.err);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no_such_role_here"))) << qPrintable(missing.err);
    // These are pieces of PostgreSQL's raw messages and internal names, which must not reach the
    // administrator.
    for (const char* internal : {"ERROR:", "CONTEXT", "pg_temp", "NOTICE"})
        EXPECT_FALSE(missing.err.contains(QLatin1String(internal))) << qPrintable(missing.err);
}
