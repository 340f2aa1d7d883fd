#pragma once

#include "DropReason.h"
#include "FlowLimiter.h"
#include "PeerKind.h"
#include "Refusal.h"
#include "ReplayMode.h"
#include "RoomCounters.h"
#include "RoomStatus.h"
#include "net/Role.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

struct WebSocketLink;
class BanList;
class Canvas;
class ClearUndo;
class ConnectionControl;
class FlowGate;
class HistoryRing;
class IdleWatch;
class Journal;
class Picture;
class QHostAddress;
class KeepAlive;
class PeerTable;
class PictureNewcomerReplay;
class ReceiveDispatcher;
class SlotSender;
class SocketArray;

// The room's connections: role, host and port, starting and ending connections, sending own
// lines, Clear all, and the rules a server keeps (accepting, counting, relaying, replaying
// to newcomers, bounds). Received lines are drawn on the canvas given here. Status and
// failures come back as typed signals; nothing here opens a window or blocks.
class Network : public QObject
{
    Q_OBJECT
public:
    explicit Network(Canvas &canvas, QObject *parent = nullptr);
    ~Network() override;

    // Role, host and port take effect at the next SockStart.
    Role role() const;
    void setRole(Role role);
    QString Server() const { return m_server; } // host a client connects to
    void setServer(const QString &host) { m_server = host; }
    int Port() const { return m_port; } // 1..65535; a server given 0 takes a free port
    void setPort(int port) { m_port = port; }

    void SockStart();
    void SockEnd(int index);
    void SockSend(const QByteArray &line);
    void HistoryClear();
    void ClearAll();   // canvas cleared, "100 Cls" sent, ring emptied on the server
    void Disconnect(); // the File menu's Disconnect
    void Unload();     // the window closes: every slot ended
    int ConnCount() const;
    quint16 ListeningPort() const; // the port slot 0 listens on; 0 when not listening

    // Server settings, taken by the next SockStart or accept.
    void setListenAddress(const QHostAddress &address); // default: every IPv4 and IPv6 address
    void setMaxClients(int clients);                    // 0: no cap
    // A peer that sends nothing for this long is ended; 0: never.
    void setIdleTimeout(int seconds);
    // The ring as it stands, and putting a saved one back (a restart keeps the room).
    const HistoryRing &historyRing() const;
    void restoreHistory(const HistoryRing &ring);
    ReplayMode replayMode() const;
    void setReplayMode(ReplayMode mode); // Lines unless set; the ring is kept either way
    // A connected stream descriptor from another front door (the browser gateway), taken
    // exactly like a TCP connection the server has just accepted: counted, replayed, relayed
    // and bounded the same. The descriptor is ours from here on; `origin` says who it is.
    // True when a slot took it; false when refused (not listening, --max-clients reached, or
    // the room's rules).
    bool takeConnection(int descriptor, const PeerOrigin &origin,
                        const WebSocketLink *link = nullptr);
    // Who may come in and what peers may send; of the connected slots, who they are.
    PeerTable &peers() { return *m_peers; }
    const PeerTable &peers() const { return *m_peers; }
    qint64 outputBudget() const;
    void setOutputBudget(qint64 bytes); // all unsent bytes together; past it the largest end
    // How fast each peer's lines are handled (none limited unless set); what the server
    // sends of its own is never held back.
    void setFlowLimits(const FlowLimiter::Limits &limits);
    const FlowLimiter &flow() const { return m_flow; }

    // Moderation. A slot ended at once for `reason`, as a bound ends one.
    void EndSlot(int index, DropReason reason);
    // Lines received on the slot since it was taken, the keep-alive's aside.
    qint64 LinesFrom(int index) const;
    // The addresses a server turns away.
    BanList &bans() { return *m_bans; }
    const BanList &bans() const { return *m_bans; }
    // The pictures from before the latest Clear alls (a server's, drawn ones only).
    ClearUndo &clearUndo() { return *m_undo; }
    // The latest of them back for everybody; false when none is kept.
    bool UndoClear();
    // The room's running totals, added to by the parts where things happen.
    RoomCounters &counters() { return m_counters; }
    const RoomCounters &counters() const { return m_counters; }
    // A picture of any moment back for everybody, as UndoClear brings one; false on a client.
    bool BringBack(const Picture &picture);
    // Every line the server takes or sends of its own, and every picture it puts back, go
    // to the journal (none: no journal).
    void setJournal(Journal *journal);

signals:
    void statusChanged(const RoomStatus &status); // every status (the window words it)
    void clientError(const QString &description); // a client's socket error
    void listenFailed(const QString &reason);     // the server could not listen
    // Server events for the log; addresses are "host:port".
    void peerJoined(int index, const QString &address, int count);
    void peerLeft(int index, int count);
    void peerFailed(int index, const QString &description);
    void slotDropped(int index, DropReason reason); // ended by the server for breaking a bound
    void turnedAway(const QString &address, const QString &why); // a connection not taken
    void refused(const PeerOrigin &origin, Refusal reason);      // by the room's rules
    void lineRefused(int index, LineRefusal reason, const QByteArray &code); // first of a peer
    void bannedAway(const QString &address, const QDateTime &until); // one from a banned address
    void clearedBy(int index); // a client's Clear all, as the server handles it
    // A peer began or ended a throttled spell (the flow limiter held it back).
    void peerThrottled(int index, bool started);

private:
    friend class NetworkProbe; // tests and tools look inside through it

    Canvas &m_canvas;
    RoomCounters m_counters; // before the parts that add to it
    QString m_server;
    int m_port = 1300;
    FlowLimiter m_flow;
    std::unique_ptr<SocketArray> m_slots; // Winsock: slot 0 listens (server) or connects
    std::unique_ptr<PeerTable> m_peers;
    std::unique_ptr<SlotSender> m_sender;
    std::unique_ptr<ReceiveDispatcher> m_dispatcher;
    std::unique_ptr<ConnectionControl> m_control;
    std::unique_ptr<KeepAlive> m_keepAlive;
    std::unique_ptr<IdleWatch> m_idle;
    std::unique_ptr<FlowGate> m_gate;
    std::unique_ptr<PictureNewcomerReplay> m_picture; // only while the mode is Picture
    std::unique_ptr<BanList> m_bans;
    std::unique_ptr<ClearUndo> m_undo;
    Journal *m_journal = nullptr;
};
