/*
 * Turns quibbo-ctl's arguments into a CtlOptions and builds its help and version text. parse and
 * helpText both use the table from optionTable, so the options accepted and the options shown come
 * from one list. The help's command list comes from ControlCommand::synopses, with each synopsis
 * given a sentence by describe. A problem is returned as an Error action carrying one line;
 * nothing is printed here.
 */
#include "CtlOptions.h"

#include "Version.h"
#include "session/ClearedFile.h"
#include "session/HelpText.h"
#include "session/ServerSettings.h"

#include <QCommandLineParser>

namespace {

const QString ControlOption = QStringLiteral("control");
const QString HelpOption = QStringLiteral("help");
const QString VersionOption = QStringLiteral("version");

// Every error path goes through this, so errorText is set only together with Action::Error.
CtlOptions failure(const QString &text)
{
    CtlOptions options;
    options.action = CtlOptions::Action::Error;
    options.errorText = text;
    return options;
}

// What each command does, by its synopsis.
QString describe(const QString &synopsis)
{
    // Matching is by prefix, so order matters: "bans" is tested before "ban", because every
    // synopsis that starts with "bans" also starts with "ban" and would otherwise get the ban
    // text.
    if (synopsis.startsWith(QLatin1String("peers")))
        return QStringLiteral("list the peers, one a line: id, kind (tcp, web or view), "
                              "address as host:port, time joined (UTC), lines sent, seconds "
                              "throttled");
    if (synopsis.startsWith(QLatin1String("kick")))
        return QStringLiteral("end the connection of the peer with that id");
    if (synopsis.startsWith(QLatin1String("bans")))
        return QStringLiteral("list the bans in force, one a line: address, and until when "
                              "(UTC)");
    if (synopsis.startsWith(QLatin1String("ban")))
        return QStringLiteral("end the peers of ADDRESS now and turn its new connections away "
                              "for MINUTES (default 60, at most 525600)");
    // "unban" does not start with "ban", so the earlier test cannot catch it.
    if (synopsis.startsWith(QLatin1String("unban")))
        return QStringLiteral("lift the ban on ADDRESS");
    if (synopsis.startsWith(QLatin1String("rewind")))
        return QStringLiteral("bring back the picture as it was at TIME, for everybody, from "
                              "the server's --journal: ISO-8601 UTC (2026-12-13T17:00:00Z) or "
                              "back from now (-30s, -10m, -2h, -1d)");
    // Any synopsis that no test above matched gets this text.
    return QStringLiteral("bring back the picture from before the latest Clear all, for "
                          "everybody (the last %1 are kept)")
        .arg(ClearedFile::Kept);
}

} // namespace

CtlOptions CtlOptions::parse(const QStringList &args)
{
    QCommandLineParser parser;
    optionTable().addTo(parser);
    // Everything after the command is its own: "ban ::1" is an address, not options.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // QCommandLineParser treats the first element as the program name, so one is put in front.
    // parse, unlike process, returns false on an error instead of exiting, which keeps the
    // one-line error and status 2 under main's control.
    if (!parser.parse(QStringList{QStringLiteral("quibbo-ctl")} + args))
        return failure(parser.errorText());

    CtlOptions options;
    // Help and version win over everything else, even when --control is missing or the command is
    // wrong.
    if (parser.isSet(HelpOption)) {
        options.action = Action::Help;
        return options;
    }
    if (parser.isSet(VersionOption)) {
        options.action = Action::Version;
        return options;
    }
    // value() would quietly take the last of several; a repeat is refused so it is never unclear
    // which server is meant.
    if (parser.values(ControlOption).size() > 1)
        return failure(QStringLiteral("--control given more than once"));
    if (!parser.isSet(ControlOption))
        return failure(QStringLiteral("--control PATH is needed: the server's control socket"));
    options.controlPath = parser.value(ControlOption);
    // "--control=" counts as set but gives an empty path, so it needs a test of its own.
    if (options.controlPath.isEmpty())
        return failure(QStringLiteral("--control needs a path"));
    QString why;
    // The positional arguments are the command and its arguments; ControlCommand::parse judges
    // them and fills why when it refuses.
    const std::optional<ControlCommand> command =
        ControlCommand::parse(parser.positionalArguments(), &why);
    if (!command)
        return failure(why);
    options.command = *command;
    return options;
}

OptionTable CtlOptions::optionTable()
{
    return OptionTable(
        {{QStringLiteral("Options"),
          {
              QCommandLineOption({QStringLiteral("h"), HelpOption},
                                 QStringLiteral("show this text and exit")),
              QCommandLineOption(VersionOption, QStringLiteral("show the version and exit")),
              QCommandLineOption(ControlOption,
                                 QStringLiteral("the control socket of the server "
                                                "(its --control PATH)"),
                                 QStringLiteral("PATH")),
          }}});
}

QString CtlOptions::helpText()
{
    const OptionTable table = optionTable();
    HelpText help(QStringLiteral("quibbo-ctl"));
    help.addUsage(table.synopsisOf(ControlOption) + QStringLiteral(" COMMAND [ARGUMENT]..."));
    help.addUsage(QStringLiteral("-h | --help | --version"));
    help.addParagraph(QStringLiteral(
        "Moderates a running Quibbo server (quibbo-server or quibbo --server started with "
        "--control PATH) through its control socket: lists its peers, ends one, bans an "
        "address, undoes a Clear all, rewinds the picture. Only the server's own user and root may "
        "use the socket. "
        "Exit status: 0 done, 1 the command failed (no such peer, nothing to undo, no journal, no "
        "server at "
        "PATH), 2 bad usage; a failure is told in one line on standard error."));
    QList<std::pair<QString, QString>> commands;
    // Each command ControlCommand lists gets an entry, so the help always shows the commands the
    // parser accepts.
    for (const QString &synopsis : ControlCommand::synopses())
        commands.append({synopsis, describe(synopsis)});
    help.addEntries(QStringLiteral("Commands"), commands);
    help.addOptions(table);
    return help.text();
}

QString CtlOptions::versionText()
{
    return QStringLiteral("quibbo-ctl ") + QLatin1String(QuibboVersion);
}
