#pragma once

#include "ServerLog.h"
#include "TimelapseOptions.h"
#include "session/OptionTable.h"
#include "session/ServerSettings.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

// The command line of quibbo-server. Every option is named; there are no positional
// arguments.
class ServerOptions : public ServerSettings
{
public:
    enum class Action
    {
        Run,
        Help,
        Version,
        Error,
        Timelapse // make a timelapse from a journal and exit
    };

    // No window: only a state folder or picture replays make this server draw.
    ServerOptions() { window = false; }

    Action action = Action::Run;
    int port = 1300;
    QHostAddress listen{QHostAddress::Any}; // every IPv4 and IPv6 address
    QString errorText;                      // with Action::Error: one line, no program name
    ServerLog::Format logFormat = ServerLog::Format::Text;
    TimelapseOptions timelapse; // with Action::Timelapse

    // args: the process arguments after the program name.
    static ServerOptions parse(const QStringList &args);
    // Every option with its description: what the parser takes and --help lists.
    static OptionTable optionTable();
    // Usage text printed by --help, ending with a newline.
    static QString helpText();
    static QString versionText();

private:
    static ServerOptions failure(const QString &text);
};
