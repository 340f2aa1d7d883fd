#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <vector>

#include "HistoryRing.h"
#include "Role.h"

class NewcomerReplay;
class RelayRun;
class SocketArray;

// Every line that leaves this copy: own lines to the peers (SockSend), received lines to the
// other clients (SockRelay), the ring to a newcomer (HistorySend), and the pong answer. The
// server records what it sends and relays. Sends are queued by the sockets and handed to the
// system once a batch of them is done, so nothing here waits or yields; a slot whose unsent
// bytes then pass the output limit is reported, never waited for. What is left of a
// newcomer's replay does not count: the ring bounds it, and it may well exceed the limit.
// Replays and large relays are shared between slots, not copied; all unsent bytes together
// are held to the output budget, by reporting the slots that hold the most. A browser's slot
// (SpeaksWebSocket) gets the same lines as text frames: a relayed run or a sent line is framed
// once and the frame shared by every browser; browsers' unsent bytes count in the budget too.
class SlotSender : public QObject
{
    Q_OBJECT
public:
    explicit SlotSender(SocketArray &sockets, QObject *parent = nullptr);

    // Sends go to slot 0 on a client; to every client, recorded in the ring, on a server.
    Role role() const { return m_role; }
    void setRole(Role role) { m_role = role; }
    bool isServer() const { return m_role == Role::Server; }

    // The server's most recent lines.
    HistoryRing &history() { return m_history; }
    const HistoryRing &history() const { return m_history; }

    // A server slot with more unsent bytes after its replay than this is reported.
    qint64 outputLimit() const { return m_outputLimit; }
    void setOutputLimit(qint64 bytes) { m_outputLimit = bytes; }
    // All unsent bytes together; past it the slots that hold the most are reported.
    qint64 outputBudget() const { return m_outputBudget; }
    void setOutputBudget(qint64 bytes) { m_outputBudget = bytes; }

    // Where a server records what it sends: as a new entry, or in place of the newest one.
    enum class RingPlace
    {
        NewEntry,
        ReplaceNewest
    };
    // The sends tell how much went out (slots or bytes), for the room's figures.
    // SockSend: the slots the line went to.
    int SockSend(const QByteArray &line, RingPlace place = RingPlace::NewEntry);
    // Records the line in the server's ring only, where SockSend would.
    void record(const QByteArray &line, RingPlace place);
    // Every line of the run to every client but the one it came from (SockRelay), recorded:
    // one write per client, the same bytes and order. The clients it went to.
    int SockRelay(const RelayRun &run, int from);
    // The bytes of the newcomer's replay; 0 when it got none.
    qint64 HistorySend(int slot);
    // The parts to every client, shared and never copied, as a newcomer's replay is sent (outside
    // the output limit: what they hold bounds them); not recorded.
    void SendReplayToAll(const QList<QByteArray> &parts);
    // With a replay of its own (a picture's, bounded by its size like the ring), a newcomer
    // gets that in place of the ring; null (the default) replays the ring.
    void setNewcomerReplay(NewcomerReplay *replay) { m_replay = replay; }
    void HistoryClear();
    // Sends straight to one slot: not recorded, not to the others (a browser's slot gets it
    // as one text frame). False when it is not connected.
    bool SendTo(int slot, QByteArrayView data);
    // As SendTo, sharing `buffer` for a large rest instead of copying it.
    bool SendTo(int slot, const QByteArray &buffer, qsizetype from, qsizetype length);

    // Sends between BeginBatch and the matching EndBatch go out together at its end (one
    // system call per slot instead of one per line).
    void BeginBatch() { ++m_batchDepth; }
    void EndBatch();

signals:
    // Slot's unsent bytes passed the output limit; it is still open when this is emitted.
    void outputOverflow(int slot);
    // All unsent bytes together passed the output budget; the slot is one of those holding
    // the most, and is still open when this is emitted.
    void budgetExceeded(int slot);

private:
    // The ring's replay as text frames, made once per state of the ring for every browser
    // newcomer until the next change (which lets it go first, so the lines it shares count as
    // gone from the ring only while a newcomer's queue still holds them).
    QList<QByteArray> framedReplay();
    void forgetFramedReplay() { m_framedReplay.clear(); }
    // The bytes as they are (a frame already, for a browser), shared.
    bool sendBytes(int slot, const QByteArray &buffer, qsizetype from, qsizetype length);
    void flushWritten();
    void noteWritten(int slot);
    void checkBudget();

    SocketArray &m_slots;
    Role m_role = Role::Client;
    HistoryRing m_history;
    qint64 m_outputLimit = 8 * 1024 * 1024;
    qint64 m_outputBudget = qint64(256) * 1024 * 1024;
    int m_batchDepth = 0;
    NewcomerReplay *m_replay = nullptr;
    QList<QByteArray> m_framedReplay;
    quint64 m_framedVersion = 0;
    bool m_queued = false;         // some slot of this batch kept unsent bytes
    std::vector<int> m_written;    // slots sent to in this batch
    std::vector<char> m_isWritten; // by slot: listed in m_written
};
