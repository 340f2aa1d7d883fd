#pragma once

#include <QByteArray>

// What the status line shows, as the room reports it; the window puts it into words.
struct RoomStatus
{
    enum class Kind
    {
        Waiting,      // listening for clients, or connecting to the server
        Connected,    // a client's connection is up
        Disconnected, // the connection or the listening has ended
        Count         // the participant count is known
    };

    Kind kind = Kind::Waiting;
    // With Count: the count as text, exactly as a "300" line carried it (it is shown, never
    // read as a number), or the server's own count in decimal.
    QByteArray count;

    static RoomStatus of(Kind kind) { return {kind, {}}; }
    static RoomStatus counted(const QByteArray &count) { return {Kind::Count, count}; }
    bool operator==(const RoomStatus &other) const
    {
        return kind == other.kind && count == other.count;
    }
};
