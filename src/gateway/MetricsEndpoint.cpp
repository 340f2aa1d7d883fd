/*
 * Opens the metrics port and turns each accepted socket into an HttpConnection that answers
 * through the one MetricsSite, so this port is read under the same limits as any HttpConnection.
 * listen has to succeed before any connection arrives; onNewConnection then empties the listener's
 * queue, counting a connection up when it is made and down when it is destroyed, and closes every
 * socket past ConnectionLimit. Refusals from the connections and from the cap both come out as
 * refused.
 */
#include "MetricsEndpoint.h"

#include "BoundedSocket.h"
#include "HttpConnection.h"
#include "PageListener.h"
#include "net/PeerAddress.h"

MetricsEndpoint::MetricsEndpoint(const Session &session, QObject *parent)
    : QObject(parent), m_site(session)
{
}

MetricsEndpoint::~MetricsEndpoint() = default; // the connections and the listener are children

bool MetricsEndpoint::listen(const QHostAddress &address, quint16 port, QString *reason)
{
    // A new listener is made on each call and kept only once it listens; on failure it is deleted,
    // and m_listener keeps whatever it held before.
    auto *listener = new PageListener(this);
    if (!listener->listen(address, port)) {
        if (reason) {
            const QString why = listener->serverError() == QAbstractSocket::AddressInUseError
                                    ? QStringLiteral("address in use")
                                    : listener->errorString();
            *reason = QStringLiteral("cannot listen on metrics port %1: %2").arg(port).arg(why);
        }
        delete listener;
        return false;
    }
    m_listener = listener;
    m_address = address;
    connect(m_listener, &QTcpServer::newConnection, this, &MetricsEndpoint::onNewConnection);
    emit listening(m_address, m_listener->serverPort());
    return true;
}

quint16 MetricsEndpoint::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

void MetricsEndpoint::onNewConnection()
{
    while (m_listener->hasPendingConnections()) {
        auto *socket = static_cast<BoundedSocket *>(m_listener->nextPendingConnection());
        const QString peer = QStringLiteral("metrics ") +
                             PeerAddress::text(socket->peerAddress(), socket->peerPort());
        // Past the cap the socket is aborted, not answered, so the peer gets no HTTP reply at all.
        if (m_connections >= ConnectionLimit) {
            emit refused(peer, QStringLiteral("already %1 connections").arg(m_connections));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new HttpConnection(socket, peer, m_site, this);
        ++m_connections;
        // The count falls only when the object is destroyed, which HttpConnection does through
        // deleteLater after finishing or handing on an upgrade, so a lingering connection still
        // counts against the cap.
        connect(connection, &QObject::destroyed, this, [this] { --m_connections; });
        connect(connection, &HttpConnection::turnedAway, this,
                [this](const QString &who, int, const QString &why) { emit refused(who, why); });
    }
}
