#include "WebGateway.h"

#include "BoundedSocket.h"
#include "HttpConnection.h"
#include "OpeningConnection.h"
#include "PageFiles.h"
#include "PageListener.h"
#include "RequestHead.h"
#include "SocketUpgrade.h"
#include "TurnAway.h"
#include "WebPeer.h"
#include "net/PeerAddress.h"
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
    m_listener->handOverDescriptors();
    connect(m_listener, &PageListener::opened, this, &WebGateway::onOpened);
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

void WebGateway::onOpened(int descriptor)
{
    if (m_pageConnections >= m_connectionLimit) {
        QHostAddress host;
        quint16 port = 0;
        PeerAddress::ofDescriptor(descriptor, &host, &port);
        turnAway(WebPeer::text(host, port), TurnAwayReason::WebConnections,
                 QStringLiteral("already %1 page connections").arg(m_pageConnections));
        ::close(descriptor);
        return;
    }
    auto *connection = new OpeningConnection(descriptor, HttpConnection::HeadTimeoutMs, this);
    count(connection);
    connect(connection, &OpeningConnection::readable, this, &WebGateway::onFirstBytes);
}

void WebGateway::onFirstBytes(OpeningConnection *connection)
{
    // A head is looked at where it lies, in the system's buffer, so that whoever reads the
    // connection next finds it whole. One buffer for all: they run on one thread.
    static char head[RequestHead::HeadLimit + 1];
    ssize_t n;
    do
        n = ::recv(connection->descriptor(), head, sizeof head, MSG_PEEK);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return; // nothing there after all
    if (n <= 0) {
        connection->end(); // gone before a request, as an idle connection goes: quietly
        return;
    }
    const QByteArrayView bytes(head, qsizetype(n));
    const RequestHead::Scan scan = RequestHead::scan(bytes);
    if (scan.status == 0 && scan.length > 0 && upgradeAtOnce(connection, bytes.first(scan.length)))
        return;
    // A page load, a head in pieces, anything refused: read and answered as HTTP, within what
    // is left of the head's time.
    QHostAddress host;
    quint16 port = 0;
    PeerAddress::ofDescriptor(connection->descriptor(), &host, &port);
    const int headTimeMs = int(HttpConnection::HeadTimeoutMs - connection->elapsedMs());
    serveHttp(connection->take(), WebPeer::text(host, port), headTimeMs);
}

bool WebGateway::upgradeAtOnce(OpeningConnection *connection, QByteArrayView head)
{
    const RequestHead request = RequestHead::parse(head);
    if (request.status() || !request.asksForWebSocket())
        return false;
    QHostAddress host;
    quint16 port = 0;
    if (!PeerAddress::ofDescriptor(connection->descriptor(), &host, &port))
        return false;
    const HttpSite::Upgrade allowed = m_pages.upgrade(request, host, port);
    if (allowed.status)
        return false; // the HTTP connection answers the refusal and reports it
    // The head leaves the system's buffer; what follows it stays there for the slot.
    QByteArray taken(head.size(), Qt::Uninitialized);
    ssize_t n;
    do
        n = ::recv(connection->descriptor(), taken.data(), size_t(taken.size()), 0);
    while (n < 0 && errno == EINTR);
    if (n != head.size()) {
        connection->end(); // cannot be: the bytes were there a moment ago
        return true;
    }
    adopt(connection->take(), QByteArray(), allowed.origin, allowed.protocol,
          request.field("sec-websocket-key"));
    return true;
}

void WebGateway::serveHttp(int descriptor, const QString &peer, int headTimeMs)
{
    BoundedSocket *socket = PageListener::socketFor(descriptor, this);
    if (!socket)
        return;
    ++m_httpConnections;
    // The bounds of the connection end it for as long as it lasts, WebSocket or not.
    connect(socket, &BoundedSocket::ended, this,
            [this, peer](const QString &why) { emit peerEnded(peer, why); });
    auto *connection = new HttpConnection(socket, peer, m_pages, this, headTimeMs);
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

void WebGateway::onUpgradeReady(BoundedSocket *socket, const PeerOrigin &origin,
                                const QByteArray &protocol, const QByteArray &key)
{
    // From here on the connection is the peer the request named (a trusted proxy's forwarded
    // address, a viewer). What it sent after its head (frames, within the read buffer's bound)
    // goes to its slot with it.
    disconnect(socket, nullptr, this, nullptr);
    const QByteArray received = socket->read(socket->QAbstractSocket::bytesAvailable());
    // The descriptor leaves Qt's socket: a duplicate is taken and Qt's let go without a word to
    // the peer (closing one of two descriptors ends nothing).
    const int descriptor = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    socket->abort();
    socket->deleteLater();
    if (descriptor < 0) {
        turnAway(origin.name, TurnAwayReason::Descriptors, QStringLiteral("out of descriptors"));
        return;
    }
    adopt(descriptor, received, origin, protocol, key);
}

void WebGateway::adopt(int descriptor, const QByteArray &received, const PeerOrigin &origin,
                       const QByteArray &protocol, const QByteArray &key)
{
    const QString &peer = origin.name;
    if (!sendAtOnce(descriptor, SocketUpgrade::answer(key, protocol))) {
        ::close(descriptor);
        turnAway(peer, TurnAwayReason::Request, QStringLiteral("handshake answer not taken"));
        return;
    }
    // Counted, replayed and bounded from here on like a TCP peer. A refusal (not listening,
    // --max-clients or --max-per-address reached, a ban) ends it with a close frame that tells
    // the browser whether the server still takes anyone.
    WebSocketLink link;
    link.received = received;
    const bool stopping = m_goingAway || m_session.listeningPort() == 0;
    link.refusal = stopping
                       ? WebSocketFrame::close(WebSocketFrame::GoingAway, "not listening")
                       : WebSocketFrame::close(TurnAway::code(TurnAway::RoomFull), "room full");
    m_session.adoptConnection(descriptor, origin, &link);
}
