#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

// One request of the control socket, as quibbo-ctl's arguments give it and as it travels: one
// line of words separated by single blanks ("ban 127.0.0.2 60\n"). Both ends read it with the
// same rules, so what quibbo-ctl refuses as bad usage the server refuses too.
struct ControlCommand
{
    enum class Kind
    {
        Peers,     // peers
        Kick,      // kick ID
        Ban,       // ban ADDRESS [MINUTES]
        Unban,     // unban ADDRESS
        Bans,      // bans
        UndoClear, // undo-clear
        Rewind     // rewind TIME
    };

    static constexpr int DefaultBanMinutes = 60;
    static constexpr int MaxBanMinutes = 525600; // a year
    // The longest request line, its newline included.
    static constexpr int MaxLine = 256;

    Kind kind = Kind::Peers;
    int id = 0;                      // Kick
    QHostAddress address;            // Ban, Unban: canonical
    int minutes = DefaultBanMinutes; // Ban
    QString moment;                  // Rewind: as given, read by MomentText when it is run

    // The command from its words; nothing, with what is wrong in one line, for bad usage.
    static std::optional<ControlCommand> parse(const QStringList &words, QString *why);
    // From a request line without its newline.
    static std::optional<ControlCommand> parse(const QByteArray &line, QString *why);
    // The request line, newline included.
    QByteArray line() const;
    // Whether it changes the room (everything but the listings).
    bool changesRoom() const { return kind != Kind::Peers && kind != Kind::Bans; }

    // The commands with their arguments, one a line, for --help.
    static QStringList synopses();
};
