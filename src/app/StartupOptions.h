#pragma once

#include "net/Role.h"
#include "session/OptionTable.h"
#include "session/ServerSettings.h"

#include <QString>
#include <QStringList>

// What the command line asks for. Two forms are understood: the legacy whole-text rule (empty,
// "/S" or "/s", or a host name) and, when the first argument starts with "--" or is "-h",
// named options.
class StartupOptions : public ServerSettings
{
public:
    enum class Action
    {
        Run,
        Help,
        Version,
        Error
    };
    enum class RoleChoice
    {
        None,
        Server,
        Client
    }; // None: no role chosen yet, wait for the user

    Action action = Action::Run;
    RoleChoice role = RoleChoice::None;
    ::Role Mode = ::Role::Client; // the role the session starts in
    QString Server;
    int Port = 1300;
    QString errorText; // set with Action::Error, one line without the program name

    // args: the process arguments after the program name, as the process got them.
    static StartupOptions parse(const QStringList &args);

    // The named options with their descriptions: what the parser takes and --help lists.
    static OptionTable optionTable();
    // Usage text printed by --help, ending with a newline.
    static QString helpText();
    // The line printed by --version, without a newline.
    static QString versionText();

private:
    static StartupOptions parseLegacy(const QString &text);
    static StartupOptions parseNamed(const QStringList &args);
    static StartupOptions failure(const QString &text);
};
