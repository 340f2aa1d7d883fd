#pragma once

#include "RoomFigures.h"

// The running totals of a room, kept by its parts where things happen and read as a whole
// through snapshot(). The relay adds once per delivery it relays, never per line or byte: an
// addition costs nothing next to the system calls of the same delivery.
class RoomCounters
{
public:
    // The complete lines of one delivery from a peer.
    void received(qint64 lines) { m_figures.linesReceived += quint64(lines); }
    // `lines` lines of `bytes` bytes in all, passed on to `recipients` peers.
    void delivered(qint64 lines, qint64 bytes, int recipients)
    {
        m_figures.deliveries += quint64(lines) * quint64(recipients);
        m_figures.bytesSent += quint64(bytes) * quint64(recipients);
    }
    // Bytes to peers that are no delivery: count lines, answers to pings.
    void sent(qint64 bytes) { m_figures.bytesSent += quint64(bytes); }
    // A newcomer's replay.
    void replayed(qint64 bytes)
    {
        m_figures.replayBytes += quint64(bytes);
        m_figures.bytesSent += quint64(bytes);
    }
    void cleared() { ++m_figures.clears; }
    void joined() { ++m_figures.joined; }
    void left() { ++m_figures.left; }
    void dropped(DropReason reason) { ++m_figures.dropped[reason]; }
    void turnedAway(TurnAwayReason reason) { ++m_figures.turnedAway[reason]; }
    // One round of saving the state, how long it took and whether every file was written.
    void saved(double seconds, bool succeeded);

    // Everything so far; the peers present are the session's to fill in.
    RoomFigures snapshot() const { return m_figures; }

private:
    RoomFigures m_figures;
};
