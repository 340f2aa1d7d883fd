#include "ServerOptions.h"

#include "Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

const QString PortOption = QStringLiteral("port");
const QString ListenOption = QStringLiteral("listen");
const QString HelpOption = QStringLiteral("help");
const QString VersionOption = QStringLiteral("version");

} // namespace

ServerOptions ServerOptions::parse(const QStringList &args)
{
    QCommandLineParser parser;
    parser.addOptions({
        QCommandLineOption(PortOption, QString(), QStringLiteral("n")),
        QCommandLineOption(ListenOption, QString(), QStringLiteral("address")),
        QCommandLineOption(HelpOption),
        QCommandLineOption(VersionOption),
    });
    parser.addOptions(ServerSettings::options());
    if (!parser.parse(QStringList{QStringLiteral("quibbo-server")} + args))
        return failure(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return failure(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    ServerOptions options;
    if (parser.isSet(HelpOption)) {
        options.action = Action::Help;
        return options;
    }
    if (parser.isSet(VersionOption)) {
        options.action = Action::Version;
        return options;
    }
    for (const QString &name : {PortOption, ListenOption}) {
        if (parser.values(name).size() > 1)
            return failure(QStringLiteral("--%1 given more than once").arg(name));
    }
    if (parser.isSet(PortOption)) {
        const QString text = parser.value(PortOption);
        options.port = wholeNumberIn(text, 1, 65535);
        if (options.port < 0)
            return failure(
                QStringLiteral("invalid port '%1': expected a number from 1 to 65535").arg(text));
    }
    if (parser.isSet(ListenOption)) {
        const QString text = parser.value(ListenOption);
        if (!options.listen.setAddress(text))
            return failure(QStringLiteral("invalid --listen '%1': expected an IPv4 or IPv6 "
                                          "address such as 127.0.0.1 or ::")
                               .arg(text));
    }
    const QString wrong = options.read(parser);
    if (!wrong.isEmpty())
        return failure(wrong);
    return options;
}

ServerOptions ServerOptions::failure(const QString &text)
{
    ServerOptions options;
    options.action = Action::Error;
    options.errorText = text;
    return options;
}

QString ServerOptions::helpText()
{
    return QStringLiteral(
        "Usage: quibbo-server [--port N] [--listen ADDRESS] [--state DIR] [--max-clients N]\n"
        "                     [--replay lines|picture] [--web PORT [--web-origin ORIGIN]]\n"
        "\n"
        "Quibbo's server without a window: relays the strokes of its clients, replays the\n"
        "latest 501 lines to newcomers and logs what happens on stderr.\n"
        "  --port N           port to listen on, 1 to 65535 (default 1300)\n"
        "  --listen ADDRESS   listen on this address only (default every IPv4 and IPv6\n"
        "                     address)\n"
        "  --state DIR        keep the picture and the replay in DIR across restarts\n"
        "  --max-clients N    take at most N clients at a time (default no cap)\n"
        "  --replay MODE      what a newcomer gets: lines, the latest 501 lines (default),\n"
        "                     or picture, the whole picture drawn so far\n"
        "  --web PORT         serve the page that joins from a browser on PORT\n"
        "                     (http://HOST:PORT/, default off)\n"
        "  --web-origin ORIGIN\n"
        "                     let pages of ORIGIN (https://draw.example.org) join too;\n"
        "                     repeatable (default: the page's own origin only)\n"
        "  --help             show this text\n"
        "  --version          show the version\n"
        "\n"
        "SIGTERM or SIGINT saves the state and ends the server with status 0.\n"
        "QT_LOGGING_RULES filters the log: categories quibbo.server, quibbo.peer, "
        "quibbo.state.\n");
}

QString ServerOptions::versionText()
{
    return QStringLiteral("quibbo-server ") + QLatin1String(QuibboVersion);
}
