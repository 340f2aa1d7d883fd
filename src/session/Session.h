#pragma once

#include "BanList.h"
#include "DropReason.h"
#include "FlowLimiter.h"
#include "JournalFault.h"
#include "PeerKind.h"
#include "PeerSummary.h"
#include "Refusal.h"
#include "RoomFigures.h"
#include "RoomStatus.h"
#include "ServerSettings.h"
#include "StateKeeper.h"
#include "TurnAwayReason.h"
#include "canvas/Canvas.h"
#include "net/Role.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class Journal;
struct WebSocketLink;
class Network;
class PeerTable;

// One copy of the program without its window: the picture, the connections and, for a
// server, its extras (a state folder, a cap on clients). The window, the dedicated server and
// the browser gateway all work through this surface; what happens comes back as typed
// signals, which they put into words of their own (the caption, the log, the page).
class Session : public QObject
{
    Q_OBJECT
public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    Canvas &canvas() { return m_canvas; }

    // Role, host and port (Mode, Server, Port); taken by the next start().
    Role role() const;
    void setRole(Role role);
    bool isServer() const { return role() == Role::Server; }
    QString server() const;
    void setServer(const QString &host);
    int port() const;
    void setPort(int port); // a server given 0 takes a free port; listeningPort() tells which

    // Server settings; set before start().
    void setListenAddress(const QHostAddress &address);
    QHostAddress listenAddress() const { return m_listenAddress; }
    void setMaxClients(int clients); // 0: no cap
    int maxClients() const { return m_maxClients; }
    // Keeps the room in `dir`: restores what it holds now and saves from then on. False with
    // a reason when the folder cannot be created or written.
    bool useStateDir(const QString &dir, QString *error);
    // The cap, the replay mode and the state folder at once, and whether received lines are
    // drawn at all; false with a reason when the folder cannot be used.
    bool configure(const ServerSettings &settings, QString *error);

    // Listens (server) or connects (client) from the role, host and port (SockStart).
    void start();
    // An own stroke's line, to the server or, on the server, to everybody (SockSend).
    void send(const QByteArray &line);
    // Clear all: the canvas cleared, "100 Cls" sent, the ring emptied on the server.
    void clearAll();
    // The File menu's Disconnect: every connection ended.
    void disconnectAll();
    // The window closes: every connection ended.
    void unload();
    // The end of a server's life: the room saved, every connection ended.
    void shutdown(const QString &why);

    int count() const;             // participants (ConnCount)
    quint16 listeningPort() const; // 0 when not listening
    // A connected stream descriptor from another front door (the browser gateway), taken like
    // a TCP connection just accepted. The descriptor is ours from here on; `origin` says who
    // it is (its kind, address and name); with `link` it speaks WebSocket frames. True when a
    // slot took it; false when refused (not listening, a cap reached, or the room's rules).
    bool adoptConnection(int descriptor, const PeerOrigin &origin,
                         const WebSocketLink *link = nullptr);

    // Of a connected peer (its id as in peerJoined): how it came in, and the address that
    // caps, bans and the log use, as "host:port" ("203.0.113.7:41234", "[2001:db8::1]:443")
    // and as the host alone. A browser behind a trusted proxy has the forwarded address, with
    // the forwarded port, or the port of its connection from the proxy when none was given.
    // An id not connected: Tcp and empty.
    PeerKind peerKind(int id) const;
    QString peerAddress(int id) const;
    QHostAddress peerHost(int id) const;
    // Its name in the log: "203.0.113.7:41234", "web 203.0.113.7:41234"; empty when not connected.
    QString peerName(int id) const;
    // The admission rules, as configure() set them.
    const PeerTable &peerRules() const;

    // The host's moderation of a server's room. Peers are named by an id of their own, given
    // as they join and never given again while the server runs.
    QList<PeerSummary> peers() const;
    // Ends the peer's connection; false when no peer has that id.
    bool kick(int id);
    struct BanOutcome
    {
        bool done = false; // false: BanList::MaxBans other addresses are banned
        QDateTime until;   // UTC
        int ended = 0;     // peers of the address ended now
    };
    // Bans a host address (any form; its canonical one counts) for `minutes`: its peers end
    // now and its new connections are turned away until then. Kept in the state folder.
    BanOutcome ban(const QHostAddress &address, int minutes);
    // False when the address was not banned.
    bool unban(const QHostAddress &address);
    QList<BanList::Ban> bans() const;
    // The picture from before the latest Clear all back for everybody; false when none is
    // kept (a server keeps the last ClearUndo::Kept pictures, while it draws at all).
    bool undoClear();
    int keptClears() const;
    // The picture as it was at `timeMs` (ms since 1970, UTC) back for everybody, rebuilt
    // from the journal; false with the reason when there is no journal or it holds nothing
    // that early. The rewind is journalled like any change of the picture.
    bool rewind(qint64 timeMs, QString *why);
    bool journalling() const { return m_journal != nullptr; }

