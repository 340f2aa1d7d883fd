#include "WebGateway.h"

#include "BoundedSocket.h"
#include "HttpConnection.h"
#include "PageFiles.h"
#include "PageListener.h"
#include "SocketUpgrade.h"
#include "TurnAway.h"
#include "WebBridge.h"
#include "WebPeer.h"
#include "session/ServerSettings.h"
#include "session/Session.h"

#include <QTimer>
#include <QWebSocket>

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

} // namespace

WebGateway::WebGateway(Session &session, QObject *parent) : QObject(parent), m_session(session)
{
    // Browsers hear that the server is going away, not just that their connection ended.
    connect(&m_session, &Session::shuttingDown, this, [this] {
        m_goingAway = true;
        for (WebBridge *bridge : findChildren<WebBridge *>(QString(), Qt::FindDirectChildrenOnly))
            bridge->goingAway();
    });
}

WebGateway::~WebGateway() = default; // connections, bridges and the listener are children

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

int WebGateway::bridges() const
{
    return int(findChildren<WebBridge *>(QString(), Qt::FindDirectChildrenOnly).size());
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
                                const QByteArray &protocol)
{
    // From here on the connection is the peer the request named (a trusted proxy's forwarded
    // address, a viewer), also when its bounds end it.
    disconnect(socket, &BoundedSocket::ended, this, nullptr);
    connect(socket, &BoundedSocket::ended, this,
            [this, peer = origin.name](const QString &why) { emit peerEnded(peer, why); });
    auto *upgrade = new SocketUpgrade(socket, origin, protocol, this);
    count(upgrade);
    connect(upgrade, &SocketUpgrade::upgraded, this, &WebGateway::onNewWebSocket);
}

void WebGateway::onNewWebSocket(QWebSocket *webSocket, const PeerOrigin &origin)
{
    const QString &peer = origin.name;
    std::unique_ptr<QWebSocket> socket(webSocket);
    // A message never grows past the line limit in memory: longer ones end the peer as soon as
    // their length is known.
    socket->setMaxAllowedIncomingFrameSize(quint64(WebBridge::MessageLimit));
    socket->setMaxAllowedIncomingMessageSize(quint64(WebBridge::MessageLimit));
    socket->setReadBufferSize(PageListener::ReadBuffer);
    // The upgrade was checked before the handshake; this holds should that ever change.
    const bool rightPath = socket->requestUrl().path() == PageServer::socketPath();
    if (!rightPath || !m_pages.originPolicy().allows(socket->origin().toLatin1(),
                                                     socket->request().rawHeader("Host"))) {
        turnAway(peer, TurnAwayReason::Origin, QStringLiteral("origin or path not allowed"));
        QWebSocket *ws = socket.release();
        connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        QTimer::singleShot(5000, ws, [ws] {
            ws->abort();
            ws->deleteLater();
        });
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
        turnAway(peer, TurnAwayReason::Descriptors, QStringLiteral("out of descriptors"));
        socket->abort();
        return;
    }
    auto *bridge = new WebBridge(std::move(socket), ends[0], peer, this);
    connect(bridge, &WebBridge::peerEnded, this, &WebGateway::peerEnded);
    if (m_goingAway)
        bridge->goingAway();
    // Counted, replayed and bounded from here on like a TCP peer. A refusal (not listening,
    // --max-clients or --max-per-address reached) closes the other end; the browser is told
    // whether the server still takes anyone.
    if (m_session.adoptConnection(ends[1], origin))
        return;
    if (m_session.listeningPort() != 0)
        bridge->turnAway(TurnAway::code(TurnAway::RoomFull), QStringLiteral("room full"));
    else
        bridge->turnAway(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("not listening"));
}
