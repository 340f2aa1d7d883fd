#pragma once

#include "control/ControlCommand.h"
#include "session/OptionTable.h"

#include <QString>
#include <QStringList>

// The command line of quibbo-ctl: --control PATH, then a command and its arguments.
struct CtlOptions
{
    enum class Action
    {
        Run,
        Help,
        Version,
        Error
    };

    Action action = Action::Run;
    QString controlPath;
    ControlCommand command;
    QString errorText; // with Action::Error: one line, no program name

    // args: the process arguments after the program name.
    static CtlOptions parse(const QStringList &args);
    static OptionTable optionTable();
    // Usage printed by --help, ending with a newline.
    static QString helpText();
    static QString versionText();
};
