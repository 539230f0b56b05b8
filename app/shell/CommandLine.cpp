/*
 * Turns the program's arguments into a single LaunchRequest and supplies the help and version
 * texts, printing nothing itself. The checks run in a fixed order: syntax errors and stray words,
 * help, version, server setup, then the ordinary start, so an earlier match hides later ones.
 * Parsing, the help and the list of documented options all build the same Parser, so an option
 * added there reaches all three.
 */
#include "app/shell/CommandLine.h"

#include <QCommandLineParser>

namespace brovik::CommandLine {

namespace {

const QString helpOption = QStringLiteral("help");
const QString versionOption = QStringLiteral("version");
const QString setupOption = QStringLiteral("sync-server-setup");
const QString accountOption = QStringLiteral("sync-server-add-account");
const QString limitOption = QStringLiteral("sync-server-connection-limit");
const QString settingsOption = QStringLiteral("settings");

// The options Qt's application objects read from the command line themselves
// (a session manager restarts a program with "-session ID", say): accepted,
// left out of the help, and left for Qt.
const char* const qtOptionsWithValue[] = {"platform",        "platformpluginpath",
                                          "platformtheme",   "plugin",
                                          "qwindowgeometry", "qwindowicon",
                                          "qwindowtitle",    "session",
                                          "display",         "name",
                                          "title",           "visual",
                                          "geometry",        "style",
                                          "stylesheet"};
// These take no value. An option that does belongs in the list above; here its value would count
// as a stray word and parse would refuse the whole command line.
const char* const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// The documented options are also kept in a list of their own, because QCommandLineParser does not
// hand back the options it was given.
struct Parser {
    QCommandLineParser parser;
    QList<QCommandLineOption> documented;

    Parser() {
        // Qt's options begin with one dash ("-platform"): single-dash words are
        // option names, never a row of one-letter options.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            QStringLiteral("Keeps everything you copy in a history and pastes any of it again.\n"
                           "Without options, runs in the tray of the X11 session; started again,\n"
                           "opens the clipboard bar of the one that runs."));
        // A third text names the option's value and is what makes it take one: the setup option
        // consumes the word after it, while settings is a plain flag. The order here is the order
        // in the help.
        documented = {
            QCommandLineOption({QStringLiteral("h"), helpOption},
                               QStringLiteral("Show these options and exit.")),
            QCommandLineOption({QStringLiteral("v"), versionOption},
                               QStringLiteral("Show the version and exit.")),
            QCommandLineOption(settingsOption,
                               QStringLiteral("Open the settings window: of the Pandelworth that runs, "
                                              "or of this one once it has started.")),
            QCommandLineOption(
                setupOption,
                QStringLiteral("Make or upgrade a sync server's tables as the database's owner "
                               "named by the libpq connection string CONNINFO, print what was "
                               "done and exit. Needs no display."),
                QStringLiteral("CONNINFO")),
            QCommandLineOption(
                accountOption,
                QStringLiteral("With --sync-server-setup: make the server's login role ROLE an "
                               "account that may sync. May be given more than once."),
                QStringLiteral("ROLE")),
            QCommandLineOption(
                limitOption,
                QStringLiteral("With --sync-server-setup: let each account have at most N "
                               "connections at once (20 unless given); accounts without a limit "
                               "get it too."),
                QStringLiteral("N")),
        };
        parser.addOptions(documented);
        for (const char* name : qtOptionsWithValue) {
            // The value name makes the parser consume the next word, so "-session 12ab" leaves no
            // stray "12ab". The description stays empty because the option is hidden.
            QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        for (const char* name : qtFlags) {
            // Names are matched whole, so the flag "sync" does not clash with "sync-server-setup".
            QCommandLineOption option(QString::fromLatin1(name), QString());
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
};

// Starts from a fresh request, so a refusal carries none of the values parse had gathered by then.
LaunchRequest invalid(const QString& why) {
    LaunchRequest request;
    request.kind = LaunchRequest::Kind::invalid;
    request.text = why;
    return request;
}

} // namespace

// Expects the program's name as the first element, as Qt's argument list has it; the parser skips
// that element.
LaunchRequest parse(const QStringList& arguments) {
    Parser parsing;
    QCommandLineParser& parser = parsing.parser;
    // Uses parse rather than process, which would print the error and end the program itself. It
    // fails on an unknown option or a missing value.
    if (!parser.parse(arguments))
        return invalid(parser.errorText());
    // The program takes options only, so a file name or a word left over from bad quoting is
    // refused rather than ignored.
    if (!parser.positionalArguments().isEmpty())
        return invalid(
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));

