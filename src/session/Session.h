#pragma once

#include "DropReason.h"
#include "PeerKind.h"
#include "RoomFigures.h"
#include "RoomStatus.h"
#include "ServerSettings.h"
#include "StateKeeper.h"
#include "TurnAwayReason.h"
#include "canvas/Canvas.h"
#include "net/Role.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>

class Network;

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
    // a TCP connection just accepted. The descriptor is ours from here on; `peer` names it.
    // True when a slot took it; false when refused (not listening, or the cap reached).
    bool adoptConnection(int descriptor, const QString &peer);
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
    void shuttingDown(const QString &why);
    // The state folder's events.
    void stateSaved(const QStringList &files, const QString &dir, int histPos);
    void stateSaveFailed(const QString &error);
    void stateNothingSaved(StateFile file, const QString &dir);
    void stateRestored(StateFile file, const QString &path, int histPos);
    void stateDamaged(StateFile file, const QString &path, const QString &why,
                      const QString &keptAs);

private:
    friend class SessionProbe; // tests look inside through it

    void onStatus(const RoomStatus &status);

    struct Peer
    {
        QString address;
        PeerKind kind = PeerKind::Tcp;
    };

    Canvas m_canvas;
    std::unique_ptr<Network> m_network;
    std::unique_ptr<StateKeeper> m_keeper;
    QHostAddress m_listenAddress{QHostAddress::Any};
    int m_maxClients = 0;
    QHash<int, Peer> m_peers;    // by slot, for the events about leaving and the figures
    quint16 m_listeningPort = 0; // the listening port last reported; 0 while not listening
};
