#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

class Network;
class PageListener;
class PageServer;

// The browser's front door of a server: the page at http://HOST:PORT/ and its WebSocket at
// /ws. Each WebSocket that passes the origin check becomes an ordinary slot of the network
// through a socket pair, so it is counted, replayed, relayed and bounded exactly like a TCP
// peer. Refusals and peers ended for what they sent are logged (quibbo.peer).
class WebGateway : public QObject
{
    Q_OBJECT
public:
    explicit WebGateway(Network &network, QObject *parent = nullptr);
    ~WebGateway() override;

    // Origins besides the page's own that may open the WebSocket (normalised).
    void setAllowedOrigins(const QStringList &origins);
    // Listens for HTTP on `address` (QHostAddress::Any: every IPv4 and IPv6 address). A
    // failure comes back at once with a one-line reason ("cannot listen on web port 8080:
    // address in use").
    bool listen(const QHostAddress &address, quint16 port, QString *reason);
    quint16 port() const;
    // Bridges open now.
    int bridges() const;

private:
    void onNewWebSocket();

    Network &m_network;
    PageServer *m_server = nullptr;
    PageListener *m_listener = nullptr;
};
