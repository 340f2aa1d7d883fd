/*
 * Turns quibbo-server's arguments into a ServerOptions whose action says what to do. parse checks
 * in a fixed order: the Qt parser over optionTable, then help and version, positional arguments
 * and repeated options, the port, listen and log-format values, the inherited ServerSettings
 * options through read, and last the timelapse options, which exclude every server option. Any
 * failure returns at once through failure with one line of text, and the later checks do not run.
 * optionTable serves both the parser and helpText, so --help lists exactly what parse accepts.
 */
#include "ServerOptions.h"

#include "Version.h"
#include "session/HelpText.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>

namespace {

const QString PortOption = QStringLiteral("port");
const QString ListenOption = QStringLiteral("listen");
const QString LogFormatOption = QStringLiteral("log-format");
const QString HelpOption = QStringLiteral("help");
const QString VersionOption = QStringLiteral("version");

} // namespace

ServerOptions ServerOptions::parse(const QStringList &args)
{
    QCommandLineParser parser;
    optionTable().addTo(parser);
    // The parser takes the first item as the program name, so a name is put in front of args.
    if (!parser.parse(QStringList{QStringLiteral("quibbo-server")} + args))
        return failure(parser.errorText());

    ServerOptions options;
    // Asking for help or the version is answered whatever else the line holds, once it parses.
    if (parser.isSet(HelpOption)) {
        options.action = Action::Help;
        return options;
    }
    if (parser.isSet(VersionOption)) {
        options.action = Action::Version;
        return options;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // QCommandLineParser::value returns only the last of repeated values, so a repeat is refused
    // instead of silently dropping the earlier ones.
    for (const QString &name : {PortOption, ListenOption, LogFormatOption}) {
        if (parser.values(name).size() > 1)
            return failure(QStringLiteral("--%1 given more than once").arg(name));
    }
    if (parser.isSet(PortOption)) {
        const QString text = parser.value(PortOption);
        // A negative result marks text that is not a whole number from 0 to 65535; 0 itself is
        // accepted.
        options.port = wholeNumberIn(text, 0, 65535);
        if (options.port < 0)
            return failure(
                QStringLiteral("invalid port '%1': expected a number from 0 to 65535").arg(text));
    }
    if (parser.isSet(ListenOption)) {
        const QString text = parser.value(ListenOption);
        // setAddress takes a literal IPv4 or IPv6 address, so a host name fails here.
        if (!options.listen.setAddress(text))
            return failure(QStringLiteral("invalid --listen '%1': expected an IPv4 or IPv6 "
                                          "address such as 127.0.0.1 or ::")
                               .arg(text));
    }
    if (parser.isSet(LogFormatOption)) {
        const QString text = parser.value(LogFormatOption);
        if (text == QLatin1String("text"))
            options.logFormat = ServerLog::Format::Text;
        else if (text == QLatin1String("json"))
            options.logFormat = ServerLog::Format::Json;
        else
            return failure(
                QStringLiteral("invalid --log-format '%1': expected text or json").arg(text));
    }
    // The inherited ServerSettings options; read returns an empty string when they are valid.
    const QString wrong = options.read(parser);
    if (!wrong.isEmpty())
        return failure(wrong);
    // The timelapse options are read with the current time in milliseconds since the epoch.
    const QString timelapse = options.timelapse.read(parser, QDateTime::currentMSecsSinceEpoch());
    if (!timelapse.isEmpty())
        return failure(timelapse);
    if (options.timelapse.wanted) {
        // --log-format is not in this check, so a timelapse may still choose its log format.
        if (ServerSettings::anySet(parser) || parser.isSet(PortOption) ||
            parser.isSet(ListenOption))
            return failure(QStringLiteral("--timelapse writes a file and starts no server: it "
                                          "takes no server options"));
        options.action = Action::Timelapse;
    }
    return options;
}

ServerOptions ServerOptions::failure(const QString &text)
{
    // Every other field keeps its default.
    ServerOptions options;
    options.action = Action::Error;
    options.errorText = text;
    return options;
}

OptionTable ServerOptions::optionTable()
{
    QList<QCommandLineOption> options{
        QCommandLineOption({QStringLiteral("h"), HelpOption},
                           QStringLiteral("show this text and exit")),
        QCommandLineOption(VersionOption, QStringLiteral("show the version and exit")),
        QCommandLineOption(PortOption,
                           QStringLiteral("the port to listen on, 1 to 65535 (default 1300); "
                                          "0 takes any free port, which the log names"),
                           QStringLiteral("N")),
        QCommandLineOption(ListenOption,
                           QStringLiteral("listen on this address only (default every IPv4 "
                                          "and IPv6 address)"),
                           QStringLiteral("ADDRESS")),
        QCommandLineOption(LogFormatOption,
                           QStringLiteral("the log on stderr as text lines (the default) or as "
                                          "one JSON object a line (json) for log shippers"),
                           QStringLiteral("text|json")),
    };
    // The ServerSettings options join the first group, so they are both parsed and listed under
    // Options.
    options += ServerSettings::options();
    // Two groups, each under its own heading in the help: the server's options and the timelapse
    // ones.
    return OptionTable({{QStringLiteral("Options"), options},
                        {QStringLiteral("Timelapse (writes a file from a journal and exits)"),
                         TimelapseOptions::options()}});
}

QString ServerOptions::helpText()
{
    HelpText help(QStringLiteral("quibbo-server"));
    help.addUsage(QStringLiteral("[OPTION]..."));
    help.addParagraph(QStringLiteral(
        "Quibbo's server without a window: relays the strokes of its clients, replays the "
        "latest 501 lines to newcomers and logs what happens on stderr (QT_LOGGING_RULES "
        "filters the log: categories quibbo.server, quibbo.peer, quibbo.state). SIGTERM or "
        "SIGINT saves the state and ends the server with status 0. With --timelapse it "
        "starts no server: it writes a video, a GIF or PNG frames of a journal's span and exits "
        "with 0, 1 when it cannot (no journal, nothing in the span, the file cannot be "
        "written), 2 for bad options."));
    // The same table that parse gives the parser.
    help.addOptions(optionTable());
    return help.text();
}

QString ServerOptions::versionText()
{
    // QuibboVersion is appended as Latin-1.
    return QStringLiteral("quibbo-server ") + QLatin1String(QuibboVersion);
}
