#include "WebGateway.h"

#include "PageFiles.h"
#include "PageListener.h"
#include "PageServer.h"
#include "WebBridge.h"
#include "WebPeer.h"
#include "session/Session.h"

#include <QLoggingCategory>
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

// Qt's HTTP server warns of every upgrade that handleRequest refused, blaming unconnected
// slots; the gateway logs such a refusal itself, with its real reason.
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void quietRefusals(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.httpserver") == 0)
        category->setEnabled(QtWarningMsg, false);
}

} // namespace

WebGateway::WebGateway(Session &session, QObject *parent)
    : QObject(parent), m_session(session), m_server(new PageServer(this))
{
    static const bool filtered = [] {
        previousFilter = QLoggingCategory::installFilter(quietRefusals);
        return true;
    }();
    Q_UNUSED(filtered)
    connect(m_server, &QAbstractHttpServer::newWebSocketConnection, this,
            &WebGateway::onNewWebSocket);
    connect(m_server, &PageServer::upgradeRefused, this, &WebGateway::turnedAway);
}

WebGateway::~WebGateway() = default; // bridges and server are children

QString WebGateway::missingPage()
{
    if (PageFiles::complete())
        return {};
    return QStringLiteral(
        "--web needs the browser page, which this build does not have (built without emscripten)");
}

void WebGateway::setAllowedOrigins(const QStringList &origins)
{
    m_server->setOriginPolicy(OriginPolicy(origins));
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
    m_server->bind(listener);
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

void WebGateway::onNewWebSocket()
{
    while (m_server->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = m_server->nextPendingWebSocketConnection();
        if (!socket)
            continue;
        const QString peer = WebPeer::text(socket->peerAddress(), socket->peerPort());
        // A message never grows past the line limit in memory: longer ones end the peer as
        // soon as their length is known.
        socket->setMaxAllowedIncomingFrameSize(quint64(WebBridge::MessageLimit));
        socket->setMaxAllowedIncomingMessageSize(quint64(WebBridge::MessageLimit));
        socket->setReadBufferSize(PageListener::ReadBuffer);
        // The upgrade was checked before the handshake; this holds should that ever change.
        const bool rightPath = socket->requestUrl().path() == PageServer::socketPath();
        if (!rightPath || !m_server->originPolicy().allows(socket->origin().toLatin1(),
                                                           socket->request().rawHeader("Host"))) {
            emit turnedAway(peer, QStringLiteral("origin or path not allowed"));
            QWebSocket *ws = socket.release();
            connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
            QTimer::singleShot(5000, ws, [ws] {
                ws->abort();
                ws->deleteLater();
            });
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
            emit turnedAway(peer, QStringLiteral("out of descriptors"));
            socket->abort();
            continue;
        }
        auto *bridge = new WebBridge(std::move(socket), ends[0], peer, this);
        connect(bridge, &WebBridge::peerEnded, this, &WebGateway::peerEnded);
        // Counted, replayed and bounded from here on like a TCP peer; a refusal (not
        // listening, or --max-clients reached) closes the other end, and the bridge follows.
        m_session.adoptConnection(ends[1], peer);
    }
}