    // The flow a peer's lines are held to (configure() sets it from the settings).
    void setFlowLimits(const FlowLimiter::Limits &limits);
    const FlowLimiter::Limits &flowLimits() const;
    // Whether the peer is being held back now, why it was last held, and how long it has
    // been held in all since it joined.
    bool isThrottled(int id) const;
    FlowLimit throttleCause(int id) const;
    double throttledSeconds(int id) const;
    // Another front door (the browser gateway) turned a connection away: counted with the
    // room's own refusals.
    void noteTurnedAway(TurnAwayReason reason);

    // The room's figures now: totals since the start and the peers present, by kind.
    RoomFigures figures() const;
    // Why the latest save of the state folder failed; empty while it succeeded, before the
    // first one and without a folder.
    QString saveFailure() const;

signals:
    void statusChanged(const RoomStatus &status);
    void clientError(const QString &description); // a client's socket error
    void listenFailed(const QString &reason);     // the server could not listen
    // A server's events, for the log. `address` is "host:port"; ids are slots.
    void listening(quint16 port);
    void listeningEnded();
    void peerJoined(int id, const QString &address, int count);
    void peerLeft(int id, const QString &address, int count);
    void peerFailed(int id, const QString &address, const QString &description);
    void peerDropped(int id, const QString &address, DropReason reason);
    void turnedAway(const QString &address, const QString &why);
    // The room's rules turned a connection away.
    void peerRefused(const PeerOrigin &origin, Refusal reason);
    // The first line of a peer that the rules dropped (not relayed, drawn or recorded); the
    // peer's later ones are dropped without a word. `code`: the line's first bytes, as sent.
    void peerLineRefused(int id, const QString &address, LineRefusal reason,
                         const QByteArray &code);
    // The peer began (started) or ended a spell of being held back by the flow limits. A
    // spell lasts from the first line held back until the peer has been served for a second
    // without waiting again, so a steady flood is one spell.
    void peerThrottled(int id, bool started);
    void shuttingDown(const QString &why);
    // Who did what: a peer's Clear all, the server's own (its window's), and the moderation.
    void peerCleared(int id, const QString &address);
    void serverCleared();
    void peerKicked(int id, const QString &address);
    void addressBanned(const QString &address, const QDateTime &until, int ended);
    void addressUnbanned(const QString &address);
    void clearUndone(int keptLeft);
    // The host brought back the picture of `at` from the journal.
    void rewound(const QDateTime &at);
    // A connection from a banned address was closed at once.
    void bannedAway(const QString &address, const QDateTime &until);
    // The state folder's events.
    void stateSaved(const QStringList &files, const QString &dir, int histPos);
    void stateSaveFailed(const QString &error);
    void stateNothingSaved(StateFileKind file, const QString &dir);
    void stateRestored(StateFileKind file, const QString &path, int histPos);
    void stateDamaged(StateFileKind file, const QString &path, const QString &why,
                      const QString &keptAs);
    // The journal's events.
    void journalOpened(const QString &dir, int segments, qint64 maxBytes);
    void journalTailCut(const QString &path, qint64 kept, qint64 dropped);
    void journalSegmentRemoved(const QString &path);
    // Lines are lost from now on (path: the segment, or the folder when the disk is behind;
    // error: errno, 0 for Behind), told once until the journal is whole again:
    void journalFailed(JournalFault fault, const QString &path, int error);
    void journalResumed(qint64 lostLines);

private:
    friend class SessionProbe; // tests look inside through it

    void onStatus(const RoomStatus &status);
    void saveBans();
    bool useJournal(const QString &dir, qint64 maxBytes, QString *error);

    // A peer as it joined: its id, its name ("host:port", or "web host:port") and when.
    struct PeerRecord
    {
        int id = 0;
        QString name;
        QDateTime joined;
    };

    Canvas m_canvas;
    std::unique_ptr<Network> m_network;
    std::unique_ptr<StateKeeper> m_keeper;
    std::unique_ptr<Journal> m_journal;
    QHostAddress m_listenAddress{QHostAddress::Any};
    int m_maxClients = 0;
    QHash<int, PeerRecord> m_peers; // by slot, for the events about leaving and for moderation
    int m_lastPeerId = 0;
    quint16 m_listeningPort = 0; // the listening port last reported; 0 while not listening
};
