/*
 * Turns the process arguments into a StartupOptions: help, version, an error line, or a role with
 * a host and a port. parse picks the form from the first argument. The legacy form joins all
 * arguments and compares the whole text. The named form runs QCommandLineParser over
 * optionTable(), which helpText also lists, so what is parsed and what is documented come from one
 * table. Server-only settings are read into the inherited ServerSettings, and every refusal
 * becomes Action::Error through failure.
 */
#include "StartupOptions.h"
#include "Version.h"
#include "session/HelpText.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {
// These are the long names of the named options; the same strings build optionTable and are asked
// of the parser.
const QString ServerOption = QStringLiteral("server");
const QString HostOption = QStringLiteral("host");
const QString PortOption = QStringLiteral("port");
const QString HelpOption = QStringLiteral("help");
const QString VersionOption = QStringLiteral("version");

// What a client that gives server options is told, naming those it gave: "--control needs
// --server", "--state and --web need --server".
QString needsServerText(const QCommandLineParser &parser)
{
    // Collects each server option the line set, under its first name, in the order
    // ServerSettings::options() lists them. Example: three set give "--a, --b and --c need
    // --server".
    QStringList names;
    for (const QCommandLineOption &option : ServerSettings::options()) {
        if (parser.isSet(option.names().first()))
            names << QLatin1String("--") + option.names().first();
    }
    if (names.size() == 1)
        return names.first() + QLatin1String(" needs --server");
    const QString last = names.takeLast();
    return names.join(QLatin1String(", ")) + QLatin1String(" and ") + last +
           QLatin1String(" need --server");
}

} // namespace

StartupOptions StartupOptions::parse(const QStringList &args)
{
    // No host name starts with "-", so a lone "-h" can only ask for help.
    if (!args.isEmpty() &&
        (args.first().startsWith(QLatin1String("--")) || args.first() == QLatin1String("-h")))
        return parseNamed(args);
    // The legacy rule compares the whole argument text; blanks inside it matter.
    return parseLegacy(args.join(QLatin1Char(' ')));
}

// Example: the arguments "my" and "host" arrive here as "my host" and become the host name as a
// whole. Port stays at 1300 in every legacy case.
StartupOptions StartupOptions::parseLegacy(const QString &text)
{
    StartupOptions options;
    // No arguments at all leave role at None, so main opens the settings dialog first.
    if (text.isEmpty())
        return options;
    if (text == QLatin1String("/S") || text == QLatin1String("/s")) {
        options.role = RoleChoice::Server;
        options.Mode = ::Role::Server;
        return options;
    }
    options.role = RoleChoice::Client;
    options.Mode = ::Role::Client;
    options.Server = text;
    return options;
}

