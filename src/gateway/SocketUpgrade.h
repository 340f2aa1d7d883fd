#pragma once

#include "session/PeerKind.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class BoundedSocket;
class QWebSocket;
class QWebSocketServer;

// Turns one connection whose upgrade request has been checked into a QWebSocket: Qt's WebSocket
// server, listening nowhere, reads the request again and answers the handshake (with the one
// subprotocol chosen for it, if any, as the browser requires of an offer). The socket then
// belongs to the QWebSocket, so whoever owns that owns the whole connection. If the handshake
// does not complete within TimeoutMs, or the connection ends first, the upgrade ends it and
// deletes itself.
class SocketUpgrade : public QObject
{
    Q_OBJECT
public:
    static constexpr int TimeoutMs = 10000;

    // Takes the socket. `protocol`: the subprotocol to answer with; empty for none.
    SocketUpgrade(BoundedSocket *socket, const PeerOrigin &origin, const QByteArray &protocol,
                  QObject *parent = nullptr);

signals:
    // The receiver owns the QWebSocket.
    void upgraded(QWebSocket *socket, const PeerOrigin &origin);

private:
    void onNewConnection();
    void fail();

    BoundedSocket *m_socket;
    PeerOrigin m_origin;
    QWebSocketServer *m_server;
    bool m_done = false;
};
