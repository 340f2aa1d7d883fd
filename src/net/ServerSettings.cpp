/*
 * Declares the server's three command-line options and tells whether any of them was given. It
 * also reads their values into the settings, stopping at the first problem and returning it as one
 * line of text. wholeNumberIn() is the strict check behind --max-clients.
 */
#include "ServerSettings.h"

#include <QCommandLineParser>

#include <algorithm>

namespace {

const QString StateOption = QStringLiteral("state");
const QString MaxClientsOption = QStringLiteral("max-clients");
const QString ReplayOption = QStringLiteral("replay");

} // namespace

QList<QCommandLineOption> ServerSettings::options()
{
    // None of the options has a description; each takes one value, shown as dir, n and mode.
    return {
        QCommandLineOption(StateOption, QString(), QStringLiteral("dir")),
        QCommandLineOption(MaxClientsOption, QString(), QStringLiteral("n")),
        QCommandLineOption(ReplayOption, QString(), QStringLiteral("mode")),
    };
}

bool ServerSettings::anySet(const QCommandLineParser &parser)
{
    return parser.isSet(StateOption) || parser.isSet(MaxClientsOption) ||
           parser.isSet(ReplayOption);
}

QString ServerSettings::read(const QCommandLineParser &parser)
{
    // Repeats are caught first, because value() would otherwise quietly take only the last of
    // them.
    for (const QString &name : {StateOption, MaxClientsOption, ReplayOption}) {
        if (parser.values(name).size() > 1)
            return QStringLiteral("--%1 given more than once").arg(name);
    }
    // A field whose option is absent keeps the value it already had.
    if (parser.isSet(StateOption)) {
        stateDir = parser.value(StateOption);
        if (stateDir.isEmpty())
            return QStringLiteral("--state needs a folder");
    }
    if (parser.isSet(MaxClientsOption)) {
        const QString text = parser.value(MaxClientsOption);
        // The low bound of 1 means that 0 (no cap) cannot be asked for here; -1 marks a rejected
        // text.
        maxClients = wholeNumberIn(text, 1, 100000000);
        if (maxClients < 0)
            return QStringLiteral("invalid --max-clients '%1': expected a whole number of at "
                                  "least 1")
                .arg(text);
    }
    if (parser.isSet(ReplayOption)) {
        const QString text = parser.value(ReplayOption);
        const std::optional<ReplayMode> mode = replayModeFromText(text);
        if (!mode)
            return QStringLiteral("invalid --replay '%1': expected lines or picture").arg(text);
        replay = *mode;
    }
    return QString();
}

int wholeNumberIn(const QString &text, int low, int high)
{
    // Allowing at most nine digits keeps toInt() within int before the range check; leading zeros
    // pass, so "007" gives 7.
    if (text.isEmpty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return -1;
    const int value = text.toInt();
    return value >= low && value <= high ? value : -1;
}
