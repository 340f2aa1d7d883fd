#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

class Session;
class PageListener;
class PageServer;

// The browser's front door of a server: the page at http://HOST:PORT/ and its WebSocket at
// /ws. Each WebSocket that passes the origin check becomes an ordinary slot of the network
// through a socket pair, so it is counted, replayed, relayed and bounded exactly like a TCP
// peer. Refusals and peers ended for what they sent are reported for the log.
class WebGateway : public QObject
{
    Q_OBJECT
public:
    explicit WebGateway(Session &session, QObject *parent = nullptr);
    ~WebGateway() override;

    // Empty when this program can serve the page; else why --web cannot work, in one line.
    static QString missingPage();

    // Origins besides the page's own that may open the WebSocket (normalised).
    void setAllowedOrigins(const QStringList &origins);
    // Listens for HTTP on `address` (QHostAddress::Any: every IPv4 and IPv6 address). A
    // failure comes back at once with a one-line reason ("cannot listen on web port 8080:
    // address in use").
    bool listen(const QHostAddress &address, quint16 port, QString *reason);
    quint16 port() const;
    // Bridges open now.
    int bridges() const;

signals:
    void listening(quint16 port);
    // `peer` is "web host:port"; `why` says in a few words what was wrong.
    void turnedAway(const QString &peer, const QString &why);
    void peerEnded(const QString &peer, const QString &why);

private:
    void onNewWebSocket();

    Session &m_session;
    PageServer *m_server = nullptr;
    PageListener *m_listener = nullptr;
};