    LaunchRequest request;
    // Wins over the other options given with it, but an unknown option has already been refused
    // above.
    if (parser.isSet(helpOption)) {
        request.kind = LaunchRequest::Kind::help;
        request.text = helpText();
        return request;
    }
    if (parser.isSet(versionOption)) {
        request.kind = LaunchRequest::Kind::version;
        request.text = versionText();
        return request;
    }
    // Any of the three options leads here, so an account or a limit without a connection is
    // refused instead of starting the application.
    if (parser.isSet(setupOption) || parser.isSet(accountOption) || parser.isSet(limitOption)) {
        if (!parser.isSet(setupOption))
            return invalid(QStringLiteral("--%1 needs the server's connection: --%2 \"CONNINFO\" --%1 ROLE.")
                               .arg(accountOption, setupOption));
        // Reads all the values because value() would return just the last and hide a repetition.
        const QStringList connections = parser.values(setupOption);
        if (connections.size() > 1)
            return invalid(QStringLiteral("--%1 is given more than once.").arg(setupOption));
        // The list is not empty: the option is set, and parsing would have failed without a value.
        request.syncServerSetup.connectionString = connections.constFirst();
        request.syncServerSetup.accounts = parser.values(accountOption);
        // The parser accepts an empty value, as in "--sync-server-setup=", so it has to be caught
        // here.
        if (request.syncServerSetup.connectionString.isEmpty())
            return invalid(QStringLiteral("--%1 needs a connection string.").arg(setupOption));
        // QString() equals any empty string, so one empty role among several valid ones refuses
        // the request.
        if (request.syncServerSetup.accounts.contains(QString()))
            return invalid(QStringLiteral("--%1 needs a role's name.").arg(accountOption));
        if (parser.isSet(limitOption)) {
            bool number = false;
            const int limit = parser.value(limitOption).toInt(&number);
            // toInt clears the flag for text such as "2x" and for numbers too large for an int; 0
            // and negative numbers fail the range. A repeated limit is refused even if both values
            // agree.
            if (!number || limit < 1 || parser.values(limitOption).size() > 1)
                return invalid(
                    QStringLiteral("--%1 needs one number of connections, 1 or more.").arg(limitOption));
            request.syncServerSetup.connectionLimit = limit;
        }
        // Does not return here, so the fields below are filled for a setup request too.
        request.kind = LaunchRequest::Kind::syncServerSetup;
    }
    request.openSettings = parser.isSet(settingsOption);
    // value() gives an empty string for an absent option and the last value for a repeated one.
    request.platform = parser.value(QStringLiteral("platform"));
    request.display = parser.value(QStringLiteral("display"));
    return request;
}

QString helpText() {
    Parser parsing;
    QString text = parsing.parser.helpText();
    // Qt names the program by the path it was started with, or not at all
    // before an application object exists.
    const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
    // Everything before the first line break is replaced; the break itself is kept, so the rest of
    // Qt's text still starts on its own line.
    return QStringLiteral("Usage: %1 [options]").arg(programName) + text.mid(firstLineEnd);
}

QString versionText() {
    // BROVIK_VERSION has to be defined as a quoted string, since QStringLiteral accepts only a
    // literal.
    return QStringLiteral("Pandelworth %1\n").arg(QStringLiteral(BROVIK_VERSION));
}

QStringList documentedOptions() {
    QStringList names;
    // Binding the loop to the member keeps the whole temporary Parser alive until the loop ends.
    // Names come without dashes, short and long alike: "h", "help", "v", "version" and so on.
    for (const QCommandLineOption& option : Parser().documented)
        names += option.names();
    return names;
}

} // namespace brovik::CommandLine
