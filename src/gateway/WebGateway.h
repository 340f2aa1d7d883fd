#pragma once

#include "PageServer.h"
#include "session/PeerKind.h"
#include "session/TurnAwayReason.h"

#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

class BoundedSocket;
class OpeningConnection;
class PageListener;
class Session;
struct ServerSettings;

// The browser's front door of a server: the page at http://HOST:PORT/ and its WebSocket at
// /ws. An upgrade that passes every check is answered here, and the connection itself becomes
// an ordinary slot of the network that speaks WebSocket frames, so it is counted, replayed,
// relayed and bounded exactly like a TCP peer, by the same sockets. A connection whose first
// bytes are a whole upgrade request is answered from its bare descriptor: a burst of browsers
// leaves no HTTP connection behind. Connections not yet WebSocket peers (page loads) have a cap
// of their own, ConnectionLimit; past it a new one is closed at once. Refusals and page connections
// ended by their bounds are reported for the log.
class WebGateway : public QObject
{
    Q_OBJECT
public:
    static constexpr int ConnectionLimit = 512;

    explicit WebGateway(Session &session, QObject *parent = nullptr);
    ~WebGateway() override;

    // Empty when this program can serve the page; else why --web cannot work, in one line.
    static QString missingPage();

    // Everything the settings say of the browser's door: the origins, the keys and the
    // trusted proxies.
    void configure(const ServerSettings &settings);
    // Origins besides the page's own that may open the WebSocket (normalised).
    void setAllowedOrigins(const QStringList &origins);
    void setKeys(const AccessKeys &keys) { m_pages.setKeys(keys); }
    const AccessKeys &keys() const { return m_pages.keys(); }
    void setTrustedProxies(const QList<QHostAddress> &proxies)
    {
        m_pages.setTrustedProxies(proxies);
    }
    const QList<QHostAddress> &trustedProxies() const { return m_pages.trustedProxies(); }
    // Connections that are not WebSocket peers yet, at most (ConnectionLimit unless set).
    void setConnectionLimit(int connections) { m_connectionLimit = connections; }
    // Listens for HTTP on `address` (QHostAddress::Any: every IPv4 and IPv6 address). A
    // failure comes back at once with a one-line reason ("cannot listen on web port 8080:
    // address in use").
    bool listen(const QHostAddress &address, quint16 port, QString *reason);
    quint16 port() const;
    // Connections open now that are not WebSocket peers yet.
    int pageConnections() const { return m_pageConnections; }
    // Connections read as HTTP since listening (page loads, heads in pieces, refusals); the
    // others were upgraded straight from their descriptor.
    int httpConnections() const { return m_httpConnections; }

signals:
    void listening(quint16 port);
    // `peer` is "web host:port"; `why` says in a few words what was wrong.
    void turnedAway(const QString &peer, const QString &why);
    void peerEnded(const QString &peer, const QString &why);

private:
    void onOpened(int descriptor);
    void onFirstBytes(OpeningConnection *connection);
    // A whole upgrade request that may go on, answered from the bare descriptor: true when
    // the connection is taken care of, false when an HTTP connection is to read it.
    bool upgradeAtOnce(OpeningConnection *connection, QByteArrayView head);
    // The connection is read by an HTTP connection from here on.
    void serveHttp(int descriptor, const QString &peer, int headTimeMs);
    void onUpgradeReady(BoundedSocket *socket, const PeerOrigin &origin, const QByteArray &protocol,
                        const QByteArray &key);
    // An allowed upgrade: answered, and the descriptor offered to the session with what the
    // peer sent after its head (`received`).
    void adopt(int descriptor, const QByteArray &received, const PeerOrigin &origin,
               const QByteArray &protocol, const QByteArray &key);
    // Counts `object` among the page connections while it lives.
    void count(QObject *object);
    // A connection not taken: counted with the room's refusals and reported for the log.
    void turnAway(const QString &peer, TurnAwayReason reason, const QString &why);

    Session &m_session;
    PageServer m_pages;
    PageListener *m_listener = nullptr;
    int m_connectionLimit = ConnectionLimit;
    int m_pageConnections = 0;
    int m_httpConnections = 0;
    bool m_goingAway = false; // the session is shutting down
};
