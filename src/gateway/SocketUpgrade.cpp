#include "SocketUpgrade.h"

#include "BoundedSocket.h"

#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

SocketUpgrade::SocketUpgrade(BoundedSocket *socket, const PeerOrigin &origin,
                             const QByteArray &protocol, QObject *parent)
    : QObject(parent), m_socket(socket), m_origin(origin),
      m_server(new QWebSocketServer(QString(), QWebSocketServer::NonSecureMode, this))
{
    m_socket->setParent(this);
    if (!protocol.isEmpty())
        m_server->setSupportedSubprotocols({QString::fromLatin1(protocol)});
    connect(m_server, &QWebSocketServer::newConnection, this, &SocketUpgrade::onNewConnection);
    connect(m_socket, &QAbstractSocket::disconnected, this, &SocketUpgrade::fail);
    QTimer::singleShot(TimeoutMs, this, &SocketUpgrade::fail);
    m_server->handleConnection(m_socket);
}

void SocketUpgrade::onNewConnection()
{
    QWebSocket *webSocket = m_server->nextPendingConnection();
    if (!webSocket || m_done)
        return;
    m_done = true;
    webSocket->setParent(nullptr); // the receiver's
    disconnect(m_socket, nullptr, this, nullptr);
    // The QWebSocket does not own the connection it was made from; from here on it does.
    m_socket->setParent(webSocket);
    m_socket = nullptr;
    emit upgraded(webSocket, m_origin);
    deleteLater();
}

void SocketUpgrade::fail()
{
    if (m_done)
        return;
    m_done = true;
    m_socket->abort();
    deleteLater();
}