StartupOptions StartupOptions::parseNamed(const QStringList &args)
{
    QCommandLineParser parser;
    optionTable().addTo(parser);
    // The parser skips the first entry as the program name.
    if (!parser.parse(QStringList{QStringLiteral("quibbo")} + args))
        return failure(parser.errorText());

    StartupOptions options;
    // Asking for help or the version is answered whatever else the line holds, once it parses.
    if (parser.isSet(HelpOption)) {
        options.action = Action::Help;
        return options;
    }
    if (parser.isSet(VersionOption)) {
        options.action = Action::Version;
        return options;
    }
    // This check comes after help and version, so "--help extra" still prints the help.
    if (!parser.positionalArguments().isEmpty())
        return failure(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    const bool server = parser.isSet(ServerOption);
    if (parser.isSet(PortOption)) {
        // A server may let the system pick its port (0); nothing can be joined on port 0.
        const QString text = parser.value(PortOption);
        // The lower bound depends on --server. A negative result counts as a refusal, and the
        // message names the same bound: 0 for a server, 1 for a client.
        const int port = wholeNumberIn(text, server ? 0 : 1, 65535);
        if (port < 0)
            return failure(QStringLiteral("invalid port '%1': expected a number from %2 to 65535")
                               .arg(text)
                               .arg(server ? 0 : 1));
        options.Port = port;
    }
    const bool host = parser.isSet(HostOption);
    // This is checked after the port, so a bad port is reported before this conflict.
    if (server && host)
        return failure(QStringLiteral("--server and --host exclude each other"));
    if (server) {
        options.role = RoleChoice::Server;
        options.Mode = ::Role::Server;
        // A non-empty text from read is the refusal for a server setting; it is reported as it
        // stands.
        const QString wrong = options.read(parser);
        if (!wrong.isEmpty())
            return failure(wrong);
    } else if (ServerSettings::anySet(parser)) {
        return failure(needsServerText(parser));
    } else if (host) {
        options.Server = parser.value(HostOption);
        if (options.Server.isEmpty())
            return failure(QStringLiteral("--host needs a host name"));
        options.role = RoleChoice::Client;
        options.Mode = ::Role::Client;
    }
    return options;
}

// Every other field keeps its default; main prints errorText after "quibbo: " and exits with
// status 2.
StartupOptions StartupOptions::failure(const QString &text)
{
    StartupOptions options;
    options.action = Action::Error;
    options.errorText = text;
    return options;
}

OptionTable StartupOptions::optionTable()
{
    // The parser and --help both use this table, so an option added here is parsed and listed at
    // once.
    return OptionTable({
        {QStringLiteral("Options"),
         {
             QCommandLineOption({QStringLiteral("h"), HelpOption},
                                QStringLiteral("show this text and exit")),
             QCommandLineOption(VersionOption, QStringLiteral("show the version and exit")),
             QCommandLineOption(ServerOption, QStringLiteral("serve: take clients and draw with "
                                                             "them")),
             QCommandLineOption(HostOption, QStringLiteral("join the server on host NAME"),
                                QStringLiteral("NAME")),
             QCommandLineOption(PortOption,
                                QStringLiteral("the port to serve on or to join, 1 to 65535 "
                                               "(default 1300); with --server 0 takes any "
                                               "free port, which the log names"),
                                QStringLiteral("N")),
         }},
        // The title says what they need: the options themselves are quibbo-server's too.
        {QStringLiteral("Server options (with --server)"), ServerSettings::options()},
    });
}

QString StartupOptions::helpText()
{
    const OptionTable table = optionTable();
    // The port is wrapped in brackets because it is optional in both the server usage line and the
    // client usage line.
    const QString port = QLatin1Char('[') + table.synopsisOf(PortOption) + QLatin1Char(']');
    HelpText help(QStringLiteral("quibbo"));
    help.addUsage(QStringLiteral("[/S | HOST]"));
    help.addUsage(table.synopsisOf(ServerOption) + QLatin1Char(' ') + port +
                  QLatin1String(" [SERVER OPTION]..."));
    help.addUsage(table.synopsisOf(HostOption) + QLatin1Char(' ') + port);
    QStringList answers;
    // Splitting at ", " turns each name that synopsisOf lists into its own alternative, and the
    // line joins all of them with " | ".
    for (const QString &name : {HelpOption, VersionOption})
        answers << table.synopsisOf(name).split(QLatin1String(", "));
    help.addUsage(answers.join(QLatin1String(" | ")));
    help.addParagraph(QStringLiteral(
        "Quibbo, a drawing chat: a few people draw on one shared picture over the network. "
        "Without arguments the connection settings dialog opens first; the window follows when "
        "it is closed."));
    help.addParagraph(QStringLiteral(
        "A command line whose first argument neither starts with -- nor is -h is taken whole: "
        "exactly /S or /s serves on port 1300, anything else is the host name of the server to "
        "join on port 1300."));
    help.addOptions(table);
    return help.text();
}

QString StartupOptions::versionText()
{
    // The version constant is plain ASCII text, read here as Latin-1.
    return QStringLiteral("quibbo ") + QLatin1String(QuibboVersion);
}
