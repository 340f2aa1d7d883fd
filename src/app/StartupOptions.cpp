#include "StartupOptions.h"
#include "Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {
const QString ServerOption = QStringLiteral("server");
const QString HostOption = QStringLiteral("host");
const QString PortOption = QStringLiteral("port");
const QString HelpOption = QStringLiteral("help");
const QString VersionOption = QStringLiteral("version");
} // namespace

StartupOptions StartupOptions::parse(const QStringList &args)
{
    if (!args.isEmpty() && args.first().startsWith(QLatin1String("--")))
        return parseNamed(args);
    // The legacy rule compares the whole argument text; blanks inside it matter.
    return parseLegacy(args.join(QLatin1Char(' ')));
}

StartupOptions StartupOptions::parseLegacy(const QString &text)
{
    StartupOptions options;
    if (text.isEmpty())
        return options;
    if (text == QLatin1String("/S") || text == QLatin1String("/s")) {
        options.role = Role::Server;
        options.Mode = 1;
        return options;
    }
    options.role = Role::Client;
    options.Mode = 0;
    options.Server = text;
    return options;
}

StartupOptions StartupOptions::parseNamed(const QStringList &args)
{
    QCommandLineParser parser;
    parser.addOptions({
        QCommandLineOption(ServerOption),
        QCommandLineOption(HostOption, QString(), QStringLiteral("name")),
        QCommandLineOption(PortOption, QString(), QStringLiteral("n")),
        QCommandLineOption(HelpOption),
        QCommandLineOption(VersionOption),
    });
    parser.addOptions(ServerSettings::options());
    // The parser skips the first entry as the program name.
    if (!parser.parse(QStringList{QStringLiteral("quibbo")} + args))
        return failure(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return failure(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    StartupOptions options;
    if (parser.isSet(HelpOption)) {
        options.action = Action::Help;
        return options;
    }
    if (parser.isSet(VersionOption)) {
        options.action = Action::Version;
        return options;
    }
    if (parser.isSet(PortOption)) {
        const QString text = parser.value(PortOption);
        const int port = wholeNumberIn(text, 1, 65535);
        if (port < 0)
            return failure(
                QStringLiteral("invalid port '%1': expected a number from 1 to 65535").arg(text));
        options.Port = port;
    }
    const bool server = parser.isSet(ServerOption);
    const bool host = parser.isSet(HostOption);
    if (server && host)
        return failure(QStringLiteral("--server and --host exclude each other"));
    if (server) {
        options.role = Role::Server;
        options.Mode = 1;
        const QString wrong = options.read(parser);
        if (!wrong.isEmpty())
            return failure(wrong);
    } else if (ServerSettings::anySet(parser)) {
        return failure(QStringLiteral(
            "--state, --max-clients, --replay, --web and --web-origin need --server"));
    } else if (host) {
        options.Server = parser.value(HostOption);
        if (options.Server.isEmpty())
            return failure(QStringLiteral("--host needs a host name"));
        options.role = Role::Client;
        options.Mode = 0;
    }
    return options;
}

StartupOptions StartupOptions::failure(const QString &text)
{
    StartupOptions options;
    options.action = Action::Error;
    options.errorText = text;
    return options;
}

QString StartupOptions::helpText()
{
    return QStringLiteral(
        "Usage: quibbo [/S | HOST]\n"
        "       quibbo --server [--port N] [--state DIR] [--max-clients N]\n"
        "                       [--replay lines|picture] [--web PORT [--web-origin ORIGIN]]\n"
        "       quibbo --host NAME [--port N]\n"
        "\n"
        "Quibbo, a drawing chat. Without arguments the connection settings dialog opens\n"
        "first; the window follows when it is closed.\n"
        "  /S, /s       serve on port 1300\n"
        "  HOST         connect to HOST on port 1300 (the whole argument text is the host)\n"
        "  --server     serve\n"
        "  --host NAME  connect to NAME\n"
        "  --port N     port to serve on or connect to, 1 to 65535 (default 1300)\n"
        "  --state DIR  with --server: keep the picture and the replay in DIR across restarts\n"
        "  --max-clients N\n"
        "               with --server: take at most N clients at a time (default no cap)\n"
        "  --replay MODE\n"
        "               with --server: what a newcomer gets: lines, the latest 501 lines\n"
        "               (default), or picture, the whole picture drawn so far\n"
        "  --web PORT   with --server: serve the page that joins from a browser on PORT\n"
        "               (http://HOST:PORT/, default off)\n"
        "  --web-origin ORIGIN\n"
        "               with --web: let pages of ORIGIN (https://draw.example.org) join too;\n"
        "               repeatable (default: the page's own origin only)\n"
        "  --help       show this text\n"
        "  --version    show the version\n");
}

QString StartupOptions::versionText()
{
    return QStringLiteral("quibbo ") + QLatin1String(QuibboVersion);
}
