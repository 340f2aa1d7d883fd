#include "WebGateway.h"

#include "BoundedSocket.h"
#include "HttpConnection.h"
#include "PageFiles.h"
#include "PageListener.h"
#include "SocketUpgrade.h"
#include "TurnAway.h"
#include "WebPeer.h"
#include "net/WebSocketFrame.h"
#include "net/WebSocketLink.h"
#include "session/ServerSettings.h"
#include "session/Session.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString listenError(const PageListener &listener)
{
    switch (listener.serverError()) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("address in use");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("permission denied");
    default:
        return listener.errorString();
    }
}

// Hands the whole of `bytes` to a fresh connection without waiting; false when the system
// does not take it all at once (never so for a handshake's answer on a new connection).
bool sendAtOnce(int descriptor, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(descriptor, bytes.constData() + sent, size_t(bytes.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

} // namespace

WebGateway::WebGateway(Session &session, QObject *parent) : QObject(parent), m_session(session)
{
    // Browsers that come while the server stops hear that it is going away.
    connect(&m_session, &Session::shuttingDown, this, [this] { m_goingAway = true; });
}

WebGateway::~WebGateway() = default; // connections and the listener are children

QString WebGateway::missingPage()
{
    if (PageFiles::complete())
        return {};
    return QStringLiteral(
        "--web needs the browser page, which this build does not have (built without emscripten)");
}

void WebGateway::configure(const ServerSettings &settings)
{
    setAllowedOrigins(settings.webOrigins);
    AccessKeys keys;
    keys.setJoinKey(settings.joinKey);
    keys.setViewKey(settings.viewKey);
    setKeys(keys);
    setTrustedProxies(settings.trustedProxies);
}

void WebGateway::setAllowedOrigins(const QStringList &origins)
{
    m_pages.setOriginPolicy(OriginPolicy(origins));
}

bool WebGateway::listen(const QHostAddress &address, quint16 port, QString *reason)
{
    auto *listener = new PageListener(this);
    if (!listener->listen(address, port)) {
        if (reason)
            *reason = QStringLiteral("cannot listen on web port %1: %2")
                          .arg(port)
                          .arg(listenError(*listener));
        delete listener;
        return false;
    }
    m_listener = listener;
    connect(m_listener, &QTcpServer::newConnection, this, &WebGateway::onNewConnection);
    emit listening(m_listener->serverPort());
    return true;
}

quint16 WebGateway::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

void WebGateway::count(QObject *object)
{
    ++m_pageConnections;
    connect(object, &QObject::destroyed, this, [this] { --m_pageConnections; });
}

void WebGateway::turnAway(const QString &peer, TurnAwayReason reason, const QString &why)
{
    m_session.noteTurnedAway(reason);
    emit turnedAway(peer, why);
}

void WebGateway::onNewConnection()
{
    while (m_listener->hasPendingConnections()) {
        auto *socket = static_cast<BoundedSocket *>(m_listener->nextPendingConnection());
        const QString peer = WebPeer::text(socket->peerAddress(), socket->peerPort());
        if (m_pageConnections >= m_connectionLimit) {
            turnAway(peer, TurnAwayReason::WebConnections,
                     QStringLiteral("already %1 page connections").arg(m_pageConnections));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The bounds of the connection end it for as long as it lasts, WebSocket or not.
        connect(socket, &BoundedSocket::ended, this,
                [this, peer](const QString &why) { emit peerEnded(peer, why); });
        auto *connection = new HttpConnection(socket, peer, m_pages, this);
        count(connection);
        // A refused upgrade (403) came from a page that may not join; anything else is a
        // request that broke the rules or the bounds.
        connect(connection, &HttpConnection::turnedAway, this,
                [this](const QString &peer, int status, const QString &why) {
                    turnAway(peer, status == 403 ? TurnAwayReason::Origin : TurnAwayReason::Request,
                             why);
                });
        connect(connection, &HttpConnection::upgradeReady, this, &WebGateway::onUpgradeReady);
    }
}

void WebGateway::onUpgradeReady(BoundedSocket *socket, const PeerOrigin &origin,
                                const QByteArray &protocol, const QByteArray &key)
{
    // From here on the connection is the peer the request named (a trusted proxy's forwarded
    // address, a viewer). What it sent after its head (frames, within the read buffer's bound)
    // goes to its slot with it.
    const QString &peer = origin.name;
    disconnect(socket, nullptr, this, nullptr);
    WebSocketLink link;
    link.received = socket->read(socket->QAbstractSocket::bytesAvailable());
    // The descriptor leaves Qt's socket: a duplicate is taken and Qt's let go without a word to
    // the peer (closing one of two descriptors ends nothing).
    const int descriptor = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    socket->abort();
    socket->deleteLater();
    if (descriptor < 0) {
        turnAway(peer, TurnAwayReason::Descriptors, QStringLiteral("out of descriptors"));
        return;
    }
    if (!sendAtOnce(descriptor, SocketUpgrade::answer(key, protocol))) {
        ::close(descriptor);
        turnAway(peer, TurnAwayReason::Request, QStringLiteral("handshake answer not taken"));
        return;
    }
    // Counted, replayed and bounded from here on like a TCP peer. A refusal (not listening,
    // --max-clients or --max-per-address reached, a ban) ends it with a close frame that tells
    // the browser whether the server still takes anyone.
    const bool stopping = m_goingAway || m_session.listeningPort() == 0;
    link.refusal = stopping
                       ? WebSocketFrame::close(WebSocketFrame::GoingAway, "not listening")
                       : WebSocketFrame::close(TurnAway::code(TurnAway::RoomFull), "room full");
    m_session.adoptConnection(descriptor, origin, &link);
}
